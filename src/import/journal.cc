// The import journal: its text, its durable write, and the pictures taken around an import.
#include "import/journal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "import/area_names.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "records/layout.h"
#include "records/types.h"

namespace tvr {

namespace {

constexpr std::string_view kHeading = "tvrcdup journal 4";
// Journals of the third version (the appended bytes hashed in one chain), of the second
// (each data file there before on a line of its own, too) and of the first (no run, no
// picture of the data files) are still read, and keep their hash when written back.
constexpr std::string_view kThirdHeading = "tvrcdup journal 3";
constexpr std::string_view kSecondHeading = "tvrcdup journal 2";
constexpr std::string_view kFirstHeading = "tvrcdup journal 1";
constexpr std::size_t kReadChunk = 256 * 1024;
// A data file's line in a completed journal, besides its path in hex: "file", "0" or "1",
// two zeros, two empty tails, a length and a hash of at most 20 digits each, the blanks
// between, the mark of a file another program appended to, and the line's end.
constexpr std::size_t kMostDataFileLineBesidesPath = 71;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  out += '=';  // never empty, so that fields stay apart
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::optional<std::string> Unhex(std::string_view text) {
  if (text.empty() || text.front() != '=' || text.size() % 2 != 1) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < text.size(); i += 2) {
    unsigned value = 0;
    if (!ParseNumber(text.substr(i, 2), value, 16)) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t blank = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, blank));
    line.remove_prefix(std::min(blank + 1, line.size()));
  }
  return fields;
}

constexpr std::pair<std::string_view, JournalState> kStates[] = {
    {"state open", JournalState::kOpen},
    {"state complete", JournalState::kComplete},
    {"state undoing", JournalState::kUndoing}};

// Calls `each` with the real name of every data file from `first_number` on in `data_dir`.
// Names only: no file is measured, so a board of many data files costs one read of its
// directory. A directory that cannot be read throws DosError: a journal taken from part of
// it would leave out data files that the import created, and undo would leave them behind.
template <typename Each>
void ListDataFiles(FileSystem& fs, const std::string& data_dir, std::int64_t first_number,
                   Each&& each) {
  fs.ListDirectory(data_dir, [&](std::string_view name) {
    if (DataFileNumber(name) >= first_number) each(name);
  });
}

// A "before" line's numbers: "N" or "N-M", first <= last, both area numbers.
bool ParseNumberRange(std::string_view text, std::int64_t& first, std::int64_t& last) {
  const std::size_t dash = text.find('-');
  if (!ParseNumber(text.substr(0, dash), first)) return false;
  last = first;
  if (dash != std::string_view::npos && !ParseNumber(text.substr(dash + 1), last)) return false;
  return 0 <= first && first <= last && last <= kLastAreaNumber;
}

JournalFile Before(FileSystem& fs, std::string dos_path, std::int64_t first_write) {
  JournalFile file;
  file.dos_path = std::move(dos_path);
  const std::optional<std::int64_t> length = fs.MeasureLength(file.dos_path);
  file.existed = length.has_value();
  file.length_before = length.value_or(0);
  file.first_write = std::min(first_write, file.length_before);
  if (file.first_write < file.length_before) {
    // Only the tail is wanted: nothing is appended yet, and the hash is not used.
    file.tail_before = ReadFileNow(fs, file, HashKind::kFourChains).tail;
  }
  return file;
}

void After(FileSystem& fs, JournalFile& file, HashKind kind, std::string* appended = nullptr) {
  const FileNow now = ReadFileNow(fs, file, kind, appended);
  file.length_after = now.length;
  file.tail_after = now.tail;
  file.appended_hash = now.appended_hash;
}

// As After, for a data file that the import wrote from byte 0 on (it was missing or empty)
// and hashed as it wrote, when `written` says so: the file is only measured. When its
// length is not what the import wrote (another program wrote to it as well, or a failed
// write could not be cut back) it is read back instead. A whole entry or more past what the
// import wrote, or another program's entries met at an append, make the file shared: no
// failed write of the import leaves that much behind.
void AfterWritten(FileSystem& fs, JournalFile& file, HashKind kind, const WrittenFile* written) {
  if (written != nullptr && written->bytes != nullptr && written->bytes->kind() == kind &&
      file.length_before == 0) {
    const std::optional<std::int64_t> length = fs.MeasureLength(file.dos_path);
    if (!written->shared && length == written->bytes->size()) {
      file.length_after = written->bytes->size();
      file.tail_after.clear();
      file.appended_hash = written->bytes->Value();
      return;
    }
    file.shared = written->shared ||
                  (length && *length >= written->bytes->size() +
                                            static_cast<std::int64_t>(FileEntryRecord::kSize));
  }
  After(fs, file, kind);
}

