// The area numbers that names already hold.
#include "import/taken_area_numbers.h"

#include <algorithm>
#include <optional>

#include "import/area_names.h"
#include "platform/dos/files.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

namespace {

// Records read at a time: about 64 KiB, so that even a board of 32767 areas is read in a few
// dozen reads without holding all of database.cfg at once.
constexpr std::int64_t kRecordsPerRead = 512;

}  // namespace

void TakenAreaNumbers::AddRecords(std::string_view records) {
  for (std::size_t at = 0; at + area_layout::kSize <= records.size(); at += area_layout::kSize) {
    AddName(records.substr(at + area_layout::kAreaName, area_layout::kAreaNameWidth));
  }
}

void TakenAreaNumbers::AddName(std::string_view area_name) {
  if (const std::optional<std::int64_t> number = AreaNameNumber(TrimTrailingPadding(area_name))) {
    Take(*number);
  }
}

void TakenAreaNumbers::Take(std::int64_t number) {
  const auto at = static_cast<std::size_t>(number);
  if (at >= taken_.size()) taken_.resize(at + 1);
  taken_[at] = true;
}

TakenAreaNumbers ReadTakenAreaNumbers(RecordFile& database, std::int64_t count) {
  TakenAreaNumbers taken;
  for (std::int64_t first = 1; first <= count; first += kRecordsPerRead) {
    taken.AddRecords(database.ReadRecords(first, std::min(kRecordsPerRead, count - first + 1)));
  }
  return taken;
}

}  // namespace tvr
