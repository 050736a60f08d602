// The import history: its records' text, and the durable append.
#include "import/history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "import/append_hash.h"
#include "import/observer.h"
#include "platform/clock.h"
#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "platform/stop_signals.h"
#include "platform/text.h"

namespace tvr {

namespace {

constexpr std::string_view kSum = "sum=";

// The blank (0x20) is outside the range, and '%' and '=' are refused by name. An escaped value
// therefore holds neither a blank nor '=', which lets Decode split fields at blanks, split each at
// its first '=', and find the sum.
bool Plain(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%' && c != '='; }

std::string Escape(std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    // Where char is signed, a byte from 0x80 on would be negative, and the shift below would index
    // before the digits.
    const auto byte = static_cast<unsigned char>(c);
    if (Plain(byte)) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // Two characters must follow the '%': for "%4", i + 3 is 3 and the size 2, so the whole text
    // is refused. A pair that does not parse as hex is refused too.
    if (i + 3 > text.size() || !ParseNumber(text.substr(i + 1, 2), value, 16)) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

// A 64-bit value as 16 hex digits.
std::string Hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string SumOf(std::string_view bytes) {
  AppendHash hash;
  hash.Add(bytes);
  return Hex16(hash.Value());
}

// Calls visit(key, member) for each plain field of `record` (HistoryRecord, const or not),
// in the order they are written; the import's own fields only when `imports`. Encode and
// Decode share it, so that a field's key is written once.
template <class Record, class Visit>
void EachField(Record& record, bool imports, Visit&& visit) {
  visit("kind", record.kind);
  visit("started", record.started);
  visit("ended", record.ended);
  visit("outcome", record.outcome);
  visit("status", record.status);
  visit("changed", record.changed);
  // An undo's record ends its plain fields here. Adding a field above this line writes it for both
  // kinds, below it for imports only.
  if (!imports) return;
  visit("family", record.family);
  visit("drive", record.drive.letter);
  visit("maps", record.drive.host);
  visit("maps-kind", record.drive.kind);
  visit("topic", record.topic);
  visit("areas", record.areas);
  visit("first-area", record.first_area);
  visit("last-area", record.last_area);
  visit("entries", record.entries);
  visit("bytes", record.bytes);
  visit("missing", record.missing);
}

std::string Runs(const std::vector<std::int64_t>& runs) {
  std::string text;
  for (const std::int64_t run : runs) {
    if (!text.empty()) text += ',';
    text += std::to_string(run);
  }
  return text;
}

}  // namespace

DriveMapping MappingOf(FileSystem& fs, std::string_view cd_drive) {
  DriveMapping mapping;
  mapping.letter = std::string(cd_drive.substr(0, std::min<std::size_t>(cd_drive.size(), 2)));
  if (!mapping.letter.empty()) {
    mapping.letter[0] = static_cast<char>(UpperCp850(static_cast<std::uint8_t>(mapping.letter[0])));
  }
  // The letter must be known to be there before its first character is looked up in the drive
  // table.
  if (mapping.letter.empty()) return mapping;
  const std::string* host = fs.drives().Find(mapping.letter[0]);
  if (host == nullptr) return mapping;
  mapping.host = *host;
  struct stat st {};
  // When the host path can no longer be examined, the mapping keeps the path and leaves the kind
  // empty, which tells it from a letter that was never mapped: there both are empty.
  if (stat(host->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      mapping.kind = "directory";
    } else if (S_ISREG(st.st_mode)) {
      mapping.kind = "image";
    } else if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
      mapping.kind = "device";
    }
  }
  return mapping;
}

std::string HistoryRecord::Encode() const {
  std::string line = "run=" + std::to_string(run);
  const auto add = [&line](std::string_view key, std::string_view value) {
    line += ' ';
    line += key;
    line += '=';
    line += Escape(value);
  };
  // The kind of the record decides which fields go out, so it must be set before encoding.
  EachField(*this, kind == "import", [&](std::string_view key, const auto& value) {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>) {
      add(key, value);
    } else if constexpr (std::is_same_v<T, bool>) {
      add(key, value ? "1" : "0");
    } else {
      add(key, std::to_string(value));
    }
  });
  if (kind == "import") {
    std::string digests;
    for (const auto& [name, digest] : listings) {
      digests += (digests.empty() ? "" : ",") + name + ':' + Hex16(digest);
    }
    // The list is escaped as one value. Its commas and colons are plain characters and stay as
    // they are, and Decode splits at them after unescaping.
    add("listings", digests);
  } else {
    add("took-back", Runs(took_back));
  }
  add("report", report);
  // This blank is hashed with the fields, so Decode has to include it when it computes the sum
  // again.
  line += ' ';
  const std::string sum = SumOf(line);  // of the fields and the blank after them
  line += kSum;
  line += sum;
  line += '\n';
  return line;
}

std::optional<HistoryRecord> HistoryRecord::Decode(std::string_view line) {
  // The last " sum=" is the one that counts. A line without one, such as the heading, is no
  // record.
  const std::size_t sum_at = line.rfind(std::string(" ") + std::string(kSum));
  if (sum_at == std::string_view::npos) return std::nullopt;
  // The text after "sum=" must equal the new hash exactly, so a cut-off sum or extra characters
  // after it also refuse the line. The + 1 takes in the blank that Encode hashed.
  if (line.substr(sum_at + 1 + kSum.size()) != SumOf(line.substr(0, sum_at + 1))) {
    return std::nullopt;
  }
  HistoryRecord record;
  bool have_run = false;
  for (std::string_view rest = line.substr(0, sum_at); !rest.empty();) {
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, blank);
    // The last field has no blank after it: there blank equals the size of the rest, and the
    // minimum keeps the step from going past the end.
    rest.remove_prefix(std::min(blank + 1, rest.size()));
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = field.substr(0, equals);
    const std::optional<std::string> value = Unescape(field.substr(equals + 1));
    if (!value) return std::nullopt;
    bool good = true;
    bool known = false;
    // Asks for the import's fields whatever the record is, since its kind is itself one of the
    // fields being read. Each key is matched against the names that Encode writes.
    EachField(record, true, [&](std::string_view name, auto& member) {
      if (known || name != key) return;
      known = true;
      using T = std::decay_t<decltype(member)>;
      if constexpr (std::is_same_v<T, std::string>) {
        member = *value;
      } else if constexpr (std::is_same_v<T, bool>) {
        member = *value == "1";
      } else {
        // A number that does not parse refuses the whole record, not just its field.
        good = ParseNumber(*value, member);
      }
    });
    if (known) {
      // One of the plain fields.
    } else if (key == "run") {
      good = ParseNumber(*value, record.run) && record.run > 0;
      have_run = good;
    } else if (key == "listings") {
      for (std::string_view rest = *value; !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::string_view pair = rest.substr(0, comma);
        const std::size_t colon = pair.find(':');
        std::uint64_t digest = 0;
        // A pair needs a name, a colon and exactly 16 digits: for a two-letter name the pair is 19
        // characters long, the colon is at 2, and 19 - 2 - 1 is 16. An empty list never enters the
        // loop.
        if (colon == std::string_view::npos || colon == 0 || pair.size() - colon - 1 != 16 ||
            !ParseNumber(pair.substr(colon + 1), digest, 16)) {
          return std::nullopt;
        }
        record.listings.emplace_back(pair.substr(0, colon), digest);
        rest.remove_prefix(std::min(comma + 1, rest.size()));
      }
    } else if (key == "took-back") {
      for (std::string_view runs = *value; !runs.empty();) {
        const std::size_t comma = std::min(runs.find(','), runs.size());
        std::int64_t run = 0;
        if (!ParseNumber(runs.substr(0, comma), run)) return std::nullopt;
        record.took_back.push_back(run);
        runs.remove_prefix(std::min(comma + 1, runs.size()));
      }
    } else if (key == "report") {
      record.report = *value;
    }  // keys of a later version are passed over
    if (!good) return std::nullopt;
  }
  // Only the run number and a known kind are required. Any other absent field keeps the default of
  // HistoryRecord, so records written without it still read.
  if (!have_run || (record.kind != "import" && record.kind != "undo")) return std::nullopt;
  return record;
}

