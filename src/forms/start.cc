// The upload form's layout, its load handler and its New Group and Quit handlers.
#include "forms/start.h"

#include <memory>
#include <string>
#include <vector>

#include "forms/alt.h"
#include "forms/session.h"
#include "import/engine.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/control.h"
#include "platform/ui/drive_list.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/menu.h"
#include "platform/ui/text_box.h"

namespace tvr {
namespace {

constexpr std::size_t kAreaRecordLength = AreaRecord::kSize;
constexpr std::size_t kTopicRecordLength = TopicRecord::kSize;
constexpr std::size_t kSysPathsRecordLength = SystemPaths::kSize;

// The record count of an open board file as the board counts it, in 16 bits. A file past
// what the count holds (BoardCountRefusal) is refused before anything is written: a count
// cast to 16 bits would wrap, and new records would be written over the ones there.
std::int16_t BoardCount(Session& session, RecordFile& file, std::string_view name) {
  const std::int64_t count =
      RecordCount(file.Length(), static_cast<std::int64_t>(file.record_length()));
  const std::string refusal = BoardCountRefusal(name, count);
  if (!refusal.empty()) session.app.End(kBoardRefused, refusal);
  return static_cast<std::int16_t>(count);
}

// The board files, opened in this order and kept open for the run. The two counts are taken
// as soon as their file is open, so that a board past them is refused at once. Nothing of
// the board is created, emptied or written here: another run may be changing it now, and
// the forms change it only under its hold. So database.cfg or dbgroup.cfg, when missing, is
// left closed and counts 0, and the log is not opened (BeginUnderHold does both, held).
void OpenBoardFiles(Session& session) {
  if (session.fs.MeasureLength(kAreaFile)) {
    session.state.database_file = session.fs.OpenRecordFile(
        kAreaFile, kAreaRecordLength, Access::kReadWrite, Sharing::kCompatibility);
    session.state.area_count = BoardCount(session, session.state.database_file, kAreaFile);
  }
  if (session.fs.MeasureLength(kTopicFile)) {
    session.dbgroup_file = session.fs.OpenRecordFile(kTopicFile, kTopicRecordLength,
                                                     Access::kReadWrite, Sharing::kCompatibility);
    session.topic_count = BoardCount(session, session.dbgroup_file, kTopicFile);
  }
  // Start-up found syspaths.cfg here.
  session.syspaths_file = session.fs.OpenRecordFile(kSysPathsFile, kSysPathsRecordLength,
                                                    Access::kReadWrite, Sharing::kCompatibility);
  session.log_due = true;
}

// Whole records only: a trailing partial record is not read. Only Kind 'F' is listed; a
// board without dbgroup.cfg lists none.
void ListTopics(Session& session, ui::ComboBox& combo) {
  if (!session.dbgroup_file.IsOpen()) return;
  const std::int64_t whole_records =
      session.dbgroup_file.Length() / static_cast<std::int64_t>(kTopicRecordLength);
  for (std::int64_t n = 1; n <= whole_records; ++n) {
    session.topic_buffer = TopicRecord::Decode(session.dbgroup_file.ReadRecord(n));
    if (session.topic_buffer.kind == 'F') combo.AddItem(TopicListItem(session.topic_buffer));
  }
}

// The drive table in letter order, starting on the drive that holds the current directory
// (the first drive when none does).
void FillDrives(Session& session, ui::DriveListBox& drive_list) {
  const DriveTable& table = session.fs.drives();
  std::vector<ui::DriveListBox::DriveEntry> entries;
  for (const auto& [letter, host_dir] : table.drives()) entries.push_back({letter, host_dir});
  drive_list.SetDrives(std::move(entries));
  const char current = table.DriveHolding(session.fs.HostPath("."));
  if (current != 0) {
    drive_list.SelectDrive(current);
  } else if (!table.drives().empty()) {
    drive_list.SetListIndex(0);
  }
}

void NewGroup(Session& session) {
  if (session.alt == nullptr) CreateAlt(session);
  session.alt->Load();
  session.start->Hide();
  session.alt->Show();
}

}  // namespace

std::string TopicListItem(const TopicRecord& topic) {
  return std::string(1, static_cast<char>(topic.letter)) + " - " + topic.description;
}

ui::Form& CreateStart(Session& session) {
  auto owned = std::make_unique<ui::Form>("Start", " Tavinor ROM Uploader v1.21 ", 11, 14, 13, 54,
                                          ui::Frame::kSingle);
  ui::Form& form = *owned;
  using ui::Align;
  // Added in focus order; labels never take the focus.
  form.Add<ui::Label>("Label1", "What drive is your CDROM?", 2, 7, 1, 25, Align::kLeft);
  auto& drive_list = form.Add<ui::DriveListBox>("Drive1", 2, 34, 1, 5);
  form.Add<ui::Label>("Label2", "What group do you want bases added to?", 4, 2, 1, 40,
                      Align::kLeft);
  auto& topics = form.Add<ui::ComboBox>("Combo1", 5, 2, 1, 43, ui::ComboBox::Style::kDropDownList);
  auto& continue_button = form.Add<ui::CommandButton>("Command1", "&Continue", 7, 13, 3, 12);
  form.set_default_button(&continue_button);
  auto& new_group = form.Add<ui::CommandButton>("Command2", "&New Group", 7, 26, 3, 13);
  // The progress fields only show what the import sets: read-only, so they take no focus
  // (they are out of sight until Continue) and no typing.
  const auto progress = [&form](const char* name, int top, int left, int width) {
    form.Add<ui::TextBox>(name, top, left, 3, width, true).set_read_only(true);
  };
  form.Add<ui::Label>("Label3", "Database Name:", 12, 0, 1, 14, Align::kLeft);
  progress("Text2", 11, 14, 36);
  form.Add<ui::Label>("Label4", "File Name:", 15, 2, 1, 12, Align::kRight);
  progress("Text3", 14, 14, 14);
  form.Add<ui::Label>("Label5", "File Size:", 15, 30, 1, 10, Align::kRight);
  progress("Text4", 14, 40, 10);
  form.Add<ui::Label>("Label6", "Total Uploaded:", 18, 3, 1, 15, Align::kLeft);
  progress("Text5", 17, 18, 10);
  form.Add<ui::Label>("Label7", "Bytes:", 18, 31, 1, 7, Align::kRight);
  progress("Text6", 17, 38, 12);
  form.AddMenu({"quit", "&Quit", {{"quit_all", "Q&uit", [&session] { session.app.End(0); }}}});

  form.on_load = [&session, &form, &drive_list, &topics] {
    OpenBoardFiles(session);
    form.set_height(kStartWaitingHeight);
    form.CentreOnScreen();
    ListTopics(session, topics);
    // With no topic listed there is nothing to select; the list stays without a selection.
    if (topics.ItemCount() > 0) topics.SetListIndex(0);
    FillDrives(session, drive_list);
  };
  continue_button.on_click = [&session] {
    if (session.on_continue) session.on_continue();
  };
  new_group.on_click = [&session] { NewGroup(session); };

  session.start = &session.app.AddForm(std::move(owned));
  return *session.start;
}

}  // namespace tvr
