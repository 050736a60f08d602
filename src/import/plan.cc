// The preview's walk: the engine's steps with every write left out, each failure answered as
// the engine's policy would answer it.
#include "import/plan.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "import/area_names.h"
#include "import/engine.h"
#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/file_entry.h"
#include "import/night_owl.h"
#include "import/taken_area_numbers.h"
#include "import/walnut_creek.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

namespace {

// Where the import would end before its index is read to the end.
struct PlanEnded {};

class Planner {
 public:
  Planner(FileSystem& fs, const SystemPaths& paths, const ImportChoices& choices,
          const ExistingAreas& existing, bool skip_existing,
          std::function<std::string(const AreaRecord&)> already_imported)
      : fs_(fs),
        paths_(paths),
        choices_(choices),
        existing_(existing),
        skip_existing_(skip_existing),
        already_imported_(std::move(already_imported)) {}

  ImportPlan Run() {
    const std::int64_t length = fs_.MeasureLength(kAreaFile).value_or(0);
    plan_.areas_before = RecordCount(length, static_cast<std::int64_t>(AreaRecord::kSize));
    area_count_ = plan_.areas_before;
    next_number_ = area_count_;
    // The numbers the areas there hold by name, read as the engine reads them. The file is
    // there when it has a length, so the open creates nothing.
    if (length > 0) {
      RecordFile database =
          fs_.OpenRecordFile(kAreaFile, AreaRecord::kSize, Access::kRead, Sharing::kDenyNone);
      taken_ = ReadTakenAreaNumbers(database, plan_.areas_before);
      database.Close();
    }
    try {
      const bool walnut = *choices_.family == DiscFamily::kWalnutCreek;
      policy_ = walnut ? Policy::kWalnutCreek : Policy::kNightOwl;
      TextInput index;
      try {
        index = fs_.OpenTextInput(choices_.cd_drive +
                                  std::string(walnut ? kWalnutCreekIndex : kNightOwlIndex));
      } catch (const DosError& error) {
        Answer(Policy::kContinue, error);
        End(kWentOnPastSkips, error.Describe() + ": nothing would be imported");
      }
      const std::string failure = BoardCheckFailure(fs_, paths_, area_count_);
      if (!failure.empty()) End(1, failure);
      if (walnut) {
        WalnutCreek(index);
      } else {
        NightOwl(index);
      }
    } catch (const PlanEnded&) {
    }
    return std::move(plan_);
  }

 private:
  [[noreturn]] void End(int status, std::string why) {
    plan_.status = status;
    plan_.ending = std::move(why);
    throw PlanEnded{};
  }

  // The policy's answer to a failed step: true when the import would skip it and go on
  // (the run is then not complete), false for the alternate listing; every other answer
  // ends the plan.
  bool Answer(Policy policy, const DosError& error) {
    switch (ReactionFor(policy, error.code())) {
      case Reaction::kSkip:
        if (plan_.status == 0) {
          plan_.status = kWentOnPastSkips;
          plan_.ending = "would skip " + error.Describe();
        }
        return true;
      case Reaction::kRetry:
        End(1, error.Describe() + " (retried, then the run ends)");
      case Reaction::kEnd:
      case Reaction::kMemoryMessage:
        End(1, error.Describe());
      case Reaction::kAlternateListing:
        return false;
    }
    return false;
  }

  // The next line of `file` into `line`; false at its end or when the read would be skipped.
  bool NextLine(TextInput& file, std::string& line) {
    try {
      if (file.AtEnd()) return false;
      line = file.ReadLine();
      return true;
    } catch (const DosError& error) {
      Answer(policy_, error);
      return false;
    }
  }

  // The directory in area_path_ and description_ as an area, or passed over when it is an
  // area already and the run passes those over. Returns the planned area or nullptr.
  PlannedArea* Area(const std::string& area_path, const std::string& description) {
    const std::string path(TrimTrailingBlanks(area_path));
    const auto found = existing_.find(path);
    if (skip_existing_) {
      std::string rule;
      if (already_imported_) {
        AreaRecord area;
        area.area_path = area_path;
        area.area_description = description;
        rule = already_imported_(area);
      } else if (found != existing_.end()) {
        rule = "an area has its path";
      }
      if (!rule.empty()) {
        plan_.passed_over.push_back(
            {path,
             AlreadyOnTheBoard(
                 found != existing_.end() ? found->second : std::vector<std::string>{}, rule),
             true});
        return nullptr;
      }
    }
    if (!RoomForAnArea(area_count_)) End(1, NoRoomForAnArea(area_count_));
    const std::string name = TakeNumber();
    ++area_count_;
    PlannedArea area;
    area.area_name = name;
    area.area_path = path;
    area.description = TrimTrailingBlanks(description);
    area.topic_letter = choices_.topic_letter;
    if (found != existing_.end()) area.existing = found->second;
    plan_.areas.push_back(std::move(area));
    return &plan_.areas.back();
  }

