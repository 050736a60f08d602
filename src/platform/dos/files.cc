// The DOS file kinds over one host descriptor each.
#include "platform/dos/files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/dos_error.h"

namespace tvr {

namespace {

// One buffer is also as far as PeekLines can look: a line that is not whole within it is never
// handed out there.
constexpr std::size_t kInputBufferSize = 64 * 1024;
// Ctrl-Z, the byte that ends a DOS text file. Nothing from it on is taken as text, even when more
// bytes follow.
constexpr char kEndOfFile = 26;

}  // namespace

// ---------------------------------------------------------------------------------------
// Text input

// The buffer is not cleared: only bytes read into it are ever looked at.
TextInput::TextInput(Descriptor file)
    : file_(std::move(file)), buffer_(std::make_unique_for_overwrite<char[]>(kInputBufferSize)) {}

// Reads only once the buffer is used up, so true means buffer_[pos_] is an unread byte. The end is
// remembered in ended_ and the host is not asked again.
bool TextInput::Fill() {
  if (pos_ < end_) return true;
  if (ended_) return false;
  const std::size_t n = file_.ReadNext(buffer_.get(), kInputBufferSize);
  pos_ = 0;
  end_ = n;
  peeked_ = 0;
  // The kept positions are offsets into the bytes just replaced, so each must be searched for
  // anew.
  next_cr_ = next_lf_ = next_eof_ = kNotSearched;
  if (n == 0) ended_ = true;
  return n > 0;
}

// Gives the offset of the first `c` at or after pos_, or end_ when there is none. The answer is
// kept until pos_ passes it; without that, a buffer holding no carriage return would be scanned to
// its end again for each line.
std::size_t TextInput::Next(char c, std::size_t& kept) const {
  if (kept == kNotSearched || kept < pos_) {
    const void* hit = std::memchr(buffer_.get() + pos_, c, end_ - pos_);
    kept = hit == nullptr ? end_
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.get());
  }
  return kept;
}

bool TextInput::NoLineLeft() {
  if (!Fill()) return true;
  if (buffer_[pos_] != kEndOfFile) return false;
  ended_ = true;
  // Fill looks at the buffer before ended_, so the bytes after the end mark must be dropped here
  // or they would be read as lines.
  pos_ = end_;
  return true;
}

bool TextInput::AtEnd() {
  file_.Use(FileOp::kRead);
  return NoLineLeft();
}

std::string TextInput::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

void TextInput::ReadLine(std::string& line) {
  file_.Use(FileOp::kRead);
  // Asks NoLineLeft and not AtEnd, which would make one line count as two reads at the seam.
  if (NoLineLeft()) file_.Fail(dos_code::kInputPastEnd);
  line.clear();
  last_line_cut_ = false;
  // Up to kMaxLineLength bytes of the line are kept; the rest is passed over.
  const auto keep = [&](std::size_t count) {
    const std::size_t room = kMaxLineLength - line.size();
    if (count > room) last_line_cut_ = true;
    line.append(buffer_.get() + pos_, std::min(count, room));
  };
  while (Fill()) {
    const std::size_t stop =
        std::min({Next('\r', next_cr_), Next('\n', next_lf_), Next(kEndOfFile, next_eof_)});
    // No ending in this buffer: the line goes on in the next one, or ends with the file when Fill
    // finds no more.
    if (stop == end_) {
      keep(end_ - pos_);
      pos_ = end_;
      continue;
    }
    keep(stop - pos_);
    pos_ = stop + 1;
    // An end mark inside a line still gives the text before it: "ab", byte 26, "cd" reads as "ab",
    // and the next ReadLine fails as past the end.
    if (buffer_[stop] == kEndOfFile) {
      ended_ = true;
      // The carriage return must be tested before Fill, which may replace the buffer when that
      // byte was its last; `stop` means nothing after that. The line feed is then looked for at
      // the new pos_.
      pos_ = end_;
    } else if (buffer_[stop] == '\r' && Fill() && buffer_[pos_] == '\n') {
      ++pos_;
    }
    break;
  }
}

