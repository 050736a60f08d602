// The upload form's view of a running import: the engine reports on its own thread, the
// UI thread shows the latest values on the progress fields when it draws.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "import/observer.h"

namespace tvr::ui {
class Form;
}  // namespace tvr::ui

namespace tvr {

class UploadProgress final : public ImportObserver {
 public:
  // Called on the import's thread: each keeps only the latest values, formats nothing.
  void EntryWritten(const EntryProgress& progress) override;
  void DirectoryPassedOver(std::string_view whole_path) override;
  void Message(std::string_view line) override;

  // Called on the UI thread: puts the latest values into the progress fields of `start`
  // (Text2 to Text6) and prints the lines reported since the last call on it. Returns
  // whether anything changed since the last call.
  bool ShowOn(ui::Form& start);
  // Every line reported through Message, in order: said again once the screen is restored.
  std::vector<std::string> Said();

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::string area_description_;
  std::string file_name_;
  std::int64_t file_size_ = 0;
  std::int64_t files_total_ = 0;
  std::int64_t bytes_total_ = 0;
  bool any_entry_ = false;   // the totals fields stay as they are until an entry is written
  bool file_shown_ = false;  // false once a directory was passed over: its fields are empty
  std::vector<std::string> messages_;  // not yet printed on the form
  std::vector<std::string> said_;
  std::uint64_t version_ = 0;  // counts every change
  // Only the UI thread reads and writes this.
  std::uint64_t shown_version_ = 0;
};

}  // namespace tvr
