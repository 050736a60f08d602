// File-area creation.
#include "import/file_area.h"

#include <cstdio>
#include <limits>
#include <string>

#include "platform/text.h"

namespace tvr {

namespace {

std::string SixDigits(std::int64_t number) {
  char digits[24];  // room for any 64-bit value; callers pass at most 999999
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
  return digits;
}

}  // namespace

std::string AreaDataFilePath(const Session& session, std::string_view area_name) {
  std::string path(TrimTrailingBlanks(session.system_paths.data_file_dir));
  path += '\\';
  path += area_name;
  path += ".DAT";
  return path;
}

void CreateFileArea(Session& session, const AreaSource& source) {
  Steps run(session, source.policy);
  AreaRecord& area = session.current_area;

  // database.cfg describes at most 32767 areas: its count is 16-bit. Checked before the
  // search creates anything.
  if (session.area_count == std::numeric_limits<std::int16_t>::max()) {
    EndRun(session, 1,
           "database.cfg holds " + std::to_string(session.area_count) +
               " areas, as many as it can describe");
  }
  // 1. Find a free area number: one whose data file is missing (the open creates it, empty)
  //    or empty. A length that could not be taken counts as 0, so the search always ends.
  std::string digits;
  for (;;) {
    std::string path;
    ByteStream candidate;
    std::int64_t length = 0;
    run([&] {
      if (session.next_area_number > kLastAreaNumber) {
        EndRun(session, 1,
               "No free area number: every number up to " + SixDigits(kLastAreaNumber) +
                   " is taken, and area names have six digits");
      }
      digits = SixDigits(session.next_area_number);
      path = AreaDataFilePath(session, "CD" + digits);
    });
    run([&] {
      candidate = session.fs.OpenByteStream(path, Access::kRead, Sharing::kCompatibility);
    });
    run([&] {
      length = candidate.Length();
      candidate.Close();
    });
    if (length == 0) break;
    run([&] { ++session.next_area_number; });
  }
  // 2 to 5. The area record.
  run([&] { area.area_name = "CD" + digits; });
  run([&] {
    area.area_setting8 = 1;
    area.area_setting1 = 0;
    area.area_setting4 = 0;
    area.area_setting6 = 0;
    area.area_setting7 = 0;
    area.area_setting2 = 10;
    area.area_setting3 = 255;
  });
  run([&] { area.topic_letter = source.topic_letter; });
  run([&] { area.area_setting5 = 1; });
  // 6. Append it as record AreaCount + 1 (16-bit, as the board counts its areas). The
  //    number is taken once, so that a retried write does not count the area twice.
  const std::int16_t record = session.area_count + 1;
  run([&] {
    session.area_count = record;
    session.database_file.WriteRecord(record, area.Encode());
  });
  // 7, 8.
  run([&] { session.entry_sequence_counter = 1; });
  run([&] { ++session.next_area_number; });
  // 9. The directory's listing; the area exists already when it cannot be opened.
  run(
      [&] {
        std::string path(TrimTrailingBlanks(area.area_path));
        path += "\\files.bbs";
        session.listing_file = session.fs.OpenTextInput(path);
      },
      source.alternate_listing);
  // 10. The area's data file, shared with the board while entries are appended.
  run([&] {
    session.area_data_file = session.fs.OpenByteStream(AreaDataFilePath(session, area.area_name),
                                                       Access::kReadWrite, Sharing::kDenyNone);
  });
}

}  // namespace tvr
