// The commands' progress line and the preview's plan, as text and as JSON.
#include "startup/command_output.h"

#include <cinttypes>

#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

namespace {

std::string Family(const ImportChoices& choices) {
  return *choices.family == DiscFamily::kWalnutCreek ? "walnut" : "nightowl";
}

std::string Bytes(std::int64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

std::string MinutesSeconds(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// A JSON string of code page 850 bytes.
std::string Json(std::string_view cp850) {
  std::string out = "\"";
  for (const char c : Cp850ToUtf8(cp850)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Letter(std::uint8_t letter) { return std::string(1, static_cast<char>(letter)); }

}  // namespace

CommandProgress::CommandProgress(std::FILE* err, bool terminal, std::int64_t directories)
    : err_(err), terminal_(terminal), directories_(directories) {}

void CommandProgress::AreaBegun(const AreaRecord& area) {
  const std::lock_guard lock(mutex_);
  EndArea();
  ++directory_;
  in_area_ = true;
  area_name_ = TrimTrailingBlanks(area.area_name);
  area_path_ = TrimTrailingBlanks(area.area_path);
  area_entries_ = area_bytes_ = 0;
  Draw(false);
}

void CommandProgress::EntryWritten(const EntryProgress& progress) {
  const std::lock_guard lock(mutex_);
  ++area_entries_;
  area_bytes_ += progress.file_size;
  entries_ = progress.files_total;
  bytes_ = progress.bytes_total;
  Draw(false);
}

void CommandProgress::DirectoryPassedOver(std::string_view whole_path) {
  const std::lock_guard lock(mutex_);
  PassedOver(whole_path, "path longer than 32 characters");
}

void CommandProgress::PassedOverAsExisting(std::string_view path) {
  const std::lock_guard lock(mutex_);
  PassedOver(path, "already an area of this board");
}

void CommandProgress::PassedOver(std::string_view path, std::string_view why) {
  EndArea();
  ++directory_;
  if (!terminal_) {
    std::fprintf(err_, "directory %" PRId64 ": %s passed over, %.*s\n", directory_,
                 Cp850ToUtf8(path).c_str(), static_cast<int>(why.size()), why.data());
  }
  Draw(false);
}

void CommandProgress::Message(std::string_view line) {
  const std::lock_guard lock(mutex_);
  if (line_shown_) std::fputs("\r\x1b[K", err_);
  std::fprintf(err_, "%s\n", Cp850ToUtf8(line).c_str());
  line_shown_ = false;
}

void CommandProgress::Finish() {
  const std::lock_guard lock(mutex_);
  EndArea();
  if (terminal_) {
    Draw(true);
    if (line_shown_) std::fputc('\n', err_);
  }
  std::fflush(err_);
}

void CommandProgress::Tick() {
  const std::lock_guard lock(mutex_);
  if (stale_) Draw(true);
}

void CommandProgress::EndArea() {
  if (!in_area_) return;
  in_area_ = false;
  if (terminal_) return;
  std::fprintf(err_, "directory %" PRId64 ": %s -> %s, %" PRId64 " entries, %" PRId64 " bytes\n",
               directory_, Cp850ToUtf8(area_path_).c_str(), area_name_.c_str(), area_entries_,
               area_bytes_);
}

void CommandProgress::Draw(bool force) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - drawn_ < std::chrono::milliseconds(100)) {
    stale_ = true;
    return;
  }
  stale_ = false;
  drawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = "directory " + std::to_string(directory_);
  if (directories_ > 0) line += " of " + std::to_string(directories_);
  line += ", " + std::to_string(entries_) + " entries, " + Bytes(bytes_);
  if (elapsed > 0.2) {
    line += ", " + std::to_string(static_cast<long long>(entries_ / elapsed)) + " entries/s";
    if (directories_ > 0 && directory_ > 0 && directory_ <= directories_) {
      line += ", " +
              MinutesSeconds(elapsed * static_cast<double>(directories_ - directory_) /
                             static_cast<double>(directory_)) +
              " left";
    }
  }
  std::fprintf(err_, "\r\x1b[K%s", line.c_str());
  std::fflush(err_);
  line_shown_ = true;
}

std::string PlanText(const ImportPlan& plan, const ImportChoices& choices, std::string_view board) {
  const bool walnut = *choices.family == DiscFamily::kWalnutCreek;
  std::string out = "Preview: the " + std::string(walnut ? "Walnut Creek" : "Night Owl 15") +
                    " disc in " + UpperCase(choices.cd_drive) + " onto the board in " +
                    std::string(board) + " (" + std::to_string(plan.areas_before) +
                    " areas now). Nothing was written.\n";
  char row[512];
  std::snprintf(row, sizeof row, "%-8s  %-32s  %-5s  %7s  %7s  %12s  %s\n", "area", "path", "topic",
                "files", "missing", "bytes", "description");
  out += row;
  for (const PlannedArea& a : plan.areas) {
    const std::string path = Cp850ToUtf8(a.area_path);
    std::snprintf(row, sizeof row,
                  "%-8s  %s%*s  %-5s  %7" PRId64 "  %7" PRId64 "  %12" PRId64 "  %s%s\n",
                  a.area_name.c_str(), path.c_str(),
                  static_cast<int>(32 - std::min<std::size_t>(32, a.area_path.size())), "",
                  Letter(a.topic_letter).c_str(), a.files, a.missing, a.bytes,
                  Cp850ToUtf8(a.description).c_str(),
                  a.alternate_listing ? "  [listing from \\NIGHT\\TEXT]" : "");
    out += row;
  }
  out += "Passed over: " + std::to_string(plan.passed_over.size()) + "\n";
  for (const PassedOverDirectory& p : plan.passed_over) {
    out += "  " + Cp850ToUtf8(p.path) + ": " + Cp850ToUtf8(p.reason) + "\n";
  }
  std::string again;
  for (const PlannedArea& a : plan.areas) {
    if (a.existing.empty()) continue;
    again += "  " + Cp850ToUtf8(a.area_path) + " is already";
    for (const std::string& name : a.existing) again += " " + Cp850ToUtf8(EscapeControlBytes(name));
    again += ", would be " + a.area_name + " too\n";
  }
  if (!again.empty()) {
    out += "Already areas of this board (--skip-existing passes them over):\n" + again;
  }
  out += "Totals: " + std::to_string(plan.areas.size()) + " areas";
  if (!plan.areas.empty()) {
    out += " (" + plan.areas.front().area_name + " to " + plan.areas.back().area_name + ")";
  }
  out += ", " + std::to_string(plan.files) + " entries, " + std::to_string(plan.missing) +
         " of them missing on the disc, " + std::to_string(plan.bytes) + " bytes\n";
  if (plan.status == 0) {
    out += "The import would be complete (exit status 0).\n";
  } else {
    out += "The import would end with exit status " + std::to_string(plan.status) + ": " +
           Cp850ToUtf8(plan.ending) + "\n";
  }
  return out;
}

std::string PlanJson(const ImportPlan& plan, const ImportChoices& choices, bool topic_chosen) {
  std::string out = "{\"family\":\"" + Family(choices) +
                    "\",\"drive\":" + Json(UpperCase(choices.cd_drive)) +
                    ",\"topic\":" + (topic_chosen ? Json(Letter(choices.topic_letter)) : "null") +
                    ",\"areas_before\":" + std::to_string(plan.areas_before) + ",\"areas\":[";
  for (std::size_t i = 0; i < plan.areas.size(); ++i) {
    const PlannedArea& a = plan.areas[i];
    if (i > 0) out += ',';
    out += "{\"area\":" + Json(a.area_name) + ",\"path\":" + Json(a.area_path) +
           ",\"description\":" + Json(a.description) +
           ",\"topic\":" + Json(Letter(a.topic_letter)) + ",\"listing\":\"" +
           (a.alternate_listing ? "alternate" : "files.bbs") +
           "\",\"files\":" + std::to_string(a.files) + ",\"missing\":" + std::to_string(a.missing) +
           ",\"bytes\":" + std::to_string(a.bytes) + ",\"existing\":[";
    for (std::size_t k = 0; k < a.existing.size(); ++k) {
      out += (k > 0 ? "," : "") + Json(a.existing[k]);
    }
    out += "]}";
  }
  out += "],\"passed_over\":[";
  for (std::size_t i = 0; i < plan.passed_over.size(); ++i) {
    out += (i > 0 ? ",{\"path\":" : "{\"path\":") + Json(plan.passed_over[i].path) +
           ",\"reason\":" + Json(plan.passed_over[i].reason) + "}";
  }
  out += "],\"totals\":{\"areas\":" + std::to_string(plan.areas.size()) +
         ",\"files\":" + std::to_string(plan.files) +
         ",\"missing\":" + std::to_string(plan.missing) +
         ",\"bytes\":" + std::to_string(plan.bytes) +
         ",\"passed_over\":" + std::to_string(plan.passed_over.size()) +
         "},\"status\":" + std::to_string(plan.status) +
         ",\"ending\":" + (plan.status == 0 ? "null" : Json(plan.ending)) + "}\n";
  return out;
}

}  // namespace tvr