// Removes `dos_path` when it is there.
void RemoveIfThere(FileSystem& fs, std::string_view dos_path) {
  if (fs.MeasureLength(dos_path)) fs.Remove(dos_path);
}

}  // namespace

void DataFileNames::Add(std::string_view name) {
  const std::int64_t number = DataFileNumber(name);
  if (number >= 0 && name == DataFileName(AreaName(number))) {
    AddNumbers(number, number);
    return;
  }
  const auto at = std::lower_bound(others_.begin(), others_.end(), name);
  if (at == others_.end() || *at != name) others_.emplace(at, name);
}

void DataFileNames::AddNumbers(std::int64_t first, std::int64_t last) {
  const auto words = static_cast<std::size_t>(last / 64 + 1);
  if (bits_.size() < words) bits_.resize(words);
  // A word at a time: a run of a million numbers is 15,625 words.
  for (std::int64_t n = first; n <= last;) {
    const std::int64_t word_end = std::min(last, n / 64 * 64 + 63);
    const auto width = static_cast<int>(word_end - n + 1);
    const std::uint64_t mask = (width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1)
                               << (n % 64);
    std::uint64_t& word = bits_[static_cast<std::size_t>(n / 64)];
    numbers_ += static_cast<std::size_t>(std::popcount(mask & ~word));
    word |= mask;
    n = word_end + 1;
  }
}

bool DataFileNames::Contains(std::string_view name) const {
  const std::int64_t number = DataFileNumber(name);
  if (number >= 0 && name == DataFileName(AreaName(number))) return HasNumber(number);
  return std::binary_search(others_.begin(), others_.end(), name);
}

namespace {

// A block of numbers with more runs than this is written as its bits: 1,024 numbers in a
// line of 270 bytes, where as many runs of one number would take 12 KiB.
constexpr std::int64_t kBlockNumbers = 1024;
constexpr int kMostRunsAsRuns = 16;

}  // namespace

void DataFileNames::AppendLines(std::string& text) const {
  // A run is written once it ends; one that goes on into the next block is held till then.
  std::int64_t run_first = -1, run_last = -1;
  const auto end_run = [&] {
    if (run_first < 0) return;
    text += "before " + std::to_string(run_first);
    if (run_last != run_first) text += '-' + std::to_string(run_last);
    text += '\n';
    run_first = -1;
  };
  const auto numbers_end = static_cast<std::int64_t>(bits_.size() * 64);
  for (std::int64_t block = 0; block < numbers_end; block += kBlockNumbers) {
    const std::int64_t block_end = std::min(block + kBlockNumbers, numbers_end);
    int runs = 0;
    for (std::int64_t n = block; n < block_end; ++n) {
      if (HasNumber(n) && (n == block || !HasNumber(n - 1))) ++runs;
    }
    if (runs > kMostRunsAsRuns) {
      end_run();
      std::string bytes(static_cast<std::size_t>(kBlockNumbers / 8), '\0');
      for (std::int64_t n = block; n < block_end; ++n) {
        if (HasNumber(n))
          bytes[static_cast<std::size_t>((n - block) / 8)] |=
              static_cast<char>(1 << ((n - block) % 8));
      }
      text += "before " + std::to_string(block) + '+' + Hex(bytes) + '\n';
      continue;
    }
    for (std::int64_t n = block; n < block_end; ++n) {
      if (!HasNumber(n)) continue;
      if (run_first >= 0 && run_last + 1 != n) end_run();
      if (run_first < 0) run_first = n;
      run_last = n;
    }
  }
  end_run();
  for (const std::string& name : others_) text += "before " + Hex(name) + '\n';
}

