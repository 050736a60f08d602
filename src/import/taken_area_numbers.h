// The area numbers the board's areas already hold by name, which the search for a free
// area number never takes again, whatever their data files hold.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tvr {

class RecordFile;

// Numbers taken by an AreaName of "CD" and six digits. The board compares names without
// regard to letter case (DOS names are case-blind) and with trailing blanks and zero bytes
// removed; a name of another form can never equal one the search makes, so it takes none.
class TakenAreaNumbers {
 public:
  // Notes the AreaName of every whole 131-byte area record in `records`.
  void AddRecords(std::string_view records);
  // Notes a number taken by an area made now. REQUIRES: 0 <= number.
  void Take(std::int64_t number);
  bool Contains(std::int64_t number) const {
    return number >= 0 && static_cast<std::uint64_t>(number) < taken_.size() &&
           taken_[static_cast<std::size_t>(number)];
  }

 private:
  // Notes the number `area_name` holds, if it has the form above.
  void AddName(std::string_view area_name);

  std::vector<bool> taken_;  // by number, up to the largest taken
};

// The numbers held by the names of records 1 to `count` of `database` (database.cfg), read a
// block of records at a time. `count` is the areas as RecordCount counts them: a torn last
// record past its half counts as an area and holds its whole name; one below its half does
// not count, and the first new area is written over it. Failures throw DosError.
TakenAreaNumbers ReadTakenAreaNumbers(RecordFile& database, std::int64_t count);

}  // namespace tvr
