// What the commands print: the import's progress on stderr and the preview's plan.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "import/observer.h"
#include "import/plan.h"
#include "import/summary.h"
#include "startup/json_writer.h"

namespace tvr {

// The import's progress: on a terminal one line that updates in place (directory n of N,
// entries, bytes, rate, time left), otherwise a line a directory when it is done. The import
// reports on its own thread while another calls Tick: every call takes the one lock.
class CommandProgress final : public ImportObserver {
 public:
  // `directories`: the directory lines of the disc's index (0 when unknown).
  // "*err" must stay open while the progress is in use.
  CommandProgress(std::FILE* err, bool terminal, std::int64_t directories);

  void AreaBegun(const AreaRecord& area) override;
  void EntryWritten(const EntryProgress& progress) override;
  void DirectoryPassedOver(std::string_view whole_path) override;
  void Message(std::string_view line) override;

  // A directory passed over because it already is an area.
  void PassedOverAsExisting(std::string_view path);
  // On a terminal: draws what was reported since the line was last drawn, so that the line is
  // true while the import waits (on a read of the disc, say).
  void Tick();
  // After the run: the last directory's line, and the updating line ended.
  void Finish();

 private:
  void PassedOver(std::string_view path, std::string_view why);
  void EndArea();
  void Draw(bool force);

  std::mutex mutex_;  // held by every public call
  std::FILE* err_;
  bool terminal_;
  std::int64_t directories_;
  std::int64_t directory_ = 0;  // directories begun or passed over
  std::string area_name_, area_path_;
  std::int64_t area_entries_ = 0, area_bytes_ = 0;
  bool in_area_ = false;
  std::int64_t entries_ = 0, bytes_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  bool line_shown_ = false;
  bool stale_ = false;  // something was reported that the line does not show yet
};

// What the import made, area by area, in the preview's terms, for the import's JSON
// document: every report is passed on to `next`. "*next" must outlive the collector.
class AreaCollector final : public ImportObserver {
 public:
  explicit AreaCollector(ImportObserver& next) : next_(next) {}

  void AreaBegun(const AreaRecord& area) override;
  void EntryWritten(const EntryProgress& progress) override;
  void DirectoryPassedOver(std::string_view whole_path) override;
  void OtherProgramAppended(std::string_view file, std::int64_t records) override {
    next_.OtherProgramAppended(file, records);
  }
  void Message(std::string_view line) override { next_.Message(line); }
  bool AreaWanted(const AreaRecord& area) override { return next_.AreaWanted(area); }

  // A directory passed over because it already is the board's areas `names`.
  void PassedOverAsExisting(std::string_view path, const std::vector<std::string>& names,
                            std::string_view rule);

  // `existing` for the board's areas of each area's path.
  std::vector<PlannedArea> areas;
  std::vector<PassedOverDirectory> passed_over;

 private:
  ImportObserver& next_;
};

// The plan as a table for people, UTF-8: the missing files by name under their area.
std::string PlanText(const ImportPlan& plan, const ImportChoices& choices, std::string_view board);

// What a command's JSON document says of the run besides its own fields.
struct DocumentHead {
  std::string_view command;  // "import", "preview"
  int status = 0;
  std::string error;  // the first line said on stderr; empty when none
};

// The fields every document opens with: schema_version, command, status, status_meaning
// and error. `json` must be inside its top object.
void WriteHead(JsonWriter& json, const DocumentHead& head);

// A document of the head alone, for a command that ended before its work began.
std::string HeadJson(const DocumentHead& head);

// What the areas were filed under: the topic's letter (nullopt when none was chosen) and
// whether --new-topic adds it.
struct TopicChoice {
  std::optional<std::uint8_t> letter;
  bool added = false;
};

// The preview's document, UTF-8, ended by a line feed.
std::string PlanJson(const ImportPlan& plan, const ImportChoices& choices, TopicChoice topic,
                     bool skip_existing, std::string_view board);

// The import's document: `areas` and `passed_over` as the collector gathered them.
std::string ImportJson(const DocumentHead& head, const ImportChoices& choices, TopicChoice topic,
                       std::string_view board, std::int64_t areas_before, const AreaCollector& made,
                       const ImportSummary& summary);

}  // namespace tvr
