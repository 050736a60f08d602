// What the forms of one run share: the import's state they lend to the engine, the topics
// file and its buffer, and the four forms. Start-up owns the one Session of a run; every
// test builds its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/import_state.h"
#include "import/summary.h"
#include "platform/dos/file_system.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "records/types.h"

namespace tvr {

struct Session {
  // `state` and `app` must outlive the session.
  Session(ImportState& state, ui::Application& app) : state(state), fs(state.fs), app(app) {}

  ImportState& state;
  FileSystem& fs;
  ui::Application& app;

  TopicRecord topic_buffer;        // every read of dbgroup.cfg and its one append
  std::int16_t topic_count = 0;    // TopicCount
  bool duplicate_pending = false;  // DuplicatePending

  // The board files the forms keep open for the run, opened by the upload form's load
  // handler with the import's database.cfg when they are there; one that is missing is
  // created under the board's hold (BeginUnderHold).
  RecordFile dbgroup_file;
  RecordFile syspaths_file;
  // Whether the run still owes the board its new upload log: set once the upload form's load
  // has opened the board files. The log is emptied only under the board's hold, by Continue
  // or by the end of a run that never got there (CloseAll); a Continue that found the board
  // held by another run owes nothing, since that run's log is the one there.
  bool log_due = false;

  // The forms of the run, created by start-up.
  ui::Form* start = nullptr;     // Start, the upload form
  ui::Form* prestart = nullptr;  // Prestart, the CD-ROM choice dialog
  ui::Form* alt = nullptr;       // Alt, the new-topic dialog
  ui::Form* dupe = nullptr;      // Dupe, the duplicate-topic warning

  // Whether Continue was pressed: a run that ends without a summary then says that the
  // import could not begin, not that it was never asked for.
  bool continued = false;
  // What the import run by Continue did, for the summary after the program; none before.
  std::optional<ImportSummary> summary;
  // The lines the import printed on the upload form for the operator (the out-of-memory
  // line): the end of the program says them again on stderr, where they stay readable once
  // the screen is restored.
  std::vector<std::string> lines_said;

  // The topic the new-topic dialog added, as the topic list shows it, and its record number
  // in dbgroup.cfg: the words after the forms name it however the run ends.
  struct AddedTopic {
    std::string item;
    std::int64_t record = 0;
  };
  std::optional<AddedTopic> topic_added;

  // What the upload form's Continue runs; start-up sets it to ContinueUpload.
  std::function<void()> on_continue;

  // Ends the run's files: a log still due is begun first, under the board's hold (and left
  // alone while another run holds the board), as each run starts a new log; then every file
  // is closed, each even when one before it fails (ending the program closes them all). The
  // first failure is thrown.
  void CloseAll();
};

// What the upload form's load leaves to the board's hold, done once the board is held: the
// board files that the load found missing are created empty, as its opens would have made
// them, and the upload log is begun (emptied). Failures throw DosError.
// REQUIRES: the caller holds the board (FileSystem::HoldCurrentDirectory).
void BeginUnderHold(Session& session);

// dbgroup.cfg as the upload form's load opens it, created when the load found none.
// REQUIRES: the caller holds the board.
void OpenTopicsUnderHold(Session& session);

}  // namespace tvr
