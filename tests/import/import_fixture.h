// A board and a disc in a temporary directory, and the import engine run over them with
// the choices the upload form would hand it, reporting to a fake observer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/engine.h"
#include "import/error_policy.h"
#include "import/import_state.h"
#include "import/observer.h"
#include "platform/clock.h"
#include "platform/dos/file_system.h"
#include "records/types.h"
#include "support/scratch_dir.h"

namespace tvr::import_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text lines as a DOS disc holds them: each ended by carriage return and line feed.
inline std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Hand-laid record bytes, from the record tables: texts blank-padded and cut, integers
// little-endian, everything else zero.
inline void PutText(std::string& record, std::size_t offset, std::size_t width,
                    std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) record[offset + i] = i < text.size() ? text[i] : ' ';
}
inline void PutLe(std::string& record, std::size_t offset, std::size_t bytes, std::int64_t value) {
  for (std::size_t i = 0; i < bytes; ++i) {
    record[offset + i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

inline std::string AreaBytes(std::string_view name, std::string_view path,
                             std::string_view description, char topic_letter = 'G') {
  std::string r(131, '\0');
  PutText(r, 0, 8, name);
  PutText(r, 8, 32, path);
  PutText(r, 40, 32, description);
  r[74] = topic_letter;
  PutLe(r, 75, 2, 0);
  PutLe(r, 77, 2, 10);
  PutLe(r, 79, 2, 255);
  PutLe(r, 81, 2, 0);
  PutLe(r, 89, 2, 1);
  PutLe(r, 93, 2, 0);
  PutLe(r, 99, 2, 0);
  PutLe(r, 101, 2, 1);
  return r;
}

// The stamp every entry gets from the fixture's clock: Thursday 7 March 1996, 14:05:08.73.
inline constexpr std::string_view kStamp = "Thu Mar 07, 1996 14:05:09";

inline std::string EntryBytes(std::string_view file_name, std::int32_t file_size,
                              std::string_view description, std::string_view area_name,
                              std::int32_t sequence) {
  std::string r(582, '\0');
  PutText(r, 8, 40, "Sysop");
  PutText(r, 48, 40, "");
  PutText(r, 88, 80, "1416011");
  PutText(r, 168, 80, "");
  PutLe(r, 248, 2, 1);
  PutLe(r, 250, 2, 1);
  PutText(r, 268, 64, description);
  PutText(r, 334, 40, kStamp);
  PutLe(r, 378, 4, file_size);
  PutText(r, 382, 12, file_name);
  PutText(r, 394, 64, "");
  PutText(r, 470, 8, area_name);
  PutLe(r, 478, 4, sequence);
  PutLe(r, 486, 2, 1);
  PutText(r, 494, 24, "");
  PutText(r, 518, 64, "");
  return r;
}

// The FileSize field of entry k (from 1) of a data file.
inline std::int32_t EntryFileSize(std::string_view data, std::size_t k) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[(k - 1) * 582 + 378 + i]))
             << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

// A data file in short: each entry as name (trailing blanks removed), "=", size, "#" and
// sequence number, separated by ",".
inline std::string Summary(std::string_view data) {
  std::string out;
  for (std::size_t k = 1; k * 582 <= data.size(); ++k) {
    std::string_view name = data.substr((k - 1) * 582 + 382, 12);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      sequence |=
          static_cast<std::uint32_t>(static_cast<unsigned char>(data[(k - 1) * 582 + 478 + i]))
          << (8 * i);
    }
    if (!out.empty()) out += ',';
    out += std::string(name) + "=" + std::to_string(EntryFileSize(data, k)) + "#" +
           std::to_string(sequence);
  }
  return out;
}

inline std::string TotalsLines(std::string_view files, std::string_view bytes) {
  return "Total number of files uploaded: " + std::string(files) +
         "\r\n          Total bytes uploaded: " + std::string(bytes) + "\r\n";
}

// What the engine reported: the last entry's progress values, and the rest in order.
struct FakeObserver : ImportObserver {
  void AreaBegun(const AreaRecord& area) override { areas.push_back(area.area_name); }
  void EntryWritten(const EntryProgress& p) override {
    area_description = p.area_description;
    file_name = p.file_name;
    file_size = p.file_size;
    files_total = p.files_total;
    bytes_total = p.bytes_total;
    file_shown = true;
  }
  void DirectoryPassedOver(std::string_view path) override {
    passed_over.emplace_back(path);
    file_shown = false;
  }
  void Message(std::string_view line) override { messages.emplace_back(line); }

