// The preview of an import: what the engine would do with the board and disc as they are,
// worked out by reading alone. Nothing is created, written or emptied, not even the log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/observer.h"
#include "import/summary.h"
#include "platform/dos/file_system.h"
#include "records/types.h"

namespace tvr {

struct PlannedArea {
  std::string area_name;    // "CD000012"
  std::string area_path;    // AreaPath, trailing blanks removed
  std::string description;  // AreaDescription, trailing blanks removed
  std::uint8_t topic_letter = ' ';
  bool alternate_listing = false;          // Night Owl: the entries come from \night\text\dirN
  std::int64_t files = 0;                  // entries it would get
  std::int64_t missing = 0;                // of them, files the disc lacks (size 0)
  std::vector<std::string> missing_files;  // their names, as the listing gives them
  std::int64_t bytes = 0;
  std::vector<std::string> existing;  // the board's areas of the same path
};

struct PassedOverDirectory {
  std::string path;       // the whole path
  std::string reason;     // why, in a few words
  bool existing = false;  // passed over as already an area (--skip-existing), not too long
};

struct ImportPlan {
  std::int64_t areas_before = 0;  // AreaCount
  std::vector<PlannedArea> areas;
  std::vector<PassedOverDirectory> passed_over;
  std::int64_t files = 0, missing = 0, bytes = 0;
  // The status the import would end with (see ImportOutcome) and, unless 0, the reason: the
  // failure it would meet, or the step it would skip. A failure that the import retries is
  // taken to fail every time.
  int status = 0;
  std::string ending;
};

// Why a directory is passed over as on the board already: the board's areas of its path
// (none when only its listing matched) and the rule that matched.
std::string AlreadyOnTheBoard(const std::vector<std::string>& names, std::string_view rule);

// Plans the import of `choices` onto the board in the current directory, whose system paths
// are `paths`; with `skip_existing`, directories that are on the board already are passed
// over: by `already_imported` when given (why the directory is, "" when it is not; see
// ImportedDirectories::Match), else those whose path is in `existing`.
// REQUIRES: choices.family is set. Failures of reading the board itself throw DosError.
ImportPlan PlanImport(FileSystem& fs, const SystemPaths& paths, const ImportChoices& choices,
                      const ExistingAreas& existing, bool skip_existing,
                      std::function<std::string(const AreaRecord&)> already_imported = {});

}  // namespace tvr
