// The commands' progress line and the preview's plan, as text and as JSON.
#include "startup/command_output.h"

#include <cinttypes>

#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Reports an import as it runs and describes its plan or result afterwards, as text or JSON.
// CommandProgress takes the import's events and keeps one redrawn line on a terminal, or prints a
// line per directory elsewhere; its public methods take the mutex, and the private helpers they
// call rely on that. AreaCollector builds the list of areas from the same kind of events and hands
// areas and entries on to the next receiver. PlanText, PlanJson and ImportJson then format the
// gathered data. They need choices.family to be set, since it is dereferenced without a test.
std::string Family(const ImportChoices& choices) {
  return *choices.family == DiscFamily::kWalnutCreek ? "walnut" : "nightowl";
}

// The unit changes at 1 MiB and there is none above it: 1536 gives "1.5 KiB", and 2 GiB gives
// "2048.0 MiB".
std::string Bytes(std::int64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

std::string MinutesSeconds(double seconds) {
  // Rounded before the split, so 59.6 becomes 1:00 and not 0:60. Minutes do not roll over into
  // hours: 3725 seconds is 62:05.
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// The byte stays in the board's code page; the JSON writers pass the result to Cp850 for
// conversion.
std::string Letter(std::uint8_t letter) { return std::string(1, static_cast<char>(letter)); }

}  // namespace

// A `directories` of 0 or less stands for an unknown total: Draw then leaves out "of N" and the
// time left.
CommandProgress::CommandProgress(std::FILE* err, bool terminal, std::int64_t directories)
    : err_(err), terminal_(terminal), directories_(directories) {}

void CommandProgress::AreaBegun(const AreaRecord& area) {
  const std::lock_guard lock(mutex_);
  // No event marks the end of an area, so the next one closes it. This must come before the count
  // goes up and the names change, because EndArea prints the old area's number, name and totals.
  EndArea();
  ++directory_;
  in_area_ = true;
  area_name_ = TrimTrailingBlanks(area.area_name);
  area_path_ = TrimTrailingBlanks(area.area_path);
  area_entries_ = area_bytes_ = 0;
  Draw(false);
}

void CommandProgress::EntryWritten(const EntryProgress& progress) {
  const std::lock_guard lock(mutex_);
  ++area_entries_;
  // The area's own sums are kept here, while the run's totals below are taken over from the event
  // as they stand.
  area_bytes_ += progress.file_size;
  entries_ = progress.files_total;
  bytes_ = progress.bytes_total;
  Draw(false);
}

void CommandProgress::DirectoryPassedOver(std::string_view whole_path) {
  const std::lock_guard lock(mutex_);
  // 32 is the width of the path field in an area record (area_layout::kAreaPathWidth).
  PassedOver(whole_path, "path longer than 32 characters");
}

void CommandProgress::PassedOverAsExisting(std::string_view path) {
  const std::lock_guard lock(mutex_);
  PassedOver(path, "already an area of this board");
}

// Runs under the caller's lock. A directory passed over still counts as one dealt with, so the
// number and the time left move on; on a terminal that is the only sign of it.
void CommandProgress::PassedOver(std::string_view path, std::string_view why) {
  EndArea();
  ++directory_;
  if (!terminal_) {
    // `why` is a view and need not end in a zero byte, hence the explicit length, which printf
    // takes as an int.
    std::fprintf(err_, "directory %" PRId64 ": %s passed over, %.*s\n", directory_,
                 Cp850ToUtf8(path).c_str(), static_cast<int>(why.size()), why.data());
  }
  Draw(false);
}

void CommandProgress::Message(std::string_view line) {
  const std::lock_guard lock(mutex_);
  // Returns to column one and erases the progress line, so the message does not land in the middle
  // of it. Only Draw sets line_shown_, and only on a terminal, so these control codes stay out of
  // a redirected stream.
  if (line_shown_) std::fputs("\r\x1b[K", err_);
  std::fprintf(err_, "%s\n", Cp850ToUtf8(line).c_str());
  line_shown_ = false;
}

void CommandProgress::Finish() {
  const std::lock_guard lock(mutex_);
  EndArea();
  if (terminal_) {
    // Forced, so the final counts appear even if the last drawing was under 100 ms ago; the
    // newline then leaves the cursor below the line.
    Draw(true);
    if (line_shown_) std::fputc('\n', err_);
  }
  std::fflush(err_);
}

void CommandProgress::Tick() {
  const std::lock_guard lock(mutex_);
  // Shows an update that Draw held back. Without this, the counts before a pause in the events
  // would stay unseen until the next event.
  if (stale_) Draw(true);
}

void CommandProgress::EndArea() {
  // The flag makes a repeated call harmless: a directory passed over closes the area, and a Finish
  // right after it prints nothing more.
  if (!in_area_) return;
  in_area_ = false;
  if (terminal_) return;
  std::fprintf(err_, "directory %" PRId64 ": %s -> %s, %" PRId64 " entries, %" PRId64 " bytes\n",
               directory_, Cp850ToUtf8(area_path_).c_str(), area_name_.c_str(), area_entries_,
               area_bytes_);
}

void CommandProgress::Draw(bool force) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one unforced drawing per 100 ms, however fast entries arrive; a skipped one is marked
  // stale for Tick.
  if (!force && now - drawn_ < std::chrono::milliseconds(100)) {
    stale_ = true;
    return;
  }
  stale_ = false;
  drawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = "directory " + std::to_string(directory_);
  if (directories_ > 0) line += " of " + std::to_string(directories_);
  line += ", " + std::to_string(entries_) + " entries, " + Bytes(bytes_);
  // In the first fifth of a second the rate would be wild, or a division by zero.
  if (elapsed > 0.2) {
    line += ", " + std::to_string(static_cast<long long>(entries_ / elapsed)) + " entries/s";
    // Scales the time spent by directories left over directories begun: 30 seconds at directory 5
    // of 20 gives 30 * 15 / 5 = 90, shown as "1:30 left". The one in progress counts as done, so
    // the last directory shows 0:00. The tests prevent a division by zero and a negative time.
    if (directories_ > 0 && directory_ > 0 && directory_ <= directories_) {
      line += ", " +
              MinutesSeconds(elapsed * static_cast<double>(directories_ - directory_) /
                             static_cast<double>(directory_)) +
              " left";
    }
  }
  std::fprintf(err_, "\r\x1b[K%s", line.c_str());
  // The line has no newline, so a buffered stream would otherwise hold it back.
  std::fflush(err_);
  line_shown_ = true;
}

