// The fault sweep: a whole small import of each disc family with every file operation of
// the run failed in turn, by every kind of failure the policy knows, once and for good.
// After each run the board holds only whole records, the records that were there are
// untouched, every entry stands for a listing line that was read, the log's totals are the
// entries written, the disc is unchanged, and the status says complete only when the board
// is exactly what a run without the failure leaves.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import_fixture.h"
#include "platform/text.h"

namespace tvr::import_test {
namespace {

// An entry of a data file, in short: the file name as stored, trimmed, and its sequence.
struct EntryLine {
  std::string name;
  std::int32_t sequence;
};

std::vector<EntryLine> Entries(std::string_view data) {
  std::vector<EntryLine> entries;
  for (std::size_t k = 0; (k + 1) * 582 <= data.size(); ++k) {
    std::string_view name = data.substr(k * 582 + 382, 12);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      sequence |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[k * 582 + 478 + i]))
                  << (8 * i);
    }
    entries.push_back({std::string(name), static_cast<std::int32_t>(sequence)});
  }
  return entries;
}

class FaultSweep : public ImportFixture {
 protected:
  // Two areas already on the board, each with one entry.
  void LayOutExistingBoard() {
    ClearBoard();
    existing_database_ =
        AreaBytes("CD000000", "D:\\OLD", "Old one") + AreaBytes("CD000001", "D:\\OLD2", "Old two");
    WriteBytes(board_ / "database.cfg", existing_database_);
    existing_data_ = EntryBytes("OLD.ZIP", 1, "old", "CD000000", 1);
    WriteBytes(data_ / "CD000000.DAT", existing_data_);
    WriteBytes(data_ / "CD000001.DAT", existing_data_);
    fs::remove(board_ / "tvrcdup.log");
  }

