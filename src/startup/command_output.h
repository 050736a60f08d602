// What the commands print: the import's progress on stderr and the preview's plan.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "import/observer.h"
#include "import/plan.h"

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

// The plan as a table for people, UTF-8. `topic` for the heading, "" when none was chosen.
std::string PlanText(const ImportPlan& plan, const ImportChoices& choices, std::string_view board);
// The plan as one JSON object, UTF-8, ended by a line feed.
std::string PlanJson(const ImportPlan& plan, const ImportChoices& choices, bool topic_chosen);

}  // namespace tvr