std::string PlanText(const ImportPlan& plan, const ImportChoices& choices, std::string_view board) {
  const bool walnut = *choices.family == DiscFamily::kWalnutCreek;
  std::string out = "Preview: the " + std::string(walnut ? "Walnut Creek" : "Night Owl 15") +
                    " disc in " + UpperCase(choices.cd_drive) + " onto the board in " +
                    std::string(board) + " (" + std::to_string(plan.areas_before) +
                    " areas now). Nothing was written.\n";
  char row[512];
  // These column widths are repeated in the row format below; change both together.
  std::snprintf(row, sizeof row, "%-8s  %-32s  %-5s  %7s  %7s  %12s  %s\n", "area", "path", "topic",
                "files", "missing", "bytes", "description");
  out += row;
  for (const PlannedArea& a : plan.areas) {
    const std::string path = Cp850ToUtf8(a.area_path);
    // The path is padded by hand because printf counts bytes, and a character outside ASCII takes
    // several in UTF-8. The blanks are reckoned from the code page 850 text, one byte per column:
    // a 10-byte path gets 22. The min keeps the unsigned subtraction from wrapping for a path over
    // 32 bytes.
    std::snprintf(row, sizeof row,
                  "%-8s  %s%*s  %-5s  %7" PRId64 "  %7" PRId64 "  %12" PRId64 "  %s%s\n",
                  a.area_name.c_str(), path.c_str(),
                  static_cast<int>(32 - std::min<std::size_t>(32, a.area_path.size())), "",
                  Letter(a.topic_letter).c_str(), a.files, a.missing, a.bytes,
                  Cp850ToUtf8(a.description).c_str(),
                  a.alternate_listing ? "  [listing from \\NIGHT\\TEXT]" : "");
    out += row;
    // The names go straight into `out`, not through `row`, so their number is not bound by its 512
    // bytes.
    if (!a.missing_files.empty()) {
      std::string names;
      for (const std::string& name : a.missing_files) {
        names += (names.empty() ? "" : ", ") + Cp850ToUtf8(EscapeControlBytes(name));
      }
      out += "          missing on the disc: " + names + "\n";
    }
  }
  out += "Passed over: " + std::to_string(plan.passed_over.size()) + "\n";
  for (const PassedOverDirectory& p : plan.passed_over) {
    out += "  " + Cp850ToUtf8(p.path) + ": " + Cp850ToUtf8(p.reason) + "\n";
  }
  // Gathered apart so that the heading appears only if some area has an existing counterpart. An
  // area may have several, and all their names are listed in its line.
  std::string again;
  for (const PlannedArea& a : plan.areas) {
    if (a.existing.empty()) continue;
    again += "  " + Cp850ToUtf8(a.area_path) + " is already";
    for (const std::string& name : a.existing) again += " " + Cp850ToUtf8(EscapeControlBytes(name));
    again += ", would be " + a.area_name + " too\n";
  }
  if (!again.empty()) {
    out += "Already areas of this board (--skip-existing passes them over):\n" + again;
  }
  out += "Totals: " + std::to_string(plan.areas.size()) + " areas";
  // front() and back() need at least one area; an empty plan prints just "0 areas".
  if (!plan.areas.empty()) {
    out += " (" + plan.areas.front().area_name + " to " + plan.areas.back().area_name + ")";
  }
  out += ", " + std::to_string(plan.files) + " entries, " + std::to_string(plan.missing) +
         " of them missing on the disc, " + std::to_string(plan.bytes) + " bytes\n";
  if (plan.status == 0) {
    out += "The import would be complete (exit status 0).\n";
  } else {
    out += "The import would end with exit status " + std::to_string(plan.status) + ": " +
           Cp850ToUtf8(plan.ending) + "\n";
  }
  return out;
}