// Hands out the whole lines already in the buffer without reading, moving pos_ or touching the
// seam, so ReadLine still gives them later. The views point into the buffer and hold only until it
// is refilled or closed.
void TextInput::PeekLines(const std::function<bool(std::string_view line)>& each) {
  if (buffer_ == nullptr) return;
  const char* const bytes = buffer_.get();
  // As in ReadLine, each byte that ends a line is searched for once and kept until a line
  // passes it; here from the line being peeked at.
  std::size_t next_cr = kNotSearched;
  std::size_t next_lf = kNotSearched;
  std::size_t next_eof = kNotSearched;
  const auto next = [&](char c, std::size_t& kept, std::size_t from) {
    if (kept == kNotSearched || kept < from) {
      const void* hit = std::memchr(bytes + from, c, end_ - from);
      kept =
          hit == nullptr ? end_ : static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
    }
    return kept;
  };
  // Starts after the lines peeked at before, or at pos_ when reading has overtaken them: with pos_
  // 10 and peeked_ 40 it starts at 40.
  std::size_t at = std::max(pos_, peeked_);
  while (at < end_ && bytes[at] != kEndOfFile) {
    const std::size_t stop = std::min(
        {next('\r', next_cr, at), next('\n', next_lf, at), next(kEndOfFile, next_eof, at)});
    // A line that goes on past the buffer, or a carriage return whose line feed may follow
    // in the next read, is not known whole yet.
    if (stop == end_ || (bytes[stop] == '\r' && stop + 1 == end_)) return;
    // When `each` refuses a line, peeked_ stays before it, so the next peek offers that line
    // again.
    if (!each(std::string_view(bytes + at, stop - at))) return;
    if (bytes[stop] == kEndOfFile) {
      peeked_ = end_;
      return;
    }
    // The byte after a carriage return is in the buffer, as the check above returned otherwise.
    // For "ab\r\ncd\n" the stops are 2 and 6, and the next lines start at 4 and 7.
    at = stop + (bytes[stop] == '\r' && bytes[stop + 1] == '\n' ? 2 : 1);
    peeked_ = at;
  }
}

void TextInput::Close() {
  file_.Close();
  buffer_.reset();  // a closed input holds no buffer
}

// ---------------------------------------------------------------------------------------
// Text output

// The pieces and the line's ending go out in one write, so that a failure leaves no part
// of the line behind.
void TextOutput::WriteLine(std::initializer_list<std::string_view> pieces) {
  file_.Use(FileOp::kWrite);
  constexpr std::string_view kEnding = "\r\n";
  std::array<std::string_view, Descriptor::kMaxParts> parts{};
  std::size_t count = 0;
  off_t length = 0;
  for (const std::string_view piece : pieces) {
    // One place is held back for the line ending.
    if (count + 1 == parts.size()) throw std::logic_error("too many pieces for one line");
    parts[count++] = piece;
    length += static_cast<off_t>(piece.size());
  }
  parts[count++] = kEnding;
  file_.WriteAt(std::span(parts.data(), count), written_);
  // Moved on only after the write, so when WriteAt throws, the next line goes to the same offset.
  written_ += length + static_cast<off_t>(kEnding.size());
}

// ---------------------------------------------------------------------------------------
// Record file

off_t RecordFile::Offset(std::int64_t n) const {
  // Records count from 1: with a length of 128, record 3 starts at 256. The limit is tested by
  // division because the product itself could overflow.
  const auto length = static_cast<std::int64_t>(record_length_);
  if (n < 1 || (length > 0 && n - 1 > std::numeric_limits<off_t>::max() / length)) {
    file_.Fail(dos_code::kBadRecordNumber);
  }
  return static_cast<off_t>((n - 1) * length);
}

std::int64_t RecordFile::Length() {
  file_.Use(FileOp::kLength);
  return file_.Length();
}

// The result has the full size asked for, however short the file. With records of 100 bytes and a
// file of 250, three records from record 2 give 150 bytes read and 150 zero bytes.
std::string RecordFile::ReadRecords(std::int64_t first, std::int64_t count) {
  file_.Use(FileOp::kRead);
  if (file_.access() == Access::kWrite) file_.Fail(dos_code::kPathFileAccessError);
  off_t offset = Offset(first);
  Offset(first + count - 1);  // the last record must lie within the largest file too
  std::string records(record_length_ * static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < records.size()) {
    const std::size_t got = file_.ReadAt(records.data() + done, records.size() - done, offset);
    if (got == 0) break;  // past the end: the rest stays zero bytes
    done += got;
    offset += static_cast<off_t>(got);
  }
  return records;
}

void RecordFile::WriteRecord(std::int64_t n, std::string_view bytes) {
  file_.Use(FileOp::kWrite);
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  // Exactly one record is written: longer bytes are cut and shorter ones padded with zeros, so
  // nothing of an older record stays behind and the next one is not touched.
  std::string record(bytes.substr(0, record_length_));
  record.resize(record_length_, '\0');
  file_.WriteAt(record, Offset(n));
}

