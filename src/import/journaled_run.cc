// One journaled import, recorded in the history.
#include "import/journaled_run.h"

#include <algorithm>
#include <new>

#include "import/engine.h"
#include "import/history.h"
#include "import/imported_directories.h"
#include "import/journal.h"
#include "import/summary.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Passes every report on, counted as the summary counts them (a RunRecorder), and keeps the
// digest of each area's listing once the area is whole.
class HistoryTally final : public ImportObserver {
 public:
  HistoryTally(ImportObserver& next, HistoryRecord& record)
      : counts_(next, no_areas_, false), record_(record) {}

  void AreaBegun(const AreaRecord& area) override {
    // The area before this one is whole; this one is once the next begins, or the run ends
    // complete.
    Finish();
    filling_name_.assign(TrimTrailingBlanks(area.area_name));
    counts_.AreaBegun(area);
  }
  void ListingRead(std::uint64_t digest) override {
    filling_ = std::make_pair(filling_name_, digest);
  }
  void EntryWritten(const EntryProgress& progress) override { counts_.EntryWritten(progress); }
  void DirectoryPassedOver(std::string_view whole_path) override {
    counts_.DirectoryPassedOver(whole_path);
  }
  void OtherProgramAppended(std::string_view file, std::int64_t records) override {
    counts_.OtherProgramAppended(file, records);
  }
  void Message(std::string_view line) override { counts_.Message(line); }
  bool AreaWanted(const AreaRecord& area) override { return counts_.AreaWanted(area); }

  // Takes the last area's listing as whole (the run ended complete).
  void Finish() {
    if (filling_) record_.listings.push_back(*filling_);
    filling_.reset();
  }
  // Puts the run's counts into the record.
  void Count() {
    const ImportSummary& summary = counts_.summary();
    record_.areas = summary.areas;
    record_.first_area = summary.first_area;
    record_.last_area = summary.last_area;
    record_.entries = summary.entries;
    record_.bytes = summary.bytes;
    record_.missing = summary.missing;
  }

 private:
  const ExistingAreas no_areas_;  // the tally passes nothing over
  RunRecorder counts_;
  HistoryRecord& record_;
  std::string filling_name_;                                      // the area being filled
  std::optional<std::pair<std::string, std::uint64_t>> filling_;  // its name and digest
};

std::string FamilyName(const std::optional<DiscFamily>& family) {
  if (!family) return "none";
  return *family == DiscFamily::kWalnutCreek ? "walnut" : "nightowl";
}

// Appends `record`, saying in `failure` when it cannot be.
void Record(FileSystem& fs, const HistoryRecord& record, std::string& failure) {
  try {
    AppendHistory(fs, record);
  } catch (const DosError& error) {
    failure = error.Describe();
  }
}

}  // namespace

std::optional<std::int64_t> RecoverCutOffRun(FileSystem& fs) {
  SettleJournals(fs);
  Journal journal;
  if (ReadJournal(fs, journal) != JournalRead::kRead || journal.state == JournalState::kUndoing) {
    return 0;
  }
  const bool open = journal.state == JournalState::kOpen;
  if (open && !journal.recoverable) return std::nullopt;
  if (!open && journal.run == 0) return 0;  // from before the history was kept
  if (open) {
    CompleteFromDisk(fs, journal);
    journal.cut_off = true;
    SyncJournalled(fs, journal);
    WriteJournal(fs, journal);
  }
  const std::vector<HistoryRecord> history = ReadHistory(fs);
  HistoryRecord record;
  record.run = journal.run > 0 ? journal.run : NextRunNumber(history);
  record.kind = "import";
  record.started = journal.begun;
  record.outcome = open ? "cut-off" : "unrecorded";
  record.status = 1;
  record.changed = Changed(journal);
  record.family = "unknown";
  record.report = open ? "the run was cut off before it ended; its journal was completed from "
                         "the disk"
                       : "the run was cut off after its journal was completed, before it was "
                         "recorded";
  // What the cut-off run made, from its journal: the data files it created or filled.
  for (const JournalFile& file : journal.files) {
    if (&file == &journal.files.front() || file.dos_path == kTopicFile) continue;
    const std::size_t slash = file.dos_path.find_last_of('\\');
    const std::string name = file.dos_path.substr(slash + 1, 8);
    if (record.areas++ == 0) record.first_area = name;
    record.last_area = name;
    record.bytes += file.length_after;
  }
  const bool recorded = std::any_of(history.begin(), history.end(), [&](const HistoryRecord& r) {
    return r.kind == "import" && r.run == record.run;
  });
  if (recorded) return 0;
  AppendHistory(fs, record);
  return open ? record.run : 0;
}