  // The name of the free area number the search would take: held by no area's name, its data file
  // missing or empty.
  std::string TakeNumber() {
    for (;; ++next_number_) {
      if (next_number_ > kLastAreaNumber) {
        End(1,
            "No free area number: every number up to 999999 is taken, and area names "
            "have six digits");
      }
      if (taken_.Contains(next_number_)) continue;
      const std::string path = AreaDataFilePath(paths_.data_file_dir, AreaName(next_number_));
      std::optional<std::int64_t> length;
      try {
        fs_.HostPath(path);  // a name the open would refuse fails here as it would there
        length = fs_.MeasureLength(path);
      } catch (const DosError& error) {
        Answer(policy_, error);
      }
      if (length.value_or(0) == 0) {
        taken_.Take(next_number_);
        return AreaName(next_number_++);
      }
    }
  }

  // The entries of `listing` in `area`: one for each line that is not empty and does not
  // begin with a blank, whichever listing it is.
  void Fill(PlannedArea& area, TextInput& listing) {
    std::string line;
    while (NextLine(listing, line)) {
      if (!ListsAFile(line)) continue;
      std::string path(area.area_path);
      path += '\\';
      path += ListedName(line);
      std::optional<std::int64_t> length;
      try {
        length = MeasureListedFile(fs_, path);
      } catch (const DosError& error) {
        Answer(Policy::kFileEntryWriter, error);
        length = 0;
      }
      const std::int64_t size =
          std::min<std::int64_t>(length.value_or(0), std::numeric_limits<std::int32_t>::max());
      ++area.files;
      ++plan_.files;
      if (!length) {
        ++area.missing;
        ++plan_.missing;
        area.missing_files.emplace_back(ListedName(line));
      }
      area.bytes += size;
      plan_.bytes += size;
    }
  }

  // The directory's files.bbs, or nullopt when the import would go on without a listing.
  std::optional<TextInput> OpenListing(const PlannedArea& area, bool& alternate) {
    try {
      return fs_.OpenTextInput(area.area_path + "\\files.bbs");
    } catch (const DosError& error) {
      if (Answer(policy_, error)) return std::nullopt;
      alternate = true;  // Night Owl: the other listing
    }
    return std::nullopt;
  }

  void WalnutCreek(TextInput& index) {
    std::string line;
    while (NextLine(index, line)) {
      if (line.empty()) continue;
      const WalnutCreekDirectory directory = ParseWalnutCreekLine(line, choices_.cd_drive);
      if (directory.too_long()) {
        plan_.passed_over.push_back({directory.whole_path, "path longer than 32 characters"});
        continue;
      }
      PlannedArea* area = Area(directory.area_path, directory.description);
      if (area == nullptr) continue;
      bool alternate = false;
      std::optional<TextInput> listing = OpenListing(*area, alternate);
      if (listing) Fill(*area, *listing);
    }
  }

  void NightOwl(TextInput& index) {
    std::string line;
    if (!NextLine(index, line)) return;  // the heading
    while (NextLine(index, line)) {
      if (!NamesNightOwlDirectory(line)) continue;
      const NightOwlDirectory directory = ParseNightOwlLine(line, choices_.cd_drive);
      PlannedArea* area = Area(directory.area_path, directory.description);
      if (area == nullptr) continue;
      bool alternate = false;
      std::optional<TextInput> listing = OpenListing(*area, alternate);
      if (alternate) {
        area->alternate_listing = true;
        try {
          listing =
              fs_.OpenTextInput(NightOwlAlternateListing(choices_.cd_drive, directory.number));
        } catch (const DosError& error) {
          // The failure leaves the importer: the Continue policy ends the import here.
          Answer(Policy::kContinue, error);
          End(kWentOnPastSkips, error.Describe() + ": the directories after " + area->area_path +
                                    " would not be imported");
        }
      }
      if (listing) Fill(*area, *listing);
    }
  }

  FileSystem& fs_;
  const SystemPaths& paths_;
  const ImportChoices& choices_;
  const ExistingAreas& existing_;
  bool skip_existing_;
  std::function<std::string(const AreaRecord&)> already_imported_;
  Policy policy_ = Policy::kWalnutCreek;
  std::int64_t area_count_ = 0;
  std::int64_t next_number_ = 0;
  TakenAreaNumbers taken_;
  ImportPlan plan_;
};

}  // namespace

std::string AlreadyOnTheBoard(const std::vector<std::string>& names, std::string_view rule) {
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
  return "already on this board" + (listed.empty() ? "" : " (" + listed + ")") + ": " +
         std::string(rule);
}

ImportPlan PlanImport(FileSystem& fs, const SystemPaths& paths, const ImportChoices& choices,
                      const ExistingAreas& existing, bool skip_existing,
                      std::function<std::string(const AreaRecord&)> already_imported) {
  return Planner(fs, paths, choices, existing, skip_existing, std::move(already_imported)).Run();
}

}  // namespace tvr