  // Every file of the board directory and of the disc, by path relative to the root.
  std::map<std::string, std::string> Files(const fs::path& dir) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), dir).string()] = ReadBytes(entry.path());
      }
    }
    return files;
  }

  // Runs the import with `fault` (none for the reference run) on a fresh copy of the board.
  void RunWith(DiscFamily family, const std::optional<Fault>& fault) {
    LayOutExistingBoard();
    Prepare(family);
    if (fault) file_system().faults().Add(*fault);
    Continue();
  }

  // The invariants that hold after any run, whatever failed. `listings` names, for each
  // directory's area path, the files its listing names in order.
  void CheckInvariants(const std::map<std::string, std::vector<std::string>>& listings,
                       const std::map<std::string, std::string>& disc_before) {
    const std::string database = Database();
    ASSERT_EQ(database.size() % 131, 0u) << "a torn area record";
    ASSERT_EQ(database.substr(0, existing_database_.size()), existing_database_);
    EXPECT_EQ(DataFile("CD000000"), existing_data_);
    EXPECT_EQ(DataFile("CD000001"), existing_data_);

    std::set<std::string> new_areas;
    std::int64_t entries_written = 0;
    std::int64_t bytes_written = 0;
    for (std::size_t k = existing_database_.size() / 131; (k + 1) * 131 <= database.size(); ++k) {
      const std::string name = database.substr(k * 131, 8);
      std::string path = database.substr(k * 131 + 8, 32);
      while (!path.empty() && path.back() == ' ') path.pop_back();
      EXPECT_TRUE(new_areas.insert(name).second) << "area " << name << " appended twice";
      EXPECT_TRUE(DataFileExists(name)) << "area " << name << " without its data file";
      const std::string data = DataFile(name);
      ASSERT_EQ(data.size() % 582, 0u) << "a torn entry in " << name;
      // Entries are listing lines in listing order, each at most once, numbered 1, 3, 5...
      const auto listed = listings.find(path);
      ASSERT_NE(listed, listings.end()) << "an area for a directory not on the disc: " << path;
      std::size_t next_line = 0;
      std::int32_t sequence = 1;
      std::size_t k_entry = 0;
      for (const EntryLine& entry : Entries(data)) {
        while (next_line < listed->second.size() && listed->second[next_line] != entry.name) {
          ++next_line;
        }
        EXPECT_LT(next_line, listed->second.size())
            << entry.name << " in " << name << " is no line of its listing, or out of order";
        ++next_line;
        EXPECT_EQ(entry.sequence, sequence);
        sequence += 2;
        ++entries_written;
        bytes_written += EntryFileSize(data, ++k_entry);
      }
    }
    // No entries in a data file that no new area names.
    for (const auto& entry : fs::directory_iterator(data_)) {
      const std::string name = entry.path().stem().string();
      if (name == "CD000000" || name == "CD000001" || new_areas.count(name) > 0) continue;
      ASSERT_TRUE(entry.is_regular_file()) << entry.path();
      EXPECT_EQ(fs::file_size(entry.path()), 0u) << "entries in " << name << ", named by no area";
    }
    // The log: whole lines; its totals, when written, are the entries written.
    const std::string log = Log();
    EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << "a torn log line";
    const std::size_t totals = log.find("Total number of files uploaded: ");
    if (totals != std::string::npos) {
      const std::string files = entries_written == 0 ? "" : " " + std::to_string(entries_written);
      const std::string bytes = entries_written == 0 ? "" : " " + std::to_string(bytes_written);
      EXPECT_EQ(log.substr(totals), TotalsLines(files, bytes));
    }
    EXPECT_EQ(Files(disc_), disc_before) << "the disc was changed";
  }

  // The exit status tells complete, went on past skips, or failed, and what stderr says fits it.
  void CheckStatus(const std::map<std::string, std::string>& complete) {
    switch (exit_status()) {
      case 0:
        EXPECT_EQ(Files(board_), complete) << "status 0, but the board is not complete";
        EXPECT_EQ(failure_report(), "");
        break;
      case kWentOnPastSkips:
        EXPECT_TRUE(failure_report().starts_with("went on past ")) << failure_report();
        break;
      case 1:
        EXPECT_FALSE(failure_report().empty());
        break;
      default:
        ADD_FAILURE() << "status " << exit_status();
    }
  }

  void Sweep(DiscFamily family, const std::map<std::string, std::vector<std::string>>& listings) {
    const std::map<std::string, std::string> disc_before = Files(disc_);
    RunWith(family, std::nullopt);
    ASSERT_EQ(exit_status(), 0) << failure_report();
    const std::map<std::string, std::string> complete = Files(board_);
    int seen[kFileOpKinds];
    for (std::size_t kind = 0; kind < kFileOpKinds; ++kind) {
      seen[kind] = file_system().faults().seen(static_cast<FileOp>(kind));
    }
    // One code of each reaction: skipped (75), retried (61: disk full), ended (57), the
    // memory line (7), and 53, which each policy answers in its own way.
    const int codes[] = {75, 61, 57, 7, 53};
    int runs = 0;
    for (std::size_t kind = 0; kind < kFileOpKinds; ++kind) {
      for (int n = 0; n < seen[kind]; ++n) {
        for (const int code : codes) {
          for (const int times : {1, -1}) {
            const Fault fault{static_cast<FileOp>(kind), "", code, n, times};
            SCOPED_TRACE("op kind " + std::to_string(kind) + ", operation " + std::to_string(n) +
                         ", code " + std::to_string(code) + (times < 0 ? ", for good" : ", once"));
            RunWith(family, fault);
            ++runs;
            CheckInvariants(listings, disc_before);
            CheckStatus(complete);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
    // Short writes: a disk that fills part-way through a write, after one byte or after most
    // of an area record, then refuses (61, retried) or fails in a way that ends the run (57).
    for (int n = 0; n < seen[static_cast<std::size_t>(FileOp::kWrite)]; ++n) {
      for (const std::int64_t written : {1, 100}) {
        for (const int code : {61, 57}) {
          for (const int times : {1, -1}) {
            Fault fault{FileOp::kWrite, "", code, n, times};
            fault.written = written;
            SCOPED_TRACE("write " + std::to_string(n) + ", short after " + std::to_string(written) +
                         " bytes, code " + std::to_string(code) +
                         (times < 0 ? ", for good" : ", once"));
            RunWith(family, fault);
            ++runs;
            CheckInvariants(listings, disc_before);
            CheckStatus(complete);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
    RecordProperty("runs", runs);
    EXPECT_GT(runs, 100);
  }

  std::string existing_database_;
  std::string existing_data_;
};

TEST_F(FaultSweep, WalnutCreek) {
  Disc("_bbs/dirs.txt",
       DosLines({"\\A First", "\\A-DIRECTORY-NAME-WELL-OVER-THIRTY-TWO Long", "\\B Second"}));
  Disc("A/files.bbs", DosLines({"A1.ZIP       one", "A2.ZIP       two", "A3.ZIP       three"}));
  DiscFile("A/A1.ZIP", 10);
  DiscFile("A/A2.ZIP", 20);
  DiscFile("A/A3.ZIP", 30);
  Disc("B/files.bbs", DosLines({"B1.ZIP       four"}));
  DiscFile("B/B1.ZIP", 40);
  Sweep(DiscFamily::kWalnutCreek,
        {{"D:\\A", {"A1.ZIP", "A2.ZIP", "A3.ZIP"}}, {"D:\\B", {"B1.ZIP"}}});
}

TEST_F(FaultSweep, NightOwl) {
  auto line = [](std::string_view description, std::string_view number) {
    return FixedText(description, 37) + std::string(number);
  };
  Disc("night/text/dir0", DosLines({"HEADING", line("Seven", "7"), line("Eight", "8")}));
  Disc("007A/files.bbs", DosLines({"ONE.ZIP      one", "TWO.ZIP      two"}));
  DiscFile("007A/ONE.ZIP", 5);
  DiscFile("007A/TWO.ZIP", 6);
  fs::create_directories(disc_ / "008A");  // no files.bbs: the alternate listing dir8
  Disc("night/text/dir8", DosLines({FixedText("EIGHT.ZIP", 33) + "eight"}));
  DiscFile("008A/EIGHT.ZIP", 8);
  Sweep(DiscFamily::kNightOwl, {{"D:\\007A", {"ONE.ZIP", "TWO.ZIP"}}, {"D:\\008A", {"EIGHT.ZIP"}}});
}

}  // namespace
}  // namespace tvr::import_test