// `record` is the number the caller expects to write. If the file now counts as reaching it,
// nothing is written, `record` becomes the next free number and false is returned: expecting 5
// where 6 are counted gives 7.
bool RecordFile::AppendRecord(std::int64_t& record, std::string_view bytes, CountRule count) {
  file_.Use(FileOp::kWrite);
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  const std::int64_t next = count(file_.Length(), static_cast<std::int64_t>(record_length_)) + 1;
  if (next > record) {
    record = next;
    return false;
  }
  std::string whole(bytes.substr(0, record_length_));
  whole.resize(record_length_, '\0');
  file_.WriteAt(whole, Offset(record));
  return true;
}

// ---------------------------------------------------------------------------------------
// Byte stream

std::int64_t ByteStream::Length() {
  file_.Use(FileOp::kLength);
  return file_.Length();
}

void ByteStream::Write(std::string_view bytes) {
  file_.Use(FileOp::kWrite);
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  file_.WriteAt(bytes, position_);
  position_ += static_cast<off_t>(bytes.size());
}

// Leaves position_ alone, so the next Write goes on where the last one ended.
void ByteStream::WriteAt(std::int64_t offset, std::string_view bytes) {
  file_.Use(FileOp::kWrite);
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  if (offset < 0) file_.Fail(dos_code::kBadRecordNumber);
  file_.WriteAt(bytes, static_cast<off_t>(offset));
}

// Writes the records that pass the seam in one go, yet fails as if each were written alone. With
// three records of 10 bytes, the second failing, and a file of 25 bytes, one record goes to offset
// 20, `done` says 20 and 1, and then the failure is thrown. Bytes short of a whole record at the
// end of `bytes` are not written; record_size must not be zero.
void ByteStream::AppendRecords(std::string_view bytes, std::size_t record_size, Appended& done) {
  done = Appended{};
  const std::size_t count = bytes.size() / record_size;
  // Each record through the seam: `clean` pass, the one after them fails (thrown now or
  // later) or is written short.
  std::size_t clean = 0;
  std::exception_ptr failure;
  std::optional<Fault> short_write;
  for (; clean < count; ++clean) {
    try {
      file_.Use(FileOp::kWrite);
    } catch (const DosError&) {
      // Kept, not thrown yet, because the records before this one must reach the file first.
      failure = std::current_exception();
      break;
    }
    if ((short_write = file_.TakeShortWrite())) break;
  }
  // With nothing to write before it, the failure is thrown without taking the lock.
  if (clean == 0 && failure) std::rethrow_exception(failure);
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  file_.LockForWrite(kAppendLockWait);
  // Lets the lock go on every way out, the throws below included.
  struct Unlocking {
    const Descriptor& file;
    ~Unlocking() { file.Unlock(); }
  } unlocking{file_};
  // Measured under the lock, so that no other writer taking it can append between here and the
  // write. Rounding down puts the first record over a partial one left at the end.
  const std::int64_t length = file_.Length();
  done.offset = length - length % static_cast<std::int64_t>(record_size);
  position_ = static_cast<off_t>(done.offset);
  if (clean > 0) {
    file_.WriteAt(bytes.substr(0, clean * record_size), position_);
    // Set only after the write, so a caller that catches a throw from it finds no records counted.
    done.records = clean;
    position_ += static_cast<off_t>(clean * record_size);
  }
  if (failure) std::rethrow_exception(failure);
  if (short_write) {
    // Armed again only now, so that it meets this one record and not the joined write of the clean
    // ones.
    file_.ArmShortWrite(std::move(short_write));
    file_.WriteAt(bytes.substr(clean * record_size, record_size), position_);
  }
}

// Unlike ReadRecords, the result is cut to what was there: it is shorter at the end of the file
// and empty past it.
std::string ByteStream::ReadAt(std::int64_t offset, std::size_t size) {
  file_.Use(FileOp::kRead);
  if (file_.access() == Access::kWrite) file_.Fail(dos_code::kPathFileAccessError);
  if (offset < 0) file_.Fail(dos_code::kBadRecordNumber);
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got =
        file_.ReadAt(bytes.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

void ByteStream::Truncate(std::int64_t length) {
  file_.Use(FileOp::kTruncate);
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  file_.Truncate(static_cast<off_t>(length));
}

void ByteStream::Reserve(std::int64_t length) {
  file_.Use(FileOp::kTruncate);  // as a truncate that extends the file
  if (file_.access() == Access::kRead) file_.Fail(dos_code::kPermissionDenied);
  file_.Reserve(static_cast<off_t>(length));
}

void ByteStream::Sync() {
  file_.Use(FileOp::kSync);
  file_.Sync();
}

}  // namespace tvr
