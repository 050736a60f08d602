// The file-entry writer.
#include "import/file_entry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "import/error_policy.h"
#include "platform/text.h"

namespace tvr {

ProgressFields ProgressFields::Of(const ui::Form& start) {
  return ProgressFields{&start.Get<ui::TextBox>("Text2"), &start.Get<ui::TextBox>("Text3"),
                        &start.Get<ui::TextBox>("Text4"), &start.Get<ui::TextBox>("Text5"),
                        &start.Get<ui::TextBox>("Text6")};
}

void WriteFileEntry(Session& session, const ProgressFields& progress) {
  Steps run(session, Policy::kFileEntryWriter);
  FileEntryRecord& entry = session.entry;

  // 1. The leading fields. FileSize starts at 0 for every entry, so a measurement that
  //    fails and is skipped never carries the size of the entry before.
  run([&] {
    entry.entry_setting1 = 0;
    entry.entry_setting2 = 0;
    entry.uploader = "Sysop";
    entry.entry_text1.clear();
    entry.entry_text2 = "1416011";
    entry.entry_text3.clear();
    entry.entry_setting3 = 1;
    entry.entry_setting4 = 1;
    entry.entry_setting5 = 0;
    entry.entry_setting6 = 0;
    entry.file_description = session.listing_description;  // cut to 64 when encoded
    entry.entry_setting7 = 0;
    entry.file_size = 0;
  });
  // 2. The upload stamp: the date is read first, then the time.
  run([&] {
    std::string stamp = FormatDate(session.clock.Today());
    stamp += ' ';
    stamp += FormatTime(session.clock.Now());
    entry.upload_stamp = TrimBlanks(stamp);  // blank-filled to 40 when encoded
    entry.entry_setting8 = 0;
  });
  // 3. The file name: the line's first 12 characters, leading blanks removed.
  run([&] {
    std::string_view line = session.listing_line;
    entry.file_name =
        FixedText(TrimLeadingBlanks(line.substr(0, std::min<std::size_t>(12, line.size()))), 12);
  });
  // 4. Measure the file in the area's directory. Measuring never creates: a listed file that
  //    is missing gets FileSize 0.
  run([&] {
    std::string path(TrimTrailingBlanks(session.current_area.area_path));
    path += '\\';
    path += TrimTrailingBlanks(entry.file_name);
    const std::int64_t length = session.fs.MeasureLength(path).value_or(0);
    entry.file_size = static_cast<std::int32_t>(
        std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
  });
  // 5. The remaining fields.
  run([&] {
    entry.entry_text4.clear();
    entry.entry_setting9 = 0;
    entry.entry_setting10 = 0;
    entry.entry_setting11 = 0;
    entry.entry_area_name = session.current_area.area_name;
    entry.entry_setting12 = 0;
    entry.entry_setting13 = 1;
    entry.entry_setting14 = 0;
    entry.entry_setting15 = 0;
    entry.entry_text5.clear();
    entry.entry_text6.clear();
    entry.entry_sequence = session.entry_sequence_counter;
  });
  // 8. Append the entry. An entry that is not written is neither shown nor counted, and
  //    keeps its sequence number for the next entry, so entry k of a data file is 2k - 1.
  if (!run([&] { session.area_data_file.Write(entry.Encode()); })) return;
  // 6. Show it on the upload form.
  run([&] {
    progress.area->set_text(session.current_area.area_description);
    progress.file_name->set_text(entry.file_name);
    progress.file_size->set_text(DecimalText(entry.file_size));
    progress.files_total->set_text(DecimalTextWithBlank(session.files_uploaded + 1));
    progress.bytes_total->set_text(DecimalTextWithBlank(session.bytes_uploaded + entry.file_size));
  });
  // 7. Count it.
  run([&] {
    session.bytes_uploaded += entry.file_size;
    session.files_uploaded += 1;
  });
  // 9. The next entry's sequence number.
  run([&] { session.entry_sequence_counter += 2; });
  session.app.RenderThrottled();
}

}  // namespace tvr
