// The import journal: its text, its durable write, and the pictures taken around an import.
#include "import/journal.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "import/file_area.h"
#include "platform/dos/host_error.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "records/layout.h"
#include "records/types.h"

namespace tvr {

namespace {

constexpr std::string_view kHeading = "tvrcdup journal 1";
constexpr std::size_t kReadChunk = 256 * 1024;
// A data file's line in a completed journal, besides its path in hex: "file", "0" or "1",
// two zeros, two empty tails, a length and a hash of at most 20 digits each, the blanks
// between and the line's end.
constexpr std::size_t kMostDataFileLineBesidesPath = 64;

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
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

template <class T>
bool Number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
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

// The number of a data file name "CDnnnnnn.DAT" (any letter case), -1 for other names.
std::int64_t DataFileNumber(std::string_view name) {
  const auto is = [&](std::size_t at, char upper) { return (name[at] & ~0x20) == upper; };
  if (name.size() != 12 || !is(0, 'C') || !is(1, 'D') || name[8] != '.' || !is(9, 'D') ||
      !is(10, 'A') || !is(11, 'T')) {
    return -1;
  }
  std::int64_t number = 0;
  for (std::size_t i = 2; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The real names of the data files from `first_number` on. Names only: no file is measured,
// so a board of many data files costs one read of its directory. A directory that cannot be
// read throws DosError: a journal taken from part of it would leave out data files that the
// import created, and undo would leave them behind.
std::vector<std::string> ListDataFiles(FileSystem& fs, const ImportState& state,
                                       std::int64_t first_number) {
  const std::string data_dir(TrimTrailingBlanks(state.system_paths.data_file_dir));
  const std::string host = fs.HostPath(data_dir);
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) ThrowHostError(errno, FileOp::kOpen, data_dir, host);
  std::vector<std::string> names;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    if (DataFileNumber(entry->d_name) >= first_number) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (err != 0) ThrowHostError(err, FileOp::kRead, data_dir, host);
  return names;
}

JournalFile Before(FileSystem& fs, std::string dos_path, std::int64_t first_write) {
  JournalFile file;
  file.dos_path = std::move(dos_path);
  const std::optional<std::int64_t> length = fs.MeasureLength(file.dos_path);
  file.existed = length.has_value();
  file.length_before = length.value_or(0);
  file.first_write = std::min(first_write, file.length_before);
  if (file.first_write < file.length_before) file.tail_before = ReadFileNow(fs, file).tail;
  return file;
}

void After(FileSystem& fs, JournalFile& file, std::string* appended = nullptr) {
  const FileNow now = ReadFileNow(fs, file, appended);
  file.length_after = now.length;
  file.tail_after = now.tail;
  file.appended_hash = now.appended_hash;
}

// As After, for a data file that the import wrote from byte 0 on (it was missing or empty)
// and hashed as it wrote, when `written` says so: the file is only measured. When its
// length is not what the import wrote (another program wrote to it as well, or a failed
// write could not be cut back) it is read back instead.
void AfterWritten(FileSystem& fs, JournalFile& file, const AppendHash* written) {
  if (written != nullptr && file.length_before == 0) {
    if (fs.MeasureLength(file.dos_path) == written->size()) {
      file.length_after = written->size();
      file.tail_after.clear();
      file.appended_hash = written->Value();
      return;
    }
  }
  After(fs, file);
}

// Removes `dos_path` when it is there.
void RemoveIfThere(FileSystem& fs, std::string_view dos_path) {
  if (fs.MeasureLength(dos_path)) fs.Remove(dos_path);
}

}  // namespace

std::string Journal::Encode() const {
  std::string text(kHeading);
  text += '\n';
  for (const auto& [line, named] : kStates) {
    if (named == state) text += line;
  }
  text += '\n';
  for (const JournalFile& f : files) {
    text += "file " + Hex(f.dos_path) + (f.existed ? " 1 " : " 0 ") +
            std::to_string(f.length_before) + ' ' + std::to_string(f.first_write) + ' ' +
            Hex(f.tail_before) + ' ' + std::to_string(f.length_after) + ' ' + Hex(f.tail_after) +
            ' ' + std::to_string(f.appended_hash) + '\n';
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
  if (lines.size() < 3 || lines.front() != kHeading || lines.back() != "end") return std::nullopt;
  Journal journal;
  const auto* state = std::find_if(std::begin(kStates), std::end(kStates),
                                   [&](const auto& entry) { return entry.first == lines[1]; });
  if (state == std::end(kStates)) return std::nullopt;
  journal.state = state->second;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> f = Fields(lines[i]);
    if (f.size() != 9 || f[0] != "file" || (f[2] != "0" && f[2] != "1")) return std::nullopt;
    JournalFile file;
    std::optional<std::string> path = Unhex(f[1]), tail_before = Unhex(f[5]),
                               tail_after = Unhex(f[7]);
    if (!path || !tail_before || !tail_after) return std::nullopt;
    file.dos_path = std::move(*path);
    file.existed = f[2] == "1";
    file.tail_before = std::move(*tail_before);
    file.tail_after = std::move(*tail_after);
    if (!Number(f[3], file.length_before) || !Number(f[4], file.first_write) ||
        !Number(f[6], file.length_after) || !Number(f[8], file.appended_hash)) {
      return std::nullopt;
    }
    if (file.first_write < 0 || file.first_write > file.length_before ||
        file.tail_before.size() !=
            static_cast<std::size_t>(file.length_before - file.first_write)) {
      return std::nullopt;
    }
    journal.files.push_back(std::move(file));
  }
  return journal;
}

FileNow ReadFileNow(FileSystem& fs, const JournalFile& file, std::string* appended) {
  FileNow now;
  if (!fs.MeasureLength(file.dos_path)) return now;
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
    now.appended_hash = HashBytes(now.appended_hash, chunk);
    if (appended != nullptr) appended->append(chunk);
    at += static_cast<std::int64_t>(chunk.size());
  }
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

void ImportJournal::Begin(ImportState& state, bool topic_appended, std::int64_t areas_at_most) {
  FileSystem& fs = state.fs;
  journal_ = Journal{};
  journal_.files.push_back(
      Before(fs, std::string(kAreaFile),
             std::int64_t{state.area_count} * static_cast<std::int64_t>(AreaRecord::kSize)));
  if (topic_appended) {
    const std::int64_t length = fs.MeasureLength(kTopicFile).value_or(0);
    constexpr auto kLength = static_cast<std::int64_t>(TopicRecord::kSize);
    journal_.files.push_back(
        Before(fs, std::string(kTopicFile), (NextTopicRecord(length) - 1) * kLength));
  }
  journal_before_.reset();
  if (const std::optional<std::int64_t> length = fs.MeasureLength(kJournalFile)) {
    ByteStream previous = fs.OpenByteStream(kJournalFile, Access::kRead, Sharing::kDenyNone);
    journal_before_ = previous.ReadAt(0, static_cast<std::size_t>(*length));
    previous.Close();
  }
  first_number_ = state.area_count;
  first_record_at_ = first_number_ * static_cast<std::int64_t>(AreaRecord::kSize);
  data_files_before_.clear();
  state.appended.clear();
  for (const std::string& name : ListDataFiles(fs, state, first_number_)) {
    data_files_before_.insert(UpperCase(name));
  }
  try {
    const std::string text = journal_.Encode();
    WriteJournalText(fs, text, true);
    // The completed journal is written into the scratch file that this reserves: its board
    // file lines at most twice as long as now (their tails after beside those before), and
    // a line for each data file the import creates or takes over, one an area at most.
    const std::size_t data_file_line =
        2 * AreaDataFilePath(state, "CD000000").size() + kMostDataFileLineBesidesPath;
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
      if (journal_before_) {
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
  // database.cfg is read once: the bytes hashed past its old end are the appended areas'
  // records, with what the import wrote over a torn last record before them.
  JournalFile& areas = journal_.files.front();
  std::string appended;
  After(fs, areas, &appended);
  for (std::size_t i = 1; i < journal_.files.size(); ++i) After(fs, journal_.files[i]);
  // The data files the import created: in the directory now, not before. Those it took
  // over (there before, and empty, or the search would not have taken them): named by the
  // areas it appended.
  std::unordered_set<std::string> taken;
  if (areas.length_after > areas.length_before) {
    const std::string written_over = areas.tail_after + appended;  // from areas.first_write on
    for (auto at = static_cast<std::size_t>(first_record_at_ - areas.first_write);
         at + AreaRecord::kSize <= written_over.size(); at += AreaRecord::kSize) {
      taken.insert(UpperCase(written_over.substr(at, area_layout::kAreaNameWidth)) + ".DAT");
    }
  }
  std::unordered_map<std::string, const AppendHash*> written;
  for (const ImportState::AppendedData& data : state.appended) {
    written[UpperCase(data.area_name) + ".DAT"] = &data.bytes;
  }
  for (const std::string& name : ListDataFiles(fs, state, first_number_)) {
    const std::string upper = UpperCase(name);
    const bool created = !data_files_before_.contains(upper);
    if (!created && !taken.contains(upper)) continue;
    JournalFile file;
    file.dos_path = AreaDataFilePath(state, std::string_view(name).substr(0, 8));
    file.existed = !created;
    const auto data = written.find(upper);
    AfterWritten(fs, file, data == written.end() ? nullptr : data->second);
    journal_.files.push_back(std::move(file));
  }
  journal_.state = JournalState::kComplete;
  const bool changed =
      std::any_of(journal_.files.begin(), journal_.files.end(), [](const JournalFile& f) {
        return !f.existed || f.length_after != f.length_before || f.tail_after != f.tail_before;
      });
  // Not synced: a completed journal lost in a crash leaves the open one (or none that
  // decodes), which undo refuses; nothing is taken back wrongly.
  if (changed) {
    WriteJournalText(fs, journal_.Encode(), false);
  } else if (journal_before_) {
    WriteJournalText(fs, *journal_before_, false);
  } else {
    RemoveIfThere(fs, kJournalScratch);  // the room reserved
    fs.Remove(kJournalFile);
    fs.SyncDirectoryOf(kJournalFile);
  }
}

}  // namespace tvr
