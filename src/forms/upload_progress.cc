// The progress fields' hand-over from the import's thread to the UI thread.
#include "forms/upload_progress.h"

#include "forms/progress_text.h"
#include "platform/ui/form.h"
#include "platform/ui/text_box.h"

namespace tvr {

// Reports on the import's thread store their values under mutex_ and raise version_; ShowOn, on
// the UI thread, writes the boxes only when version_ has moved past shown_version_. Entries
// reported between two draws overwrite one another, while message lines queue until printed.
void UploadProgress::EntryWritten(const EntryProgress& progress) {
  const std::lock_guard lock(mutex_);
  area_description_.assign(progress.area_description);
  file_name_.assign(progress.file_name);
  file_size_ = progress.file_size;
  files_total_ = progress.files_total;
  bytes_total_ = progress.bytes_total;
  any_entry_ = true;
  file_shown_ = true;
  ++version_;
}

// Only the flag drops: the next ShowOn empties Text3 and Text4, while the area and totals keep the
// last entry's values.
void UploadProgress::DirectoryPassedOver(std::string_view /*whole_path*/) {
  const std::lock_guard lock(mutex_);
  file_shown_ = false;
  ++version_;
}

// Kept twice, since ShowOn empties messages_ after printing but said_ must still hold the whole
// run's lines for Said.
void UploadProgress::Message(std::string_view line) {
  const std::lock_guard lock(mutex_);
  messages_.emplace_back(line);
  said_.emplace_back(line);
  ++version_;
}

std::vector<std::string> UploadProgress::Said() {
  const std::lock_guard lock(mutex_);
  return said_;
}

namespace {

// A number shown whole in its box: exact when it fits, else in a unit (see ProgressNumber).
void ShowNumber(ui::Form& start, std::string_view box, std::int64_t value, bool leading_blank,
                Quantity quantity) {
  auto& text_box = start.Get<ui::TextBox>(box);
  text_box.set_text(ProgressNumber(value, text_box.TextCols(), leading_blank, quantity));
}

}  // namespace

bool UploadProgress::ShowOn(ui::Form& start) {
  const std::lock_guard lock(mutex_);
  // Three reports since the last draw raise version_ by three, yet one pass shows them and catches
  // up.
  if (version_ == shown_version_) return false;
  shown_version_ = version_;
  if (any_entry_) {
    start.Get<ui::TextBox>("Text2").set_text(area_description_);
    ShowNumber(start, "Text5", files_total_, true, Quantity::kCount);
    ShowNumber(start, "Text6", bytes_total_, true, Quantity::kBytes);
  }
  start.Get<ui::TextBox>("Text3").set_text(file_shown_ ? file_name_ : std::string());
  if (file_shown_) {
    ShowNumber(start, "Text4", file_size_, false, Quantity::kBytes);
  } else {
    start.Get<ui::TextBox>("Text4").set_text("");
  }
  for (const std::string& line : messages_) start.Print(line);
  messages_.clear();
  return true;
}

}  // namespace tvr
