// A copy of the sample board and discs in a temporary directory, the commands run over it
// with their output caught, the forms driven over another copy, and pictures of every file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/session.h"
#include "platform/clock.h"
#include "platform/dos/file_system.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "startup/commands.h"
#include "startup/program.h"
#include "support/scratch_dir.h"

namespace tvr::command_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file and directory under `dir` by its path from there: a file's bytes, "<dir>" for a
// directory. Names in `leave_out` (bare names, anywhere) are not pictured.
using Picture = std::map<std::string, std::string>;
inline Picture PictureOf(const fs::path& dir, const std::vector<std::string>& leave_out = {}) {
  Picture picture;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end()) continue;
    picture[fs::relative(e.path(), dir).string()] =
        e.is_directory() ? "<dir>" : ReadBytes(e.path());
  }
  return picture;
}

// What a command printed and how it ended.
struct Ran {
  int status = -1;
  std::string out, err;
};

// C: is the temporary root with the board in C:\BBS (the examples' syspaths.cfg names
// C:\BBS\DATA); D: a copy of the Walnut Creek disc and E: of the Night Owl disc.
class CommandWorldTest : public ::testing::Test {
 protected:
  CommandWorldTest() {
    root_ = test_support::MakeScratchDir("tvr-commands-");
    board_ = root_ / "BBS";
    walnut_ = root_ / "walnut";
    nightowl_ = root_ / "nightowl";
    const fs::path examples = fs::path(TVR_SOURCE_DIR) / "examples";
    fs::copy(examples / "board", board_, fs::copy_options::recursive);
    fs::remove(board_ / "DATA" / ".keep");
    fs::copy(examples / "discs" / "walnut", walnut_, fs::copy_options::recursive);
    fs::copy(examples / "discs" / "nightowl", nightowl_, fs::copy_options::recursive);
  }
  ~CommandWorldTest() override { fs::remove_all(root_); }

  DriveTable Drives() const {
    DriveTable drives;
    drives.Map('C', root_.string());
    drives.Map('D', walnut_.string());
    drives.Map('E', nightowl_.string());
    return drives;
  }

  // Runs `tvrcdup WORDS...` as a command over the world (the drives above, the board as
  // the current directory), with `faults` armed on its file services.
  Ran Run(const std::vector<std::string>& words, std::vector<Fault> faults = {}) {
    return RunInto(nullptr, words, std::move(faults));
  }

  // Run, with standard output sent to `stdout_file` when it is not null (ran.out stays empty),
  // and `drives` in place of the world's when given.
  Ran RunInto(std::FILE* stdout_file, const std::vector<std::string>& words,
              std::vector<Fault> faults = {}, std::optional<DriveTable> drives = {}) {
    Ran ran;
    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE* const captured = open_memstream(&out_text, &out_size);
    std::FILE* const out = stdout_file != nullptr ? stdout_file : captured;
    std::FILE* err = open_memstream(&err_text, &err_size);
    const std::optional<Command> command = CommandNamed(words.at(0));
    EXPECT_TRUE(command) << words[0];
    if (command) {
      const CommandOptions options =
          ParseCommand(*command, std::vector<std::string>(words.begin() + 1, words.end()));
      ran.status = RunCommand(
          options, CommandWorld{drives ? std::move(*drives) : Drives(), board_.string(), &clock_,
                                out, err, false, std::move(faults), on_operation_});
    }
    std::fclose(captured);
    std::fclose(err);
    ran.out.assign(out_text, out_size);
    ran.err.assign(err_text, err_size);
    std::free(out_text);
    std::free(err_text);
    return ran;
  }

  // Runs the forms over the board with `script`, headless, as the program runs them.
  // `arm` may add faults to the run's file services first; `before` is called with each
  // event's index before it is dispatched (another run changing the board meanwhile).
  int Forms(const std::vector<ui::Event>& script, const std::function<void(FileSystem&)>& arm = {},
            const std::function<void(std::size_t)>& before = {}) {
    ui::MemoryScreen screen;
    FileSystem file_system(Drives(), board_.string());
    if (arm) arm(file_system);
    ui::Application app(screen);
    ImportState state(file_system, clock_);
    Session session(state, app);
    app.Guard([&session] { StartUp(session); });
    for (std::size_t i = 0; i < script.size(); ++i) {
      if (before) before(i);
      if (app.ended()) continue;
      app.Dispatch(script[i]);
      app.Settle();  // an import that Continue began runs to its end before the next event
    }
    session.CloseAll();
    forms_summary_ = session.summary;
    forms_report_ = app.failure_report();
    forms_screen_ = screen.Text();
    return app.exit_status();
  }

  // Keeps `dir` (the board or a disc) as it is now; Reset puts it back so, for the next case
  // of a table.
  void Keep(const fs::path& dir) const {
    fs::create_directories(root_ / "kept");
    fs::copy(dir, root_ / "kept" / dir.filename(), fs::copy_options::recursive);
  }
  void Reset(const fs::path& dir) const {
    fs::remove_all(dir);
    fs::copy(root_ / "kept" / dir.filename(), dir, fs::copy_options::recursive);
  }

  Picture Board(const std::vector<std::string>& leave_out = {}) const {
    return PictureOf(board_, leave_out);
  }
  Picture Discs() const {
    Picture picture = PictureOf(walnut_);
    for (auto& [path, bytes] : PictureOf(nightowl_)) picture["nightowl/" + path] = bytes;
    return picture;
  }

  // Public for the tables' lambdas that lay a case out.
 public:
  fs::path root_, board_, walnut_, nightowl_;
  OperationObserver on_operation_;  // given to every command's file services
  ManualClock clock_{CalendarDate{1996, 3, 7, 4}, TimeOfDay{14, 5, 9, 0}};
  std::optional<ImportSummary> forms_summary_;
  std::string forms_report_;
  std::string forms_screen_;  // what the forms showed last
};

inline ui::Event Press(ui::Key key) { return ui::Event::Of(key); }
inline ui::Event Char(char c) { return ui::Event::Character(static_cast<std::uint8_t>(c)); }
inline ui::Event Alt(char c) { return ui::Event::Alt(c); }
inline void Type(std::vector<ui::Event>& script, std::string_view text) {
  for (const char c : text) script.push_back(Char(c));
}

}  // namespace tvr::command_test
