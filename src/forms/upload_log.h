// The upload log tvrcdup.log: the over-long directory lines and the run's totals.
#pragma once

#include <string_view>

#include "forms/session.h"

namespace tvr {

// Two lines for a directory whose path does not fit the area record: the path as stored
// (its first 32 characters) and the whole path, each followed by the same remark.
void LogLongPath(Session& session, std::string_view stored_path, std::string_view whole_path);

// The two totals lines, from the texts of the upload form's Text5 and Text6 as they stand.
void LogTotals(Session& session);

}  // namespace tvr