  std::vector<std::string> areas, passed_over, messages;
  std::string area_description, file_name;
  std::int64_t file_size = -1, files_total = -1, bytes_total = -1;
  bool file_shown = false;  // an entry was reported after the last directory passed over
};

// The world of one run. C: is the temporary root, the board is C:\BOARD (the current
// directory) with its data files in C:\BOARD\DATA, and D: is the disc.
class ImportFixture : public ::testing::Test {
 protected:
  ImportFixture() {
    root_ = test_support::MakeScratchDir("tvr-import-");
    board_ = root_ / "BOARD";
    data_ = board_ / "DATA";
    disc_ = root_ / "disc";
    fs::create_directories(data_);
    fs::create_directories(disc_);
    TopicRecord topic;
    topic.SetTopic('G', "Games");
    WriteBytes(board_ / "dbgroup.cfg", topic.Encode());
  }
  ~ImportFixture() override { fs::remove_all(root_); }

  // Empties the board's areas and data files, for the next case of a table.
  void ClearBoard() {
    fs::remove_all(data_);
    fs::create_directories(data_);
    fs::remove(board_ / "database.cfg");
  }

  void Disc(std::string_view path, std::string_view bytes) { WriteBytes(disc_ / path, bytes); }
  // A file of `size` bytes on the disc, without writing its content.
  void DiscFile(std::string_view path, std::int64_t size) {
    WriteBytes(disc_ / path, "");
    fs::resize_file(disc_ / path, static_cast<std::uintmax_t>(size));
  }

  // Readies the engine over the board as the upload form leaves it at Continue: the board
  // files open, AreaCount taken, `family` chosen, drive D: and the topic G selected.
  // Faults added to `file_system()` afterwards apply.
  void Prepare(std::optional<DiscFamily> family) {
    state_.reset();
    file_system_.reset();
    DriveTable drives;
    drives.Map('C', root_.string());
    drives.Map('D', disc_.string());
    file_system_ = std::make_unique<FileSystem>(std::move(drives), board_.string());
    state_ = std::make_unique<ImportState>(*file_system_, clock_);
    state_->system_paths.data_file_dir = "C:\\BOARD\\DATA" + std::string(27, ' ');
    state_->retry_pause = std::chrono::milliseconds(0);
    OpenImportFiles(*state_);
    state_->area_count = static_cast<std::int16_t>(
        RecordCount(state_->database_file.Length(), static_cast<std::int64_t>(AreaRecord::kSize)));
    choices_ = ImportChoices{family, "d:", 'G'};
    observer_ = FakeObserver{};
  }

  // Runs the import as Continue does; Prepare first.
  void Continue() { outcome_ = RunImport(*state_, choices_, observer_); }

  void Run(std::optional<DiscFamily> family) {
    Prepare(family);
    Continue();
  }

  // Runs engine steps outside RunImport, catching the end of the run as RunImport does.
  void RunSteps(const std::function<void()>& steps) {
    outcome_ = ImportOutcome{};
    try {
      steps();
    } catch (const ImportEnded& ended) {
      outcome_ = ended.outcome;
    }
  }

  FileSystem& file_system() { return *file_system_; }
  ImportState& state() { return *state_; }
  const FakeObserver& progress() const { return observer_; }
  int exit_status() const { return outcome_.status; }
  const std::string& failure_report() const { return outcome_.report; }

  std::string Database() const { return ReadBytes(board_ / "database.cfg"); }
  std::string Log() const { return ReadBytes(board_ / "tvrcdup.log"); }
  std::string DataFile(std::string_view area_name) const {
    return ReadBytes(data_ / (std::string(area_name) + ".DAT"));
  }
  bool DataFileExists(std::string_view area_name) const {
    return fs::exists(data_ / (std::string(area_name) + ".DAT"));
  }

  fs::path root_, board_, data_, disc_;
  ManualClock clock_{CalendarDate{1996, 3, 7, 4}, TimeOfDay{14, 5, 8, 73}};
  std::unique_ptr<FileSystem> file_system_;
  std::unique_ptr<ImportState> state_;
  ImportChoices choices_;
  FakeObserver observer_;
  ImportOutcome outcome_;
};

}  // namespace tvr::import_test
