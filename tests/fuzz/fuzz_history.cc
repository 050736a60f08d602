// Fuzz target: a line of the import history (tvrcdup.hst). Any line either is passed over or
// decodes to a record that encodes back to a line decoding to the same record, so that the
// history command and undo act on exactly what a record can say.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/history.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Same(const tvr::HistoryRecord& a, const tvr::HistoryRecord& b) {
  const bool both_imports = a.kind == "import";
  return a.run == b.run && a.kind == b.kind && a.started == b.started && a.ended == b.ended &&
         a.outcome == b.outcome && a.status == b.status && a.changed == b.changed &&
         a.report == b.report &&
         (!both_imports ||
          (a.family == b.family && a.drive.letter == b.drive.letter &&
           a.drive.host == b.drive.host && a.drive.kind == b.drive.kind && a.topic == b.topic &&
           a.areas == b.areas && a.first_area == b.first_area && a.last_area == b.last_area &&
           a.entries == b.entries && a.bytes == b.bytes && a.missing == b.missing)) &&
         (both_imports || a.took_back == b.took_back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto record = tvr::HistoryRecord::Decode(line);
  if (!record) return 0;
  Require(record->run > 0);
  const std::string encoded = record->Encode();
  Require(!encoded.empty() && encoded.back() == '\n');
  Require(encoded.find('\n') == encoded.size() - 1);  // one record, one line
  const auto again =
      tvr::HistoryRecord::Decode(std::string_view(encoded).substr(0, encoded.size() - 1));
  Require(again.has_value() && Same(*again, *record));
  return 0;
}
