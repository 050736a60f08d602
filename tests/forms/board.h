// A board directory of its own for each test, with the run's services over it: an in-memory
// screen, the file system, a fixed clock, the application and the session.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "forms/session.h"
#include "platform/clock.h"
#include "platform/dos/file_system.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "support/scratch_dir.h"

namespace tvr::testing {

inline std::string MakeTempDir() { return test_support::MakeScratchDir("tvr-forms-").string(); }

// A drive table with C: on `dir`.
inline DriveTable DriveC(const std::string& dir) {
  DriveTable table;
  table.Map('C', dir);
  return table;
}

// A topic record written by hand: Kind, Letter, the description blank-padded to 50, and a
// Tail of 76 copies of `tail`.
inline std::string TopicBytes(char kind, char letter, std::string_view description, char tail) {
  std::string bytes;
  bytes += kind;
  bytes += letter;
  bytes += description;
  bytes.resize(52, ' ');
  bytes.append(76, tail);
  return bytes;
}

// A system-paths record whose DataFileDir is `data_file_dir` (blank-padded to 40) and whose
// other bytes are all `fill`.
inline std::string SysPathsBytes(std::string_view data_file_dir, char fill = '\0') {
  std::string bytes(360, fill);
  std::string field(data_file_dir);
  field.resize(40, ' ');
  bytes.replace(280, 40, field);
  return bytes;
}

// A board directory: syspaths.cfg naming C:\DATA as the data-file directory, and DATA.
// The other board files are left to the test (the upload form's load creates them).
class Board {
 public:
  explicit Board(int cols = 80, int rows = 25) : Board(MakeTempDir(), cols, rows) {
    std::filesystem::create_directory(PathOf("DATA"));
    Write("syspaths.cfg", SysPathsBytes("C:\\DATA"));
  }
  ~Board() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& dir() const { return dir_; }
  std::string PathOf(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string Read(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool Exists(std::string_view name) const { return std::filesystem::exists(PathOf(name)); }

 private:
  Board(std::string dir, int cols, int rows)
      : dir_(std::move(dir)),
        screen(cols, rows),
        fs(DriveC(dir_), dir_),
        clock(CalendarDate{1996, 3, 7, 4}, TimeOfDay{14, 5, 9, 0}),
        app(screen),
        state(fs, clock),
        session(state, app) {}

  std::string dir_;

 public:
  ui::MemoryScreen screen;
  FileSystem fs;
  ManualClock clock;
  ui::Application app;
  ImportState state;
  Session session;
};

}  // namespace tvr::testing