bool DataFileNames::AddLine(std::string_view field, bool numbers) {
  if (field.starts_with('=')) {
    const std::optional<std::string> name = Unhex(field);
    if (!name) return false;
    Add(*name);
    return true;
  }
  if (!numbers) return false;
  if (const std::size_t plus = field.find('+'); plus != std::string_view::npos) {
    // A block as its bits: bit i of byte j is the number start + 8j + i.
    std::int64_t start = 0;
    const std::optional<std::string> bytes = Unhex(field.substr(plus + 1));
    if (!ParseNumber(field.substr(0, plus), start) || start < 0 || start > kLastAreaNumber ||
        !bytes) {
      return false;
    }
    for (std::size_t j = 0; j < bytes->size(); ++j) {
      for (int i = 0; i < 8; ++i) {
        if ((static_cast<unsigned char>((*bytes)[j]) >> i & 1) == 0) continue;
        const std::int64_t n = start + static_cast<std::int64_t>(8 * j) + i;
        if (n > kLastAreaNumber) return false;
        AddNumbers(n, n);
      }
    }
    return true;
  }
  std::int64_t first = 0, last = 0;
  if (!ParseNumberRange(field, first, last)) return false;
  AddNumbers(first, last);
  return true;
}

// Trailing words without a bit set do not tell two sets apart.
bool DataFileNames::operator==(const DataFileNames& that) const {
  if (numbers_ != that.numbers_ || others_ != that.others_) return false;
  const std::size_t common = std::min(bits_.size(), that.bits_.size());
  return std::equal(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(common),
                    that.bits_.begin());
}

std::string Journal::Encode() const {
  // A journal of the first or third version stays one when it is written back (as undo
  // does); one of the second becomes one of the third, which reads the same.
  std::string text(!recoverable                         ? kFirstHeading
                   : hash_kind == HashKind::kFourChains ? kHeading
                                                        : kThirdHeading);
  text += '\n';
  for (const auto& [line, named] : kStates) {
    if (named == state) text += line;
  }
  text += '\n';
  if (recoverable) {
    text += "run " + std::to_string(run) + ' ' + Hex(begun) + (cut_off ? " cut-off\n" : " ended\n");
    text += "datadir " + Hex(data_dir) + ' ' + std::to_string(first_number);
    if (!data_dir_host.empty()) text += ' ' + Hex(data_dir_host);
    text += '\n';
    data_files_before.AppendLines(text);
  }
  for (const JournalFile& f : files) {
    text += "file " + Hex(f.dos_path) + (f.existed ? " 1 " : " 0 ") +
            std::to_string(f.length_before) + ' ' + std::to_string(f.first_write) + ' ' +
            Hex(f.tail_before) + ' ' + std::to_string(f.length_after) + ' ' + Hex(f.tail_after) +
            ' ' + std::to_string(f.appended_hash) + (f.shared ? " shared\n" : "\n");
  }
  text += "end\n";
  return text;
}

