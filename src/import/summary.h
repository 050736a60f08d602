// What one import did, as the summary after the run tells it: collected from the engine's
// reports by an observer that passes them on to the front end's own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_state.h"
#include "import/observer.h"

namespace tvr {

class FileSystem;

// The board's areas by AreaPath (trailing blanks removed): their AreaNames in record order.
using ExistingAreas = std::map<std::string, std::vector<std::string>>;

// Reads the whole records of database.cfg in the current directory; no file, no areas.
// Never creates the file. Failures throw DosError.
ExistingAreas ReadExistingAreas(FileSystem& fs);

struct ImportSummary {
  // A directory of the disc that already was an area of the board.
  struct Existing {
    std::string path;                // AreaPath, trailing blanks removed
    std::vector<std::string> areas;  // the board's areas of that path before the run
    std::string new_area;            // the area made of it now; empty when passed over
    std::string rule;                // why it was passed over as on the board already
  };

  int status = 0;
  std::int64_t areas = 0;
  std::string first_area, last_area;  // AreaNames, empty when no area was made
  std::int64_t entries = 0, bytes = 0;
  std::int64_t missing = 0;  // entries of files the disc lacks (size 0)
  // Paths too long for an area: how many, and the first kListedPassedOver of them, each
  // as a message quotes it (ShortenedForMessage), so that no index can make the summary
  // large.
  static constexpr std::size_t kListedPassedOver = 100;
  std::int64_t passed_over_count = 0;
  std::vector<std::string> passed_over;
  std::int64_t lines_cut = 0;  // index and listing lines cut at TextInput::kMaxLineLength
  std::vector<Existing> existing;
  // Board files another program appended to while the run went on, with the whole records
  // it appended (kept; the run's went after them), in the order first met.
  struct OtherAppends {
    std::string file;  // a DOS path
    std::int64_t records = 0;
  };
  std::vector<OtherAppends> other_appends;
  bool skip_existing = false;        // existing directories were passed over, not imported again
  bool no_family = false;            // no disc family was chosen: nothing was imported
  std::string log_path;              // the upload log's host path
  std::string journal_failure;       // why the journal could not be completed; empty when it was
  std::vector<std::string> notices;  // lines on runs before this one (one cut off, kept)
};

// Records what the engine reports and passes every report on to `next`.
class RunRecorder final : public ImportObserver {
 public:
  // With `skip_existing` a directory whose path is in `existing` is passed over.
  // "*next" and "*existing" must outlive the recorder.
  RunRecorder(ImportObserver& next, const ExistingAreas& existing, bool skip_existing);

  void AreaBegun(const AreaRecord& area) override;
  void EntryWritten(const EntryProgress& progress) override;
  void DirectoryPassedOver(std::string_view whole_path) override;
  void LineCut() override;
  void OtherProgramAppended(std::string_view file, std::int64_t records) override;
  void Message(std::string_view line) override;
  bool AreaWanted(const AreaRecord& area) override;

  ImportSummary& summary() { return summary_; }

  // Told of each directory passed over because it already is an area.
  std::function<void(const ImportSummary::Existing&)> on_existing_passed_over;
  // With skip_existing: why a directory is on the board already ("" when it is not, see
  // ImportedDirectories::Match). Unset, a directory whose path is an area's is.
  std::function<std::string(const AreaRecord&)> already_imported;

 private:
  ImportObserver& next_;
  const ExistingAreas& existing_;
  ImportSummary summary_;
};

// What an exit status of a run means, in a few words.
std::string_view StatusMeaning(int status);

// The summary's lines, UTF-8, each ended by a line feed.
std::string FormatSummary(const ImportSummary& summary);

}  // namespace tvr
