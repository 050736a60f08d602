// The import history as the history command shows it: a table, or one JSON object.
#pragma once

#include <string>
#include <vector>

#include "import/history.h"

namespace tvr {

// `history` oldest first, as read; both show it newest first.
std::string HistoryText(const std::vector<HistoryRecord>& history);
std::string HistoryJson(const std::vector<HistoryRecord>& history);

}  // namespace tvr