std::optional<Journal> Journal::Decode(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // a journal ends with "end\n"
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() < 3 ||
      (lines.front() != kHeading && lines.front() != kThirdHeading &&
       lines.front() != kSecondHeading && lines.front() != kFirstHeading) ||
      lines.back() != "end") {
    return std::nullopt;
  }
  const bool first_version = lines.front() == kFirstHeading;
  Journal journal;
  journal.hash_kind = lines.front() == kHeading ? HashKind::kFourChains : HashKind::kOneChain;
  const auto* state = std::find_if(std::begin(kStates), std::end(kStates),
                                   [&](const auto& entry) { return entry.first == lines[1]; });
  if (state == std::end(kStates)) return std::nullopt;
  journal.state = state->second;
  std::size_t i = 2;
  if (!first_version) {
    // The run, then the data files' picture, then the files.
    const std::vector<std::string_view> r = Fields(lines[i++]);
    std::optional<std::string> begun;
    if (r.size() != 4 || r[0] != "run" || !ParseNumber(r[1], journal.run) || journal.run < 0 ||
        !(begun = Unhex(r[2])) || (r[3] != "ended" && r[3] != "cut-off")) {
      return std::nullopt;
    }
    journal.begun = std::move(*begun);
    journal.cut_off = r[3] == "cut-off";
    if (i + 1 >= lines.size()) return std::nullopt;
    const std::vector<std::string_view> d = Fields(lines[i++]);
    std::optional<std::string> dir, host;
    if ((d.size() != 3 && d.size() != 4) || d[0] != "datadir" || !(dir = Unhex(d[1])) ||
        !ParseNumber(d[2], journal.first_number) || journal.first_number < 0 ||
        (d.size() == 4 && (!(host = Unhex(d[3])) || host->empty()))) {
      return std::nullopt;
    }
    journal.recoverable = true;
    journal.data_dir = std::move(*dir);
    if (host) journal.data_dir_host = std::move(*host);
    for (; i + 1 < lines.size() && lines[i].starts_with("before "); ++i) {
      const std::vector<std::string_view> b = Fields(lines[i]);
      if (b.size() != 2 ||
          !journal.data_files_before.AddLine(b[1], lines.front() != kSecondHeading)) {
        return std::nullopt;
      }
    }
  }
  for (; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> f = Fields(lines[i]);
    if ((f.size() != 9 && (f.size() != 10 || f[9] != "shared")) || f[0] != "file" ||
        (f[2] != "0" && f[2] != "1")) {
      return std::nullopt;
    }
    JournalFile file;
    std::optional<std::string> path = Unhex(f[1]), tail_before = Unhex(f[5]),
                               tail_after = Unhex(f[7]);
    if (!path || !tail_before || !tail_after) return std::nullopt;
    file.dos_path = std::move(*path);
    file.existed = f[2] == "1";
    file.shared = f.size() == 10;
    file.tail_before = std::move(*tail_before);
    file.tail_after = std::move(*tail_after);
    if (!ParseNumber(f[3], file.length_before) || !ParseNumber(f[4], file.first_write) ||
        !ParseNumber(f[6], file.length_after) || !ParseNumber(f[8], file.appended_hash)) {
      return std::nullopt;
    }
    if (file.first_write < 0 || file.first_write > file.length_before ||
        file.tail_before.size() !=
            static_cast<std::size_t>(file.length_before - file.first_write)) {
      return std::nullopt;
    }
    journal.files.push_back(std::move(file));
  }
  // The board's area file is always the first: completing and undoing rely on it.
  if (journal.recoverable &&
      (journal.files.empty() || journal.files.front().dos_path != kAreaFile)) {
    return std::nullopt;
  }
  return journal;
}

FileNow ReadFileNow(FileSystem& fs, const JournalFile& file, HashKind kind, std::string* appended) {
  FileNow now;
  if (!fs.MeasureLength(file.dos_path)) return now;
  AppendHash hash(kind);
  ByteStream stream = fs.OpenByteStream(file.dos_path, Access::kRead, Sharing::kDenyNone);
  now.exists = true;
  now.length = stream.Length();
  if (file.first_write < file.length_before) {
    now.tail = stream.ReadAt(file.first_write,
                             static_cast<std::size_t>(file.length_before - file.first_write));
  }
  for (std::int64_t at = file.length_before; at < now.length;) {
    const std::string chunk = stream.ReadAt(at, kReadChunk);
    if (chunk.empty()) break;
    hash.Add(chunk);
    if (appended != nullptr) appended->append(chunk);
    at += static_cast<std::int64_t>(chunk.size());
  }
  now.appended_hash = hash.Value();
  stream.Close();
  return now;
}

void WriteJournal(FileSystem& fs, const Journal& journal) {
  WriteJournalText(fs, journal.Encode(), true);
}

void WriteJournalText(FileSystem& fs, std::string_view text, bool durable) {
  try {
    // Written over what the scratch file holds, then cut to the text: room reserved there
    // for the text is used, and no more is needed.
    ByteStream scratch = fs.OpenByteStream(kJournalScratch, Access::kReadWrite, Sharing::kDenyNone);
    scratch.WriteAt(0, text);
    scratch.Truncate(static_cast<std::int64_t>(text.size()));
    if (durable) scratch.Sync();
    scratch.Close();
    fs.Rename(kJournalScratch, kJournalFile);
  } catch (const DosError&) {
    // No half-written scratch file stays beside the board files.
    try {
      RemoveIfThere(fs, kJournalScratch);
    } catch (const DosError&) {
    }
    throw;
  }
  if (durable) fs.SyncDirectoryOf(kJournalFile);
}

