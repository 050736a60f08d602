// The history command's output.
#include "startup/history_output.h"

#include "platform/text.h"
#include "startup/json_writer.h"

namespace tvr {

namespace {

// Renders the run history as text or JSON, and an undo's outcome as JSON. Both history forms walk
// the records from the back, so the newest run comes first, and both branch on the kind: "import"
// gets the drive and the counts, anything else the runs it took back. The text form drops details
// that are empty, while the JSON form keeps their keys so that a program can rely on them.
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
    // An empty end time is shown as "(cut off)", so the line keeps its shape.
    out += "run " + std::to_string(r.run) + "  " + r.kind + "  " + r.started + " to " +
           (r.ended.empty() ? "(cut off)" : r.ended) + "  " + r.outcome + " (status " +
           std::to_string(r.status) + ")\n";
    if (r.kind == "import") {
      out += "  " + Family(r.family) + " from " + r.drive.letter;
      // The kind is shown only beside a host: letter D:, host /mnt/cd and kind x give "D: =
      // /mnt/cd (x)".
      if (!r.drive.host.empty()) {
        out += " = " + r.drive.host + (r.drive.kind.empty() ? "" : " (" + r.drive.kind + ")");
      }
      // A topic of one blank counts as none here; the JSON form writes it as it stands.
      if (!r.topic.empty() && r.topic != " ") out += ", topic " + Cp850ToUtf8(r.topic);
      out += '\n';
      out += "  areas " + std::to_string(r.areas);
      // No areas, no brackets; one area shows its name alone; three show "areas 3 (A to C)".
      if (r.areas > 0) {
        out += " (" + Cp850ToUtf8(r.first_area) +
               (r.areas > 1 ? " to " + Cp850ToUtf8(r.last_area) : "") + ")";
      }
      out += ", entries " + std::to_string(r.entries) + ", bytes " + std::to_string(r.bytes) +
             ", missing " + std::to_string(r.missing) + '\n';
    } else if (!r.took_back.empty()) {
      // Runs 4 and 5 give "took back runs 4, 5"; an empty list leaves the line out.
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

// An empty history still gives a whole document, with "runs" as an empty array. The head's keys go
// into the same outer object, so it must be open before WriteHead.
std::string HistoryJson(const DocumentHead& head, const std::vector<HistoryRecord>& history) {
  JsonWriter json;
  json.BeginObject();
  WriteHead(json, head);
  json.Key("runs").BeginArray();
  // Call it right after Key: either branch writes exactly one value, which completes the pair.
  const auto text_or_null = [&json](const std::string& text) {
    if (text.empty()) {
      json.Null();
    } else {
      json.Utf8(text);
    }
  };
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    const HistoryRecord& r = *it;
    json.BeginObject();
    json.Key("run").Int(r.run).Key("kind").Utf8(r.kind).Key("started").Utf8(r.started);
    json.Key("ended");
    text_or_null(r.ended);
    json.Key("outcome").Utf8(r.outcome).Key("status").Int(r.status);
    json.Key("changed").Bool(r.changed);
    if (r.kind == "import") {
      json.Key("family").Utf8(r.family).Key("drive").Utf8(r.drive.letter);
      json.Key("maps");
      text_or_null(r.drive.host);
      json.Key("maps_kind");
      text_or_null(r.drive.kind);
      json.Key("topic").Cp850(r.topic).Key("areas").Int(r.areas);
      json.Key("first_area");
      text_or_null(r.first_area);
      json.Key("last_area");
      text_or_null(r.last_area);
      json.Key("entries").Int(r.entries).Key("bytes").Int(r.bytes).Key("missing").Int(r.missing);
    } else {
      json.Key("took_back").BeginArray();
      for (const std::int64_t run : r.took_back) json.Int(run);
      json.EndArray();
    }
    json.Key("report");
    text_or_null(r.report);
    json.EndObject();
  }
  json.EndArray().EndObject();
  return json.Text();
}

// The caller says whether the run was dry; the outcome is not consulted for it. Both arrays are
// written even when empty.
std::string UndoJson(const DocumentHead& head, const UndoOutcome& outcome, bool dry_run) {
  JsonWriter json;
  json.BeginObject();
  WriteHead(json, head);
  json.Key("dry_run").Bool(dry_run);
  json.Key("taking_back").BeginArray();
  for (const std::string& line : outcome.taking_back) json.Cp850(line);
  json.EndArray();
  json.Key("took_back").BeginArray();
  for (const std::int64_t run : outcome.runs) json.Int(run);
  json.EndArray();
  json.Key("line").Cp850(outcome.line);
  json.EndObject();
  return json.Text();
}

}  // namespace tvr
