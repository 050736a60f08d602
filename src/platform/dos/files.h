// The DOS file kinds: text input, text output, record files and byte streams.
//
// Every kind is move-only and starts out not open; any use of one that is not open throws
// code 52, and Close() of one that is not open is no error. Writes are not buffered: a
// write that fails (a full disk) fails at once, never later at Close(). Every failure is
// thrown as DosError. A file must not outlive the FileSystem that opened it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/dos/descriptor.h"
#include "platform/dos_error.h"

namespace tvr {

class FileSystem;

// A text file open for input. Lines end at a carriage return (a line feed after it is
// consumed) or at a bare line feed; byte 26 ends the file; a last line without an ending
// is still a line. Lines are returned as bytes, without the ending.
//
// A line longer than kMaxLineLength bytes (far beyond any index or listing line) is cut
// there: the rest of it up to its ending is read past, so that a file of one endless line
// is read in bounded memory, and LastLineCut() tells.
class TextInput {
 public:
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

  TextInput() = default;

  bool IsOpen() const { return file_.IsOpen(); }
  // True when no line is left.
  bool AtEnd();
  // The next line; code 62 when none is left.
  std::string ReadLine();
  // The same into `line`, whose storage is reused; `line` is left alone when none is left.
  void ReadLine(std::string& line);
  // Whether the line read last was longer than kMaxLineLength and cut.
  bool LastLineCut() const { return last_line_cut_; }
  // Calls `each` with the lines not read yet that lie whole in the buffer and were not
  // given to an earlier call, in order and as ReadLine gives them, until it returns false:
  // that line and the rest are given again next time. Nothing is read and nothing taken,
  // so the next ReadLine is what it would have been.
  void PeekLines(const std::function<bool(std::string_view line)>& each);
  // Lets the next PeekLines give the lines after the one read last, even those given before.
  void PeekAgain() { peeked_ = pos_; }
  void Close();

 private:
  friend class FileSystem;
  explicit TextInput(Descriptor file);

  // Makes at least one byte available; false at the end of the file.
  bool Fill();
  bool NoLineLeft();
  // Where the first byte `c` at or after pos_ lies in the buffer, end_ when none does. Each
  // is searched for once and kept until a line passes it, so that a buffer is scanned once
  // for each of the three bytes that end a line, however its lines end.
  std::size_t Next(char c, std::size_t& kept) const;

  static constexpr std::size_t kNotSearched = static_cast<std::size_t>(-1);

  Descriptor file_;
  std::unique_ptr<char[]> buffer_;  // holds bytes [pos_, end_) not yet returned
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t peeked_ = 0;  // the lines of buffer_ before it were given to PeekLines
  bool ended_ = false;      // the host file is exhausted or byte 26 was met
  bool last_line_cut_ = false;
  // The next carriage return, line feed and byte 26 (see Next), for the bytes in buffer_.
  std::size_t next_cr_ = kNotSearched;
  std::size_t next_lf_ = kNotSearched;
  std::size_t next_eof_ = kNotSearched;
};

// A text file open for output; each line is written with carriage return and line feed.
class TextOutput {
 public:
  TextOutput() = default;

  bool IsOpen() const { return file_.IsOpen(); }
  void WriteLine(std::string_view line) { WriteLine({line}); }
  // One line given in up to three pieces (a path and the text after it), written without
  // joining them first: a line of any length costs no copy here.
  void WriteLine(std::initializer_list<std::string_view> pieces);
  void Close() { file_.Close(); }

 private:
  friend class FileSystem;
  explicit TextOutput(Descriptor file) : file_(std::move(file)) {}

  Descriptor file_;
  off_t written_ = 0;
};

// A file of fixed-length records, record n (from 1) at byte (n - 1) x length.
class RecordFile {
 public:
  RecordFile() = default;