JournalRead ReadJournal(FileSystem& fs, Journal& journal) {
  const std::optional<std::int64_t> length = fs.MeasureLength(kJournalFile);
  if (!length) return JournalRead::kMissing;
  ByteStream stream = fs.OpenByteStream(kJournalFile, Access::kRead, Sharing::kDenyNone);
  const std::string text = stream.ReadAt(0, static_cast<std::size_t>(*length));
  stream.Close();
  std::optional<Journal> decoded = Journal::Decode(text);
  if (!decoded) return JournalRead::kNotAJournal;
  journal = std::move(*decoded);
  return JournalRead::kRead;
}

bool UndoUnfinished(FileSystem& fs) {
  try {
    Journal journal;
    return ReadJournal(fs, journal) == JournalRead::kRead &&
           journal.state == JournalState::kUndoing;
  } catch (const DosError&) {
    return false;
  }
}

namespace {

// Makes one file durable when it is there.
void SyncIfThere(FileSystem& fs, std::string_view dos_path) {
  if (!fs.MeasureLength(dos_path)) return;
  ByteStream stream = fs.OpenByteStream(dos_path, Access::kRead, Sharing::kDenyNone);
  stream.Sync();
  stream.Close();
}

// The older journals' bytes, and where each begins; a torn last one (a move into the file
// that was cut off) is left out, and `whole` is where the good ones end.
struct OlderJournals {
  std::string bytes;
  std::vector<std::size_t> starts;
  std::size_t whole = 0;
};

OlderJournals ReadOlderJournals(FileSystem& fs) {
  OlderJournals older;
  const std::optional<std::int64_t> length = fs.MeasureLength(kOlderJournals);
  if (!length || *length == 0) return older;
  ByteStream stream = fs.OpenByteStream(kOlderJournals, Access::kRead, Sharing::kDenyNone);
  older.bytes = stream.ReadAt(0, static_cast<std::size_t>(*length));
  stream.Close();
  // Each journal ends with its "end" line; a journal's other lines never are that line.
  std::size_t at = 0;
  for (std::size_t end; (end = older.bytes.find("\nend\n", at)) != std::string::npos;) {
    older.starts.push_back(at);
    at = end + 5;
  }
  older.whole = at;
  return older;
}

std::string_view OlderText(const OlderJournals& older, std::size_t i) {
  const std::size_t end = i + 1 < older.starts.size() ? older.starts[i + 1] : older.whole;
  return std::string_view(older.bytes).substr(older.starts[i], end - older.starts[i]);
}

std::optional<std::string> ReadWhole(FileSystem& fs, std::string_view dos_path) {
  const std::optional<std::int64_t> length = fs.MeasureLength(dos_path);
  if (!length) return std::nullopt;
  ByteStream stream = fs.OpenByteStream(dos_path, Access::kRead, Sharing::kDenyNone);
  std::string text = stream.ReadAt(0, static_cast<std::size_t>(*length));
  stream.Close();
  return text;
}

// Cuts kOlderJournals to its first `length` bytes, durably; none left removes it.
void CutOlderJournals(FileSystem& fs, std::size_t length) {
  if (length == 0) {
    RemoveIfThere(fs, kOlderJournals);
    fs.SyncDirectoryOf(kOlderJournals);
    return;
  }
  ByteStream stream = fs.OpenByteStream(kOlderJournals, Access::kReadWrite, Sharing::kDenyNone);
  stream.Truncate(static_cast<std::int64_t>(length));
  stream.Sync();
  stream.Close();
}

// Keeps the completed journal `text` after the older ones, durably, unless it is the newest
// of them already (a keep that was cut off before the journal was replaced).
void KeepAsOlder(FileSystem& fs, std::string_view text) {
  const OlderJournals older = ReadOlderJournals(fs);
  if (!older.starts.empty() && OlderText(older, older.starts.size() - 1) == text &&
      older.whole == older.bytes.size()) {
    return;
  }
  const bool created = !fs.MeasureLength(kOlderJournals);
  ByteStream stream = fs.OpenByteStream(kOlderJournals, Access::kReadWrite, Sharing::kDenyNone);
  if (older.whole != older.bytes.size()) stream.Truncate(static_cast<std::int64_t>(older.whole));
  stream.WriteAt(static_cast<std::int64_t>(older.whole), text);
  stream.Sync();
  stream.Close();
  if (created) fs.SyncDirectoryOf(kOlderJournals);
}

}  // namespace

