// One run of an import.
#include "import/engine.h"

#include <new>
#include <string>

#include "import/error_policy.h"
#include "import/listing.h"
#include "import/night_owl.h"
#include "import/taken_area_numbers.h"
#include "import/upload_log.h"
#include "import/walnut_creek.h"
#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "platform/stop_signals.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Before anything is written: the board must be able to take new areas, and their data
// files must have a directory to go to. The names of its areas are read once, here: a
// number one of them holds is never taken again, even when its data file is empty.
void CheckBoard(ImportState& state) {
  const std::int64_t areas =
      RecordCount(state.database_file.Length(), static_cast<std::int64_t>(AreaRecord::kSize));
  const std::string failure = BoardCheckFailure(state.fs, state.system_paths, areas);
  if (!failure.empty()) EndRun(state, 1, failure);
  // Without the names no number is known to be free: a failure ends the run, before any
  // area is made.
  try {
    state.taken_area_numbers = ReadTakenAreaNumbers(state.database_file, areas);
  } catch (const DosError& error) {
    EndRun(state, 1, "the area names of database.cfg cannot be read: " + error.Describe());
  }
}

void ImportFamily(const Steps& run, const ImportChoices& choices) {
  ImportState& state = run.state();
  // The disc is only read: a board that lies on it is refused before anything is opened.
  const std::string on_disc = DiscDriveFailure(state.fs, state.system_paths, state.cd_drive);
  if (!on_disc.empty()) EndRun(state, kBoardUnusable, on_disc);
  const std::string_view index =
      *choices.family == DiscFamily::kWalnutCreek ? kWalnutCreekIndex : kNightOwlIndex;
  if (!run([&] {
        state.index_file = state.fs.OpenTextInput(state.cd_drive + std::string(index));
      })) {
    return;
  }
  CheckBoard(state);
  run([&] {
    if (*choices.family == DiscFamily::kWalnutCreek) {
      ImportWalnutCreek(state, choices.topic_letter);
    } else {
      ImportNightOwl(state, choices.topic_letter);
    }
  });
}

// The steps of a run under the Continue policy; EndRun leaves them as ImportEnded.
void RunSteps(ImportState& state, const ImportChoices& choices) {
  Steps run(state, Policy::kContinue);
  run([&] { state.cd_drive = choices.cd_drive; });
  if (choices.family) ImportFamily(run, choices);
  run([&] { LogTotals(state); });
  // Closing a file that was never opened is no error.
  run([&] { state.CloseAll(); });
}

}  // namespace

IndexCount CountIndex(FileSystem& fs, const ImportChoices& choices, const std::atomic<int>& stop) {
  if (!choices.family) return {};
  const bool walnut = *choices.family == DiscFamily::kWalnutCreek;
  IndexCount count;
  // An index that waits (a pipe, a drive that does not answer) must not hold a stop: the
  // count is then unknown, and the import that follows meets the stop itself.
  const StopWaker waker(stop);
  try {
    TextInput index = fs.OpenTextInput(choices.cd_drive +
                                       std::string(walnut ? kWalnutCreekIndex : kNightOwlIndex));
    for (bool heading = !walnut; !index.AtEnd(); heading = false) {
      const std::string line = index.ReadLine();
      ++count.lines;
      if (walnut ? !line.empty() : !heading && NamesNightOwlDirectory(line)) {
        ++count.directories;
      }
    }
  } catch (const DosError&) {
    return {};
  } catch (const CallStopped&) {
    return {};
  }
  return count;
}

std::string NoRoomForAnArea(std::int64_t areas) {
  return "database.cfg holds " + std::to_string(areas) + " areas, as many as it can describe";
}

std::string BoardCountRefusal(std::string_view file, std::int64_t records) {
  const bool areas = file == kAreaFile;
  // A new area is record AreaCount + 1, so database.cfg must leave room for one more.
  if (areas ? RoomForAnArea(records) : records <= kMostTopics) return {};
  return std::string(file) + " holds " + std::to_string(records) + " records, " +
         (areas ? "and a board has at most " + std::to_string(kMostRecords) +
                      " areas, so no new one fits"
                : "more topics than a board counts (" + std::to_string(kMostRecords) + ")") +
         ": nothing was changed";
}

// database.cfg counts its areas in 16 bits, and no record already there may be written
// over.
std::string BoardCheckFailure(FileSystem& fs, const SystemPaths& paths, std::int64_t areas) {
  if (!RoomForAnArea(areas)) {
    return "database.cfg holds " + std::to_string(areas) + " areas; it can count at most " +
           std::to_string(kMostRecords);
  }
  try {
    fs.RequireWritableDirectory(TrimTrailingBlanks(paths.data_file_dir));
  } catch (const DosError& error) {
    return "the data-file directory cannot hold data files: " + error.Describe();
  }
  return {};
}

std::string DiscDriveFailure(FileSystem& fs, const SystemPaths& paths, std::string_view cd_drive) {
  const char letter = cd_drive.empty() ? '\0' : cd_drive.front();
  const std::string_view data_dir = TrimTrailingBlanks(paths.data_file_dir);
  try {
    if (fs.LiesOnDisc(".", letter)) {
      return "the board's directory lies on the disc in " + std::string(cd_drive) +
             ", which is never written: nothing was imported";
    }
    if (fs.LiesOnDisc(data_dir, letter)) {
      return "the data-file directory " + ShortenedForMessage(data_dir) + " lies on the disc in " +
             std::string(cd_drive) + ", which is never written: nothing was imported";
    }
  } catch (const DosError&) {
    // A directory that cannot be resolved is the board check's to report.
  }
  return {};
}

void OpenImportFiles(ImportState& state) {
  state.database_file = state.fs.OpenRecordFile(kAreaFile, AreaRecord::kSize, Access::kReadWrite,
                                                Sharing::kCompatibility);
  state.log = state.fs.OpenTextOutput(kLogFile);
}

ImportOutcome RunImport(ImportState& state, const ImportChoices& choices,
                        ImportObserver& observer) {
  struct Observing {
    ImportState& state;
    ~Observing() { state.observer = nullptr; }
  } observing{state};
  state.observer = &observer;
  state.skipped_steps = 0;
  state.first_skipped.clear();
  state.other_areas = 0;
  // A stop asked for breaks off a call that waits on the disc, whatever it waits for.
  const StopWaker waker(state.stop_signal);
  try {
    RunSteps(state, choices);
    if (!choices.family) return ImportOutcome{1, std::string(kNoFamilyChosen)};
    if (state.skipped_steps == 0) return ImportOutcome{};
    return ImportOutcome{kWentOnPastSkips, "went on past " + std::to_string(state.skipped_steps) +
                                               " skipped step" +
                                               (state.skipped_steps == 1 ? "" : "s") +
                                               "; the first: " + state.first_skipped};
  } catch (const ImportEnded& ended) {
    return ended.outcome;
  } catch (const CallStopped&) {
    // Only a read or an open for reading is broken off, never a write: what was written is
    // whole, and the run ends as a stop between two records does.
    try {
      StopIfAsked(state);
    } catch (const ImportEnded& ended) {
      return ended.outcome;
    }
    return ImportOutcome{1, "a call was broken off without a stop"};
  } catch (const PassedToCaller& passed) {
    return ImportOutcome{1, passed.error.Describe()};
  } catch (const DosError& error) {
    return ImportOutcome{1, error.Describe()};
  } catch (const std::bad_alloc&) {
    return ImportOutcome{1, DosError(dos_code::kOutOfMemory).Describe()};
  }
}

}  // namespace tvr