void AreaCollector::AreaBegun(const AreaRecord& area) {
  PlannedArea made;
  made.area_name = TrimTrailingBlanks(area.area_name);
  made.area_path = TrimTrailingBlanks(area.area_path);
  made.description = TrimTrailingBlanks(area.area_description);
  made.topic_letter = area.topic_letter;
  // Stored before the event goes on; the entries that follow are booked to the last element, so an
  // area must be announced before its entries.
  areas.push_back(std::move(made));
  next_.AreaBegun(area);
}

void AreaCollector::EntryWritten(const EntryProgress& progress) {
  // An entry that comes before any area is passed on but not counted.
  if (!areas.empty()) {
    PlannedArea& area = areas.back();
    ++area.files;
    area.bytes += progress.file_size;
    // A missing file is still an entry: it counts in `files` and `bytes` as well, so `missing` is
    // a part of `files` and not an addition to it.
    if (progress.file_missing) {
      ++area.missing;
      area.missing_files.emplace_back(TrimBlanks(progress.file_name));
    }
  }
  next_.EntryWritten(progress);
}

void AreaCollector::DirectoryPassedOver(std::string_view whole_path) {
  // The final flag picks the word WritePassedOver puts under "why": false gives "too_long", true
  // gives "existing".
  passed_over.push_back({std::string(whole_path), "path longer than 32 characters", false});
  next_.DirectoryPassedOver(whole_path);
}

void AreaCollector::PassedOverAsExisting(std::string_view path,
                                         const std::vector<std::string>& names,
                                         std::string_view rule) {
  passed_over.push_back({std::string(path), AlreadyOnTheBoard(names, rule), true});
}

// Writes members only, so the caller must have opened the object and must close it. The "error"
// key is present either way, null when there is no error text.
void WriteHead(JsonWriter& json, const DocumentHead& head) {
  json.Key("schema_version").Int(kJsonSchemaVersion);
  json.Key("command").Utf8(head.command);
  json.Key("status").Int(head.status);
  json.Key("status_meaning").Utf8(StatusMeaning(head.status));
  json.Key("error");
  if (head.error.empty()) {
    json.Null();
  } else {
    json.Utf8(head.error);
  }
}

std::string HeadJson(const DocumentHead& head) {
  JsonWriter json;
  json.BeginObject();
  WriteHead(json, head);
  json.EndObject();
  return json.Text();
}