void CompleteFromDisk(FileSystem& fs, Journal& journal, const WrittenData& written) {
  // database.cfg is read once: the bytes hashed past its old end are the appended areas'
  // records, with what the import wrote over a torn last record before them.
  JournalFile& areas = journal.files.front();
  std::string appended;
  After(fs, areas, journal.hash_kind, &appended);
  for (std::size_t i = 1; i < journal.files.size(); ++i) {
    After(fs, journal.files[i], journal.hash_kind);
  }
  // The data files the import created: in the directory now, not before. Those it took
  // over (there before, and empty, or the search would not have taken them): named by the
  // areas it appended.
  std::unordered_set<std::string> taken;
  const std::int64_t first_record_at =
      journal.first_number * static_cast<std::int64_t>(AreaRecord::kSize);
  if (areas.length_after > areas.length_before && first_record_at >= areas.first_write) {
    const std::string written_over = areas.tail_after + appended;  // from areas.first_write on
    for (auto at = static_cast<std::size_t>(first_record_at - areas.first_write);
         at + AreaRecord::kSize <= written_over.size(); at += AreaRecord::kSize) {
      taken.insert(DataFileName(UpperCase(written_over.substr(at, area_layout::kAreaNameWidth))));
    }
  }
  // Only the names to be journalled are kept from the listing, and measured once it is read,
  // by their numbers: the journal does not depend on the order the host lists them in.
  std::vector<std::string> names;
  ListDataFiles(fs, journal.data_dir, journal.first_number, [&](std::string_view name) {
    const std::string upper = UpperCase(name);
    if (!journal.data_files_before.Contains(upper) || taken.contains(upper))
      names.emplace_back(name);
  });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::pair(DataFileNumber(a), a) < std::pair(DataFileNumber(b), b);
  });
  // They lie in one directory, as a listing's files do: the next ones are measured ahead
  // while each is looked at here.
  const AheadEnds ahead_ends{fs};
  std::vector<std::string_view> ahead;
  std::size_t handed = 0;  // the names before it were handed ahead
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string upper = UpperCase(name);
    const bool created = !journal.data_files_before.Contains(upper);
    JournalFile file;
    file.dos_path = AreaDataFilePath(journal.data_dir, name.substr(0, 8));
    file.existed = !created;
    const auto data = written.find(upper);
    AfterWritten(fs, file, journal.hash_kind, data == written.end() ? nullptr : &data->second);
    journal.files.push_back(std::move(file));
    std::size_t room = 0;
    bool again = false;
    if (fs.WantsNamesAhead(room, again)) {
      if (again || handed <= i) handed = i + 1;
      const std::size_t end = std::min(names.size(), handed + room);
      ahead.assign(names.begin() + static_cast<std::ptrdiff_t>(handed),
                   names.begin() + static_cast<std::ptrdiff_t>(end));
      if (!ahead.empty()) fs.MeasureAhead(ahead);
      handed = end;
    }
  }
  journal.state = JournalState::kComplete;
}

std::string DataDirFromBoard(FileSystem& fs, const std::string& data_dir) {
  const std::string host = fs.HostPath(data_dir);
  return std::filesystem::path(host).lexically_relative(fs.current_dir()).string();
}

std::string MappingDiffers(FileSystem& fs, const Journal& journal) {
  if (journal.data_dir_host.empty()) return {};
  std::string now;
  try {
    now = DataDirFromBoard(fs, journal.data_dir);
  } catch (const DosError&) {
    now.clear();
  }
  if (now == journal.data_dir_host) return {};
  const std::string drive = journal.data_dir.substr(0, 2);
  return "the drive mappings are not the import's: " + journal.data_dir + " was " +
         journal.data_dir_host + " from the board's directory for run " +
         std::to_string(journal.run) + ", and is " + (now.empty() ? "on no mapped drive" : now) +
         " now; run undo with the import's --drive mappings (" + drive + "): nothing was changed";
}

bool Changed(const Journal& journal) {
  return std::any_of(journal.files.begin(), journal.files.end(), [](const JournalFile& f) {
    return !f.existed || f.length_after != f.length_before || f.tail_after != f.tail_before;
  });
}

