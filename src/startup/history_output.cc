// The history command's output.
#include "startup/history_output.h"

#include <cstdio>

#include "platform/text.h"

namespace tvr {

namespace {

// A JSON string of UTF-8 `text`; a byte that is not part of a UTF-8 character (a host path
// may hold any) is shown as U+FFFD.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[i++];
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
      ++i;
    } else if (byte < 0x80) {
      out += text[i++];
    } else {
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
      bool whole = length != 0 && byte < 0xF5 && i + length <= text.size();
      for (std::size_t k = 1; whole && k < length; ++k) {
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (whole) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return out + "\"";
}

std::string Family(const std::string& family) {
  if (family == "walnut") return "Walnut Creek";
  if (family == "nightowl") return "Night Owl";
  return family;
}

}  // namespace

std::string HistoryText(const std::vector<HistoryRecord>& history) {
  if (history.empty()) return "No runs in the history of this board yet.\n";
  std::string out;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    const HistoryRecord& r = *it;
    out += "run " + std::to_string(r.run) + "  " + r.kind + "  " + r.started + " to " +
           (r.ended.empty() ? "(cut off)" : r.ended) + "  " + r.outcome + " (status " +
           std::to_string(r.status) + ")\n";
    if (r.kind == "import") {
      out += "  " + Family(r.family) + " from " + r.drive.letter;
      if (!r.drive.host.empty()) {
        out += " = " + r.drive.host + (r.drive.kind.empty() ? "" : " (" + r.drive.kind + ")");
      }
      if (!r.topic.empty() && r.topic != " ") out += ", topic " + Cp850ToUtf8(r.topic);
      out += '\n';
      out += "  areas " + std::to_string(r.areas);
      if (r.areas > 0) {
        out += " (" + Cp850ToUtf8(r.first_area) +
               (r.areas > 1 ? " to " + Cp850ToUtf8(r.last_area) : "") + ")";
      }
      out += ", entries " + std::to_string(r.entries) + ", bytes " + std::to_string(r.bytes) +
             ", missing " + std::to_string(r.missing) + '\n';
    } else if (!r.took_back.empty()) {
      out += "  took back run";
      out += r.took_back.size() > 1 ? "s" : "";
      for (std::size_t i = 0; i < r.took_back.size(); ++i) {
        out += (i > 0 ? ", " : " ") + std::to_string(r.took_back[i]);
      }
      out += '\n';
    }
    if (!r.report.empty()) out += "  " + r.report + '\n';
  }
  return out;
}

std::string HistoryJson(const std::vector<HistoryRecord>& history) {
  std::string out = "{\"version\":1,\"runs\":[";
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    const HistoryRecord& r = *it;
    if (it != history.rbegin()) out += ',';
    out += "{\"run\":" + std::to_string(r.run) + ",\"kind\":" + JsonString(r.kind) +
           ",\"started\":" + JsonString(r.started) +
           ",\"ended\":" + (r.ended.empty() ? "null" : JsonString(r.ended)) +
           ",\"outcome\":" + JsonString(r.outcome) + ",\"status\":" + std::to_string(r.status) +
           ",\"changed\":" + (r.changed ? "true" : "false");
    if (r.kind == "import") {
      out += ",\"family\":" + JsonString(r.family) + ",\"drive\":" + JsonString(r.drive.letter) +
             ",\"maps\":" + (r.drive.host.empty() ? "null" : JsonString(r.drive.host)) +
             ",\"maps_kind\":" + (r.drive.kind.empty() ? "null" : JsonString(r.drive.kind)) +
             ",\"topic\":" + JsonString(Cp850ToUtf8(r.topic)) +
             ",\"areas\":" + std::to_string(r.areas) +
             ",\"first_area\":" + (r.areas > 0 ? JsonString(Cp850ToUtf8(r.first_area)) : "null") +
             ",\"last_area\":" + (r.areas > 0 ? JsonString(Cp850ToUtf8(r.last_area)) : "null") +
             ",\"entries\":" + std::to_string(r.entries) + ",\"bytes\":" + std::to_string(r.bytes) +
             ",\"missing\":" + std::to_string(r.missing);
    } else {
      out += ",\"took_back\":[";
      for (std::size_t i = 0; i < r.took_back.size(); ++i) {
        out += (i > 0 ? "," : "") + std::to_string(r.took_back[i]);
      }
      out += ']';
    }
    out += ",\"report\":" + (r.report.empty() ? std::string("null") : JsonString(r.report)) + '}';
  }
  return out + "]}\n";
}

}  // namespace tvr