JournaledResult RunJournaledImport(ImportState& state, const JournaledRequest& request,
                                   ImportObserver& observer) {
  FileSystem& fs = state.fs;
  JournaledResult result;
  HistoryRecord record;
  record.kind = "import";
  record.started = StampNow(state.clock);
  record.family = FamilyName(request.choices.family);
  record.drive = MappingOf(fs, request.choices.cd_drive);
  record.topic = std::string(1, static_cast<char>(request.choices.topic_letter));
  const auto refuse = [&](std::string report) {
    result.refused = true;
    result.outcome = ImportOutcome{1, std::move(report)};
    return result;
  };
  // Before the board changes: it must take the import, an unfinished undo must be finished
  // first, and a run that was cut off is completed from the disk so that it stays undoable.
  std::vector<HistoryRecord> history;
  std::int64_t newest_journal = 0;
  try {
    const std::int64_t areas =
        RecordCount(state.database_file.IsOpen() ? state.database_file.Length()
                                                 : fs.MeasureLength(kAreaFile).value_or(0),
                    static_cast<std::int64_t>(AreaRecord::kSize));
    if (std::string refusal = BoardCountRefusal(kAreaFile, areas); !refusal.empty()) {
      return refuse(std::move(refusal));
    }
    state.area_count = static_cast<std::int16_t>(areas);
    if (UndoUnfinished(fs)) return refuse(std::string(kUnfinishedUndo));
    // A run cut off under other drive mappings is completed only under its own.
    if (Journal before;
        ReadJournal(fs, before) == JournalRead::kRead && before.state == JournalState::kOpen) {
      if (std::string differs = MappingDiffers(fs, before); !differs.empty()) {
        return refuse("run " + std::to_string(before.run) + " was cut off, and " + differs);
      }
    }
    const std::optional<std::int64_t> recovered = RecoverCutOffRun(fs);
    if (recovered && *recovered > 0) {
      result.notices.push_back("run " + std::to_string(*recovered) +
                               " was cut off before it ended; what it wrote is kept, and "
                               "`tvrcdup undo " +
                               std::to_string(*recovered) + "` takes it back");
    }
    history = ReadHistory(fs);
    const JournalStack stack = ReadJournalStack(fs);
    for (const Journal& journal : stack.journals) {
      newest_journal = std::max(newest_journal, journal.run);
    }
  } catch (const DosError& error) {
    return refuse(error.Describe() + ": nothing was imported");
  }
  record.run = NextRunNumber(history, newest_journal);
  result.run = record.run;

  ImportJournal journal;
  try {
    journal.Begin(state, request.topic_append.has_value(),
                  CountIndex(fs, request.choices, state.stop_signal).lines, record.run,
                  record.started);
  } catch (const DosError& error) {
    result.refused = true;
    result.outcome = ImportOutcome{
        1, "the journal could not be written (" + error.Describe() + "): nothing was imported"};
    record.ended = StampNow(state.clock);
    record.outcome = "refused";
    record.status = 1;
    record.report = result.outcome.report;
    Record(fs, record, result.history_failure);
    return result;
  }
  // The board files as the upload form opens them: the topic first, then the import's own.
  std::string opening_failure;
  try {
    if (request.topic_append) {
      RecordFile topics = fs.OpenRecordFile(kTopicFile, TopicRecord::kSize, Access::kReadWrite,
                                            Sharing::kCompatibility);
      topics.WriteRecord(NextTopicRecord(topics.Length()), request.topic_append->Encode());
      topics.Close();
    }
    if (!state.database_file.IsOpen()) OpenImportFiles(state);
  } catch (const DosError& error) {
    opening_failure = error.Describe();
    try {
      state.CloseAll();
    } catch (const DosError&) {
    }
  }
  HistoryTally tally(observer, record);
  result.outcome = ImportOutcome{1, opening_failure};
  if (opening_failure.empty()) {
    result.outcome =
        request.runner ? request.runner(tally) : RunImport(state, request.choices, tally);
  }
  try {
    journal.Complete(state);
  } catch (const DosError& error) {
    result.journal_failure = error.Describe();
  } catch (const std::bad_alloc&) {
    result.journal_failure = DosError(dos_code::kOutOfMemory).Describe();
  }
  if (result.outcome.status == 0) tally.Finish();
  tally.Count();
  record.ended = StampNow(state.clock);
  record.status = result.outcome.status;
  record.outcome = HistoryOutcome(record.status, false);
  record.changed = Changed(journal.journal());
  record.report = Cp850ToUtf8(result.outcome.report);
  Record(fs, record, result.history_failure);
  return result;
}

}  // namespace tvr
