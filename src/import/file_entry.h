// The file-entry writer: one listing line becomes one measured entry of the area's data file.
#pragma once

#include "forms/session.h"
#include "platform/ui/form.h"

namespace tvr {

// The upload form's progress fields, looked up once per import.
struct ProgressFields {
  ui::TextBox* area;         // Text2, "Database Name:"
  ui::TextBox* file_name;    // Text3, "File Name:"
  ui::TextBox* file_size;    // Text4, "File Size:"
  ui::TextBox* files_total;  // Text5, "Total Uploaded:"
  ui::TextBox* bytes_total;  // Text6, "Bytes:"

  static ProgressFields Of(const ui::Form& start);
};

// Builds the entry for session.listing_line and session.listing_description in
// session.current_area, measures the listed file (a file that is missing measures 0 and is
// never created), appends the entry to session.area_data_file, and only once it is written
// shows it on the progress fields and counts it in the totals. Runs under the writer's own
// error policy.
// REQUIRES: the file-area creation of session.current_area has run.
void WriteFileEntry(Session& session, const ProgressFields& progress);

}  // namespace tvr