namespace {

// The fields of the run's choices that both documents share.
void WriteChoices(JsonWriter& json, const ImportChoices& choices, TopicChoice topic,
                  bool skip_existing, std::string_view board) {
  json.Key("family").Utf8(Family(choices));
  json.Key("drive").Utf8(UpperCase(choices.cd_drive));
  json.Key("topic");
  // The letter is optional; null tells a reader that the choice holds none, which an empty string
  // would leave unclear.
  if (topic.letter) {
    json.Cp850(Letter(*topic.letter));
  } else {
    json.Null();
  }
  json.Key("new_topic").Bool(topic.added);
  json.Key("skip_existing").Bool(skip_existing);
  json.Key("board").Utf8(board);
}

// An area object; `listing` only for the preview, which knows which listing it reads.
void WriteArea(JsonWriter& json, const PlannedArea& a, bool listing) {
  json.BeginObject();
  json.Key("area").Cp850(a.area_name);
  json.Key("path").Cp850(a.area_path);
  json.Key("description").Cp850(a.description);
  json.Key("topic").Cp850(Letter(a.topic_letter));
  if (listing) json.Key("listing").Utf8(a.alternate_listing ? "alternate" : "files.bbs");
  json.Key("files").Int(a.files);
  json.Key("missing").Int(a.missing);
  // Written even when empty, so a reader finds an array in every area object.
  json.Key("missing_files").BeginArray();
  for (const std::string& name : a.missing_files) json.Cp850(name);
  json.EndArray();
  json.Key("bytes").Int(a.bytes);
  json.Key("existing").BeginArray();
  for (const std::string& name : a.existing) json.Cp850(name);
  json.EndArray();
  json.EndObject();
}

void WritePassedOver(JsonWriter& json, const std::vector<PassedOverDirectory>& passed_over) {
  json.Key("passed_over").BeginArray();
  for (const PassedOverDirectory& p : passed_over) {
    json.BeginObject();
    json.Key("path").Cp850(p.path);
    // One of two fixed words for programs to test; "reason" carries the wording for people.
    json.Key("why").Utf8(p.existing ? "existing" : "too_long");
    json.Key("reason").Cp850(p.reason);
    json.EndObject();
  }
  json.EndArray();
}

// Writes the figures it is given and adds up nothing, so the caller answers for their agreement
// with the lists.
void WriteTotals(JsonWriter& json, std::int64_t areas, std::int64_t files, std::int64_t missing,
                 std::int64_t bytes, std::int64_t passed_over) {
  json.Key("totals").BeginObject();
  json.Key("areas").Int(areas);
  json.Key("files").Int(files);
  json.Key("missing").Int(missing);
  json.Key("bytes").Int(bytes);
  json.Key("passed_over").Int(passed_over);
  json.EndObject();
}

}  // namespace

std::string PlanJson(const ImportPlan& plan, const ImportChoices& choices, TopicChoice topic,
                     bool skip_existing, std::string_view board) {
  JsonWriter json;
  json.BeginObject();
  // The error is left empty and so becomes null even when the plan's status is not 0; the
  // explanation of such a status goes under "ending".
  WriteHead(json, {"preview", plan.status, {}});
  WriteChoices(json, choices, topic, skip_existing, board);
  json.Key("areas_before").Int(plan.areas_before);
  json.Key("areas").BeginArray();
  for (const PlannedArea& a : plan.areas) WriteArea(json, a, true);
  json.EndArray();
  WritePassedOver(json, plan.passed_over);
  WriteTotals(json, static_cast<std::int64_t>(plan.areas.size()), plan.files, plan.missing,
              plan.bytes, static_cast<std::int64_t>(plan.passed_over.size()));
  json.Key("ending");
  if (plan.status == 0) {
    json.Null();
  } else {
    json.Cp850(plan.ending);
  }
  json.EndObject();
  return json.Text();
}

std::string ImportJson(const DocumentHead& head, const ImportChoices& choices, TopicChoice topic,
                       std::string_view board, std::int64_t areas_before, const AreaCollector& made,
                       const ImportSummary& summary) {
  JsonWriter json;
  json.BeginObject();
  WriteHead(json, head);
  WriteChoices(json, choices, topic, summary.skip_existing, board);
  json.Key("areas_before").Int(areas_before);
  json.Key("areas").BeginArray();
  for (const PlannedArea& a : made.areas) WriteArea(json, a, false);
  json.EndArray();
  WritePassedOver(json, made.passed_over);
  // Two sources meet here: the area and passed-over counts come from the collector, the entry,
  // missing and byte totals from the summary. Both must describe the same run.
  WriteTotals(json, static_cast<std::int64_t>(made.areas.size()), summary.entries, summary.missing,
              summary.bytes, static_cast<std::int64_t>(made.passed_over.size()));
  json.Key("log").Utf8(summary.log_path);
  // This flag and the error below are derived from the same string, so they cannot contradict each
  // other.
  json.Key("journal_completed").Bool(summary.journal_failure.empty());
  json.Key("journal_error");
  if (summary.journal_failure.empty()) {
    json.Null();
  } else {
    json.Cp850(summary.journal_failure);
  }
  json.Key("other_appends").BeginArray();
  for (const ImportSummary::OtherAppends& o : summary.other_appends) {
    json.BeginObject();
    json.Key("file").Cp850(o.file);
    json.Key("records").Int(o.records);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace tvr