std::string HistoryOutcome(int status, bool refused) {
  // A refusal goes before the status, whatever number came with it.
  if (refused) return "refused";
  switch (status) {
    case 0:
      return "complete";
    case kWentOnPastSkips:
      return "went-on-past-skips";
    case StoppedBySignalStatus(SIGINT):
    case StoppedBySignalStatus(SIGTERM):
    case StoppedBySignalStatus(SIGHUP):
      return "stopped";
    default:
      return "failed";
  }
}

std::vector<HistoryRecord> ReadHistory(FileSystem& fs) {
  std::vector<HistoryRecord> records;
  const std::optional<std::int64_t> length = fs.MeasureLength(kHistoryFile);
  // An absent file and an empty one both read as no history, and neither is opened.
  if (!length || *length == 0) return records;
  ByteStream stream = fs.OpenByteStream(kHistoryFile, Access::kRead, Sharing::kDenyNone);
  const std::string bytes = stream.ReadAt(0, static_cast<std::size_t>(*length));
  stream.Close();
  std::string_view rest = bytes;
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
    // A line that does not decode is dropped without an error, the heading among them, and reading
    // goes on at the next line.
    if (std::optional<HistoryRecord> record = HistoryRecord::Decode(rest.substr(0, end))) {
      records.push_back(std::move(*record));
    }
    rest.remove_prefix(end + 1);
  }
  return records;  // a last line without its end is a torn record
}

void AppendHistory(FileSystem& fs, const HistoryRecord& record) {
  // Measured before the open, because afterwards the file exists either way; this value alone
  // tells whether the directory must be synced too.
  const std::optional<std::int64_t> length = fs.MeasureLength(kHistoryFile);
  ByteStream stream = fs.OpenByteStream(kHistoryFile, Access::kReadWrite, Sharing::kDenyNone);
  std::string text;
  const std::int64_t end = stream.Length();
  // Has to be tested first: in an empty file there is no last byte to read at end - 1.
  if (end == 0) {
    text = std::string(kHistoryHeading) + '\n';
  } else if (stream.ReadAt(end - 1, 1) != "\n") {
    text = "\n";  // a torn last record stays torn, on a line of its own
  }
  text += record.Encode();
  // Heading or line feed and record go out in one write at the old end, leaving the earlier
  // records untouched.
  stream.WriteAt(end, text);
  stream.Sync();
  stream.Close();
  // Syncing the file does not make a new name in its directory durable; that takes a sync of the
  // directory, needed only on creation.
  if (!length) fs.SyncDirectoryOf(kHistoryFile);
}

std::int64_t NextRunNumber(const std::vector<HistoryRecord>& history, std::int64_t also) {
  // Takes the highest number rather than the last record's, so order does not matter: runs 3 and 7
  // with also = 5 give 8, and an empty history with also = 0 gives 1.
  std::int64_t most = also;
  for (const HistoryRecord& record : history) most = std::max(most, record.run);
  return most + 1;
}

std::string StampNow(Clock& clock) {
  const CalendarDate date = clock.Today();
  const TimeOfDay time = clock.Now();
  char text[32];
  // Fixed widths with leading zeros make the stamp 19 characters for a four-digit year, and such
  // stamps sort as text in order of time.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace tvr