void SyncJournalled(FileSystem& fs, const Journal& journal, std::string_view also) {
  // One sync of each file system that holds them: their data and their directories'
  // entries (the data files created among them) are then on the disk.
  std::vector<std::string> paths;
  std::unordered_set<std::string> directories;  // upper-cased, one path each
  const auto add = [&](const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (directories.insert(slash == std::string::npos ? "" : UpperCase(path.substr(0, slash)))
            .second) {
      paths.push_back(path);
    }
  };
  for (const JournalFile& file : journal.files) add(file.dos_path);
  if (!also.empty()) add(std::string(also));
  fs.SyncFileSystemsOf(paths);
}

JournalStack ReadJournalStack(FileSystem& fs, bool settle) {
  if (settle) SettleJournals(fs);
  JournalStack stack;
  const OlderJournals older = ReadOlderJournals(fs);
  const std::optional<std::string> newest = ReadWhole(fs, kJournalFile);
  for (std::size_t i = 0; i < older.starts.size(); ++i) {
    const std::string_view text = OlderText(older, i);
    // Unsettled, the newest older journal may be the journal itself.
    if (i + 1 == older.starts.size() && newest && *newest == text) break;
    if (std::optional<Journal> journal = Journal::Decode(text)) {
      stack.journals.push_back(std::move(*journal));
      stack.texts.emplace_back(text);
    }
  }
  if (std::optional<std::string> text = newest) {
    if (std::optional<Journal> journal = Journal::Decode(*text)) {
      stack.journals.push_back(std::move(*journal));
      stack.texts.push_back(std::move(*text));
    } else {
      stack.newest_unreadable = true;
    }
  }
  return stack;
}

void SettleJournals(FileSystem& fs) {
  // A scratch file left by a run cut off while it wrote a journal holds nothing needed.
  RemoveIfThere(fs, kJournalScratch);
  OlderJournals older = ReadOlderJournals(fs);
  if (older.whole != older.bytes.size()) {
    CutOlderJournals(fs, older.whole);  // a keep that was cut off part-way
    older.bytes.resize(older.whole);
  }
  if (older.starts.empty()) {
    // A file created for a keep that was cut off before its first journal was whole.
    if (fs.MeasureLength(kOlderJournals)) CutOlderJournals(fs, 0);
    return;
  }
  const std::string_view newest_older = OlderText(older, older.starts.size() - 1);
  const std::optional<std::string> journal = ReadWhole(fs, kJournalFile);
  if (journal && *journal == newest_older) {
    // Kept as older but not yet replaced, or put back as the journal but not yet dropped
    // from the older ones: either way it is the journal.
    CutOlderJournals(fs, older.starts.back());
  } else if (!journal) {
    // An undo took the journal's run back and removed it, then was cut off before the one
    // before became the journal.
    RestoreOlderJournal(fs);
  }
}

void RestoreOlderJournal(FileSystem& fs) {
  const OlderJournals older = ReadOlderJournals(fs);
  if (older.starts.empty()) return;
  WriteJournalText(fs, OlderText(older, older.starts.size() - 1), true);
  CutOlderJournals(fs, older.starts.back());
}