  bool IsOpen() const { return file_.IsOpen(); }
  // 0 when not open.
  std::size_t record_length() const { return IsOpen() ? record_length_ : 0; }
  std::int64_t Length();
  // Record n; bytes past the end of the file read as zero bytes. REQUIRES: n >= 1.
  std::string ReadRecord(std::int64_t n) { return ReadRecords(n, 1); }
  // Records first to first + count - 1, one after another, in one read: bytes past the end
  // of the file read as zero bytes. REQUIRES: first >= 1, count >= 1.
  std::string ReadRecords(std::int64_t first, std::int64_t count);
  // Writes `bytes` (cut or zero-filled to the record length) as record n.
  void WriteRecord(std::int64_t n, std::string_view bytes);
  // Writes `bytes` as record `record`, as WriteRecord does, unless the file, its records
  // counted by `count` (the board's rule for a torn last record) where it ends at this
  // moment, already holds that record: then another program appended meanwhile, nothing is
  // written, and false is returned with `record` set to the one after the file's last.
  using CountRule = std::int64_t (*)(std::int64_t file_length, std::int64_t record_length);
  bool AppendRecord(std::int64_t& record, std::string_view bytes, CountRule count);
  void Close() { file_.Close(); }

 private:
  friend class FileSystem;
  RecordFile(Descriptor file, std::size_t record_length)
      : file_(std::move(file)), record_length_(record_length) {}

  // The byte offset of record n; code 63 for n < 1 or beyond the largest file.
  off_t Offset(std::int64_t n) const;

  Descriptor file_;
  std::size_t record_length_ = 0;
};

// A byte stream with a write position that starts at byte 0.
class ByteStream {
 public:
  // How long an append waits for another program's lock on the file.
  static constexpr std::chrono::milliseconds kAppendLockWait{2000};

  ByteStream() = default;

  bool IsOpen() const { return file_.IsOpen(); }
  std::int64_t Length();
  // Writes at the current position, which then advances.
  void Write(std::string_view bytes);
  // Writes at `offset`; the position is kept.
  void WriteAt(std::int64_t offset, std::string_view bytes);
  // Appends `bytes`, whole records of `record_size` bytes, where the file ends now, under a
  // write lock on the file taken for this append (see Descriptor::LockForWrite): bytes past
  // the file's last whole record are written over. The fault seam sees each record as a
  // write of its own: when it fails the k-th, the records before it go out and the failure
  // is thrown. `done` tells where the records went and how many are on the file, also when
  // a failure is thrown; a record that fails part-way is cut back (see Descriptor::WriteAt).
  // The write position moves past what went out.
  struct Appended {
    std::int64_t offset = 0;
    std::size_t records = 0;
  };
  void AppendRecords(std::string_view bytes, std::size_t record_size, Appended& done);
  // Up to `size` bytes from `offset`; fewer at the end of the file. Leaves the position.
  std::string ReadAt(std::int64_t offset, std::size_t size);
  // Cuts or extends the file to `length` bytes; the position is kept.
  void Truncate(std::int64_t length);
  // Makes what was written durable (fsync) before it returns.
  void Sync();
  // Allocates room for the file's first `length` bytes (growing it to that length when it
  // is shorter): writes within them then need no free space on the disk.
  void Reserve(std::int64_t length);
  void Close() { file_.Close(); }

 private:
  friend class FileSystem;
  explicit ByteStream(Descriptor file) : file_(std::move(file)) {}

  Descriptor file_;
  off_t position_ = 0;  // where the next write lands
};

// Closes each of `items` in turn, a file by its Close() or a callable by calling it, even
// when one of them fails: a close that fails does not leave the ones after it open. The
// first DosError is thrown once all have been tried.
template <class... Items>
void CloseEach(Items&&... items) {
  std::exception_ptr first;
  const auto close = [&first](auto& item) {
    try {
      if constexpr (std::is_invocable_v<decltype(item)>) {
        item();
      } else {
        item.Close();
      }
    } catch (const DosError&) {
      if (!first) first = std::current_exception();
    }
  };
  (close(items), ...);
  if (first) std::rethrow_exception(first);
}

}  // namespace tvr
