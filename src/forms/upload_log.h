// The upload log tvrcdup.log: the over-long directory lines and the run's totals.
#pragma once

#include <string_view>

#include "forms/session.h"

namespace tvr {

// One line about a directory whose path does not fit the area record: `path` and the remark.
// Such a directory gets two, each written on its own: the path as stored (its first 32
// characters), then the whole path.
void LogLongPath(Session& session, std::string_view path);

// The two totals lines, from the texts of the upload form's Text5 and Text6 as they stand.
void LogTotals(Session& session);

}  // namespace tvr
