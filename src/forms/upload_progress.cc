// The progress fields' hand-over from the import's thread to the UI thread.
#include "forms/upload_progress.h"

#include "platform/text.h"

namespace tvr {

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

void UploadProgress::DirectoryPassedOver(std::string_view /*whole_path*/) {
  const std::lock_guard lock(mutex_);
  file_shown_ = false;
  ++version_;
}

void UploadProgress::Message(std::string_view line) {
  const std::lock_guard lock(mutex_);
  messages_.emplace_back(line);
  ++version_;
}

bool UploadProgress::ShowOn(ui::Form& start) {
  const std::lock_guard lock(mutex_);
  if (version_ == shown_version_) return false;
  shown_version_ = version_;
  if (any_entry_) {
    start.Get<ui::TextBox>("Text2").set_text(area_description_);
    start.Get<ui::TextBox>("Text5").set_text(DecimalTextWithBlank(files_total_));
    start.Get<ui::TextBox>("Text6").set_text(DecimalTextWithBlank(bytes_total_));
  }
  start.Get<ui::TextBox>("Text3").set_text(file_shown_ ? file_name_ : std::string());
  start.Get<ui::TextBox>("Text4").set_text(file_shown_ ? DecimalText(file_size_) : std::string());
  for (const std::string& line : messages_) start.Print(line);
  messages_.clear();
  return true;
}

}  // namespace tvr
