// The upload log tvrcdup.log: the over-long directory lines and the run's totals.
#pragma once

#include <string_view>

namespace tvr {

struct ImportState;

// One line about a directory whose path does not fit the area record: `path` and the remark.
// Such a directory gets two, each written on its own: the path as stored (its first 32
// characters), then the whole path.
void LogLongPath(ImportState& state, std::string_view path);

// The two totals lines, from the counters: each number with its leading blank, as the
// progress fields show it, or nothing at all when no entry was written.
void LogTotals(ImportState& state);

}  // namespace tvr
