// Each host drive is a confinement: links inside a drive's directory are followed while they
// lead inside it, and refused with code 75 when they lead out, to nothing, or round.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "dos_test_support.h"
#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "support/scratch_dir.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;

using dos_test::CodeOf;
using dos_test::ReadAll;

// C: is <root>/c, the current directory <root>/c/BBS; <root>/outside is no drive's.
class ConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::MakeScratchDir("tvr_confine_");
    fs::create_directories(root_ / "c/BBS/DATA");
    fs::create_directories(root_ / "c/SUB");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "c/SUB/IN.TXT") << "inside\r\n";
    std::ofstream(root_ / "outside/SECRET.TXT") << "secret\r\n";
    std::ofstream(root_ / "outside/VICTIM.DAT") << "victim";
    DriveTable drives;
    drives.Map('C', (root_ / "c").string());
    files_ = std::make_unique<FileSystem>(std::move(drives), (root_ / "c/BBS").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  void Link(const fs::path& target, const std::string& link) {
    fs::create_symlink(target, root_ / "c" / link);
  }

  fs::path root_;
  std::unique_ptr<FileSystem> files_;
};

TEST_F(ConfinementTest, LinksAreFollowedOnlyWhileTheyLeadInsideTheDrive) {
  Link("SUB/IN.TXT", "REL_IN.TXT");                       // relative, inside
  Link(root_ / "c/SUB/IN.TXT", "ABS_IN.TXT");             // absolute, inside
  Link("SUB", "DIR_IN");                                  // a directory, inside
  Link(root_ / "outside/SECRET.TXT", "OUT.TXT");          // absolute, outside
  Link("../outside/SECRET.TXT", "REL_OUT.TXT");           // relative, outside
  Link(root_ / "outside", "DIR_OUT");                     // a directory, outside
  Link(root_ / "outside/SECRET.TXT", "BBS/LISTING.TXT");  // for a relative path
  Link("LOOP.TXT", "LOOP.TXT");                           // round
  Link("NOTHING.TXT", "GONE.TXT");                        // to nothing
  const struct {
    const char* path;
    std::optional<std::int64_t> length;  // when measured
    int code;                            // measuring and opening for input
  } cases[] = {
      {"C:\\REL_IN.TXT", 8, 0},
      {"C:\\abs_in.txt", 8, 0},
      {"C:\\DIR_IN\\IN.TXT", 8, 0},
      {"C:\\OUT.TXT", std::nullopt, dos_code::kPathFileAccessError},
      {"C:\\REL_OUT.TXT", std::nullopt, dos_code::kPathFileAccessError},
      {"C:\\DIR_OUT\\SECRET.TXT", std::nullopt, dos_code::kPathFileAccessError},
      {"LISTING.TXT", std::nullopt, dos_code::kPathFileAccessError},
      {"C:\\LOOP.TXT", std::nullopt, dos_code::kPathFileAccessError},
      {"C:\\GONE.TXT", std::nullopt, dos_code::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<std::int64_t> length;
    EXPECT_EQ(CodeOf([&] { length = files_->MeasureLength(c.path); }), c.code);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(CodeOf([&] { files_->OpenTextInput(c.path).ReadLine(); }), c.code);
  }
}

TEST_F(ConfinementTest, LinkPlantedInTheDataDirectoryIsNotWrittenThrough) {
  Link(root_ / "outside/VICTIM.DAT", "BBS/DATA/CD000000.DAT");
  Link(root_ / "outside/NEW.DAT", "BBS/DATA/CD000001.DAT");  // would create outside
  const struct {
    const char* label;
    std::function<void()> open;
  } cases[] = {
      {"byte stream over a file outside",
       [&] {
         files_
             ->OpenByteStream("C:\\BBS\\DATA\\CD000000.DAT", Access::kReadWrite, Sharing::kDenyNone)
             .Write("x");
       }},
      {"text output over a file outside",
       [&] { files_->OpenTextOutput("DATA\\CD000000.DAT").WriteLine("x"); }},
      {"record file over a file outside",
       [&] {
         files_->OpenRecordFile("DATA\\cd000000.dat", 4, Access::kReadWrite, Sharing::kDenyNone)
             .WriteRecord(1, "xxxx");
       }},
      {"byte stream creating through a link to nothing",
       [&] {
         files_->OpenByteStream("C:\\BBS\\DATA\\CD000001.DAT", Access::kRead,
                                Sharing::kCompatibility);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CodeOf(c.open), dos_code::kPathFileAccessError);
  }
  EXPECT_EQ(ReadAll(root_ / "outside/VICTIM.DAT"), "victim");
  EXPECT_FALSE(fs::exists(root_ / "outside/NEW.DAT"));
}

// A directory that data files are to be written in is held to its drive as a name on the way
// to a file is: its own name may not be a link that leads out, nowhere or round.
TEST_F(ConfinementTest, AWritableDirectoryIsOneInsideTheDrive) {
  Link("SUB", "DIR_IN");
  Link(root_ / "outside", "DIR_OUT");
  Link("../../outside", "BBS/REL_OUT");
  Link("NO_DIR", "GONE_DIR");
  Link("LOOP_DIR", "LOOP_DIR");
  const struct {
    const char* path;
    int code;           // HostPathInside's
    int writable_code;  // RequireWritableDirectory's
  } cases[] = {
      {"C:\\SUB", 0, 0},
      {"C:\\dir_in", 0, 0},
      {"C:\\DIR_OUT", dos_code::kPathFileAccessError, dos_code::kPathFileAccessError},
      {"REL_OUT", dos_code::kPathFileAccessError, dos_code::kPathFileAccessError},
      {"C:\\GONE_DIR", dos_code::kPathFileAccessError, dos_code::kPathFileAccessError},
      {"C:\\LOOP_DIR", dos_code::kPathFileAccessError, dos_code::kPathFileAccessError},
      {"C:\\NO_DIR", 0, dos_code::kPathNotFound},
      {"C:\\SUB\\IN.TXT", 0, dos_code::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string host;
    EXPECT_EQ(CodeOf([&] { host = files_->HostPathInside(c.path); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(host, files_->HostPath(c.path));
    }
    EXPECT_EQ(CodeOf([&] { files_->RequireWritableDirectory(c.path); }), c.writable_code);
  }
}

}  // namespace
}  // namespace tvr
