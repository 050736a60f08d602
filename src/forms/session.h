// The state of one run: the record buffers, counters, open files and forms that start-up,
// the forms and the import engines share. Start-up owns the one Session of a run; every
// test builds its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/dos/file_system.h"
#include "platform/ui/form.h"
#include "records/types.h"

namespace tvr {

// Bare names of the board files in the current directory.
inline constexpr std::string_view kSysPathsFile = "syspaths.cfg";
inline constexpr std::string_view kTopicFile = "dbgroup.cfg";
inline constexpr std::string_view kAreaFile = "database.cfg";
inline constexpr std::string_view kLogFile = "tvrcdup.log";

struct Session {
  // The three services must outlive the session.
  Session(FileSystem& fs, Clock& clock, ui::Application& app) : fs(fs), clock(clock), app(app) {}

  FileSystem& fs;
  Clock& clock;
  ui::Application& app;

  // Record buffers.
  SystemPaths system_paths;  // filled once by start-up
  TopicRecord topic_buffer;  // every read of dbgroup.cfg and its one append
  AreaRecord current_area;   // CurrentArea
  FileEntryRecord entry;     // the entry being built

  // Counters and values.
  std::int16_t area_count = 0;              // AreaCount
  std::int16_t topic_count = 0;             // TopicCount
  std::string cd_drive;                     // CdDrive, "d:"
  std::int64_t next_area_number = 0;        // NextAreaNumber
  std::int32_t entry_sequence_counter = 1;  // EntrySequenceCounter
  std::int64_t files_uploaded = 0;          // FilesUploaded (does not wrap)
  std::int64_t bytes_uploaded = 0;          // BytesUploaded (does not wrap)
  bool duplicate_pending = false;           // DuplicatePending

  // How the import error policy retries a failed step: it is started at most
  // `step_attempts` times in a row, `retry_pause` apart (tests set the pause to 0).
  std::chrono::milliseconds retry_pause{200};
  int step_attempts = 3;

  // Board files and the log, opened by the upload form's load handler.
  RecordFile database_file;
  RecordFile dbgroup_file;
  RecordFile syspaths_file;
  TextOutput log;

  // Files of the import.
  TextInput index_file;             // IndexFile
  TextInput listing_file;           // ListingFile
  ByteStream area_data_file;        // AreaDataFile
  std::string listing_line;         // ListingLine
  std::string listing_description;  // ListingDescription

  // The forms of the run, created by start-up.
  ui::Form* start = nullptr;     // Start, the upload form
  ui::Form* prestart = nullptr;  // Prestart, the CD-ROM choice dialog
  ui::Form* alt = nullptr;       // Alt, the new-topic dialog
  ui::Form* dupe = nullptr;      // Dupe, the duplicate-topic warning

  // What the upload form's Continue runs; start-up sets it to the import engines' handler.
  std::function<void()> on_continue;

  // Closes every file of the run (ending the program closes them all).
  void CloseAll() {
    index_file.Close();
    listing_file.Close();
    area_data_file.Close();
    database_file.Close();
    dbgroup_file.Close();
    syspaths_file.Close();
    log.Close();
  }
};

}  // namespace tvr