void ImportJournal::Begin(ImportState& state, bool topic_appended, std::int64_t areas_at_most,
                          std::int64_t run, std::string begun) {
  FileSystem& fs = state.fs;
  journal_ = Journal{};
  journal_.run = run;
  journal_.begun = std::move(begun);
  journal_.files.push_back(
      Before(fs, std::string(kAreaFile),
             std::int64_t{state.area_count} * static_cast<std::int64_t>(AreaRecord::kSize)));
  if (topic_appended) {
    const std::int64_t length = fs.MeasureLength(kTopicFile).value_or(0);
    constexpr auto kLength = static_cast<std::int64_t>(TopicRecord::kSize);
    journal_.files.push_back(
        Before(fs, std::string(kTopicFile), (NextTopicRecord(length) - 1) * kLength));
  }
  journal_before_ = ReadWhole(fs, kJournalFile);
  journal_.recoverable = true;
  journal_.hash_kind = HashKind::kFourChains;
  journal_.data_dir = std::string(TrimTrailingBlanks(state.system_paths.data_file_dir));
  journal_.first_number = state.area_count;
  journal_.data_dir_host = DataDirFromBoard(fs, journal_.data_dir);
  state.appended.clear();
  ListDataFiles(fs, journal_.data_dir, journal_.first_number,
                [&](std::string_view name) { journal_.data_files_before.Add(UpperCase(name)); });
  // A completed journal of the run before is kept with the older ones, so that it can still
  // be taken back after this run has been.
  bool kept = false;
  try {
    if (journal_before_) {
      const std::optional<Journal> before = Journal::Decode(*journal_before_);
      if (before && before->state == JournalState::kComplete) {
        KeepAsOlder(fs, *journal_before_);
        kept = true;
      }
    }
    const std::string text = journal_.Encode();
    WriteJournalText(fs, text, true);
    // The completed journal is written into the scratch file that this reserves: its board
    // file lines at most twice as long as now (their tails after beside those before), and
    // a line for each data file the import creates or takes over, one an area at most.
    const std::size_t data_file_line =
        2 * AreaDataFilePath(journal_.data_dir, AreaName(0)).size() + kMostDataFileLineBesidesPath;
    ByteStream reserve = fs.OpenByteStream(kJournalScratch, Access::kReadWrite, Sharing::kDenyNone);
    reserve.Reserve(static_cast<std::int64_t>(2 * text.size()) +
                    (std::max<std::int64_t>(areas_at_most, 0) + 2) *
                        static_cast<std::int64_t>(data_file_line));
    reserve.Close();
  } catch (const DosError&) {
    // The new journal may be in place already (the sync of its directory failed after the
    // rename); nothing is imported, so the undo of the import before stays as it was.
    try {
      RemoveIfThere(fs, kJournalScratch);
      if (kept && ReadWhole(fs, kJournalFile) == journal_before_) {
        SettleJournals(fs);  // the journal before is still in place: it leaves the older ones
      } else if (kept) {
        RestoreOlderJournal(fs);
      } else if (journal_before_) {
        WriteJournalText(fs, *journal_before_, false);
      } else {
        RemoveIfThere(fs, kJournalFile);
      }
    } catch (const DosError&) {
    }
    throw;
  }
}

void ImportJournal::Complete(ImportState& state) {
  try {
    CompleteJournal(state);
  } catch (const DosError&) {
    // The open journal stays, and the room reserved for the completed one goes.
    try {
      RemoveIfThere(state.fs, kJournalScratch);
    } catch (const DosError&) {
    }
    throw;
  }
}

void ImportJournal::CompleteJournal(ImportState& state) {
  FileSystem& fs = state.fs;
  WrittenData written;
  for (const ImportState::AppendedData& data : state.appended) {
    written[DataFileName(UpperCase(data.area_name))] = WrittenFile{&data.bytes, data.shared};
  }
  CompleteFromDisk(fs, journal_, written);
  // database.cfg is shared when another program's areas were met at an append, or follow
  // the run's last.
  JournalFile& areas = journal_.files.front();
  areas.shared = state.other_areas > 0 ||
                 RecordCount(areas.length_after, static_cast<std::int64_t>(AreaRecord::kSize)) >
                     std::int64_t{state.area_count};
  if (Changed(journal_)) {
    // What the run wrote is on the disk before its journal says the run ended: a power cut
    // after this leaves either the open journal (and undo completes it from the disk) or
    // the completed one, never a completed journal over files that lost their bytes.
    SyncJournalled(fs, journal_, kLogFile);
    WriteJournalText(fs, journal_.Encode(), true);
    return;
  }
  SyncIfThere(fs, kLogFile);
  const std::optional<Journal> before =
      journal_before_ ? Journal::Decode(*journal_before_) : std::nullopt;
  if (before && before->state == JournalState::kComplete) {
    RemoveIfThere(fs, kJournalScratch);  // the room reserved
    RestoreOlderJournal(fs);
  } else if (journal_before_) {
    WriteJournalText(fs, *journal_before_, true);
  } else {
    RemoveIfThere(fs, kJournalScratch);  // the room reserved
    fs.Remove(kJournalFile);
    fs.SyncDirectoryOf(kJournalFile);
  }
}

}  // namespace tvr
