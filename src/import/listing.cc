// The steps both importers share.
#include "import/listing.h"

#include "platform/text.h"

namespace tvr {

void BeginImport(const Steps& run, AreaSource& source, ProgressFields& progress) {
  Session& session = run.session();
  run([&] {
    const std::string topic = session.start->Get<ui::ComboBox>("Combo1").text();
    source.topic_letter = topic.empty() ? std::uint8_t{' '} : static_cast<std::uint8_t>(topic[0]);
    progress = ProgressFields::Of(*session.start);
  });
  run([&] { session.next_area_number = session.area_count; });
}

bool LinesLeft(const Steps& run, TextInput& file) {
  bool left = false;
  run([&] { left = !file.AtEnd(); });
  return left;
}

bool ReadLine(const Steps& run, TextInput& file, std::string& line) {
  return run([&] { line = file.ReadLine(); });
}

std::string_view Columns(std::string_view line, std::size_t column, std::size_t width) {
  if (line.size() < column) return {};
  return TrimTrailingBlanks(line.substr(column - 1, width));
}

void FillArea(const Steps& run, const ProgressFields& progress, std::size_t description_column,
              std::size_t description_width) {
  Session& session = run.session();
  while (LinesLeft(run, session.listing_file)) {
    if (!ReadLine(run, session.listing_file, session.listing_line)) break;
    const std::string_view line = session.listing_line;
    if (line.empty() || line.front() == ' ') continue;
    run([&] {
      session.listing_description = Columns(line, description_column, description_width);
    });
    run([&] { WriteFileEntry(session, progress); });
  }
  run([&] {
    session.listing_file.Close();
    session.area_data_file.Close();
  });
}

}  // namespace tvr
