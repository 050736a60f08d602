// The new-topic dialog's layout and its Continue: the duplicate scan and the one append.
#include "forms/alt.h"

#include <memory>
#include <optional>
#include <string>

#include "forms/dupe.h"
#include "forms/session.h"
#include "import/exit_status.h"
#include "import/journaled_run.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/text_box.h"

namespace tvr {
namespace {

// The letter box as the scan tests it and as it is stored: blanks trimmed, upper-cased, its
// first byte. The scan and the stored letter agree, so a taken letter can never be stored
// a second time in another case or spelling. nullopt when the box holds only blanks.
std::optional<std::uint8_t> TopicLetter(std::string_view letter_box) {
  const std::string key = UpperCase(TrimBlanks(letter_box));
  if (key.empty()) return std::nullopt;
  return static_cast<std::uint8_t>(key[0]);
}

void ShowDuplicateWarning(Session& session) {
  if (session.dupe == nullptr) CreateDupe(session);
  session.dupe->Load();
  session.dupe->Show();
}

// Reads records 1 to TopicCount into the topic buffer, stopping at the first whose Letter
// is `letter`. Every record is read even when there is no letter to test, so the buffer
// always ends on the last record read.
bool LetterTaken(Session& session, std::optional<std::uint8_t> letter, std::int64_t topics) {
  for (std::int64_t n = 1; n <= topics; ++n) {
    session.topic_buffer = TopicRecord::Decode(session.dbgroup_file.ReadRecord(n));
    if (letter && session.topic_buffer.letter == *letter) return true;
  }
  return false;
}

void AddTopic(Session& session, std::uint8_t letter, const std::string& description) {
  session.topic_buffer.SetTopic(letter, description);  // Tail stays: the last record read
  const std::int64_t record_number = NextTopicRecord(session.dbgroup_file.Length());
  session.dbgroup_file.WriteRecord(record_number, session.topic_buffer.Encode());

  auto& topics = session.start->Get<ui::ComboBox>("Combo1");
  // The item starts with the letter as stored, since the importers file every new area
  // under the item's first character; the description is shown as typed.
  const std::string item = std::string(1, static_cast<char>(letter)) + " - " + description;
  session.topic_added = Session::AddedTopic{item, record_number};
  topics.AddItem(item);
  topics.SetListIndex(topics.ItemCount() - 1);
  session.start->Get<ui::CommandButton>("Command2").set_enabled(false);
  session.alt->Hide();
  session.start->Show();
}

// The two lines under the boxes that say why a Continue added nothing while another run
// holds the board; empty otherwise. The dialog has no exit for it: it stays open, and a
// Continue once the other run has ended adds the topic.
constexpr std::string_view kBusyLines[] = {"Another run of tvrcdup is changing this board:",
                                           "no topic was added. Try again when it ends."};

void SayBoardBusy(ui::Form& form, bool busy) {
  form.Get<ui::Label>("Label3").set_text(busy ? std::string(kBusyLines[0]) : std::string());
  form.Get<ui::Label>("Label4").set_text(busy ? std::string(kBusyLines[1]) : std::string());
}

void Continue(Session& session) {
  ui::Form& form = *session.alt;
  const std::string letter_box = form.Get<ui::TextBox>("Text1").text();
  const std::string description = form.Get<ui::TextBox>("Text2").text();
  const std::optional<std::uint8_t> letter = TopicLetter(letter_box);

  // The scan and the append are one step for every other run of this program: the board is
  // held for them, and the topics are counted as they are now (another run may have added
  // one since the form was loaded), so that a letter it took is seen as taken and an import
  // it is running never takes this topic for its own.
  const std::optional<BoardHold> hold = session.fs.HoldCurrentDirectory({kAreaFile, kTopicFile});
  SayBoardBusy(form, !hold);
  if (!hold) return;
  // A dbgroup.cfg that the load found missing is opened once there is one (another run may
  // have made it since), and created only for the append.
  if (session.fs.MeasureLength(kTopicFile)) OpenTopicsUnderHold(session);
  const std::int64_t topics = session.dbgroup_file.IsOpen()
                                  ? RecordCount(session.dbgroup_file.Length(),
                                                static_cast<std::int64_t>(TopicRecord::kSize))
                                  : 0;
  if (LetterTaken(session, letter, topics)) {
    form.Get<ui::CommandButton>("Command1").set_enabled(false);
    ShowDuplicateWarning(session);
    session.duplicate_pending = true;
  }
  // A letter box of blanks only counts as empty: there is no letter to store.
  if (letter && !description.empty() && !session.duplicate_pending) {
    if (topics >= kMostTopics) session.app.End(1, std::string(kNoRoomForATopic));
    OpenTopicsUnderHold(session);
    AddTopic(session, *letter, description);
  }
  session.duplicate_pending = false;
}

// Esc: back to the upload form with nothing written. A warning still on screen goes as its
// OK would take it, so the dialog is found as after OK when it is opened again.
void Cancel(Session& session) {
  AnswerDuplicateWarning(session);
  SayBoardBusy(*session.alt, false);
  session.alt->Hide();
  session.start->Show();
}

}  // namespace

ui::Form& CreateAlt(Session& session) {
  auto owned =
      std::make_unique<ui::Form>("Alt", "New Database Topic", 7, 15, 11, 50, ui::Frame::kSingle);
  ui::Form& form = *owned;
  form.Add<ui::TextBox>("Text1", 1, 19, 3, 4, true);
  form.Add<ui::Label>("Label1", "Topic Assignment:", 2, 2, 1, 17, ui::Align::kLeft);
  form.Add<ui::TextBox>("Text2", 4, 19, 3, 28, true);
  form.Add<ui::Label>("Label2", "Topic Description:", 5, 1, 1, 18, ui::Align::kLeft);
  auto& continue_button = form.Add<ui::CommandButton>("Command1", "&Continue", 1, 30, 3, 12);
  // Empty unless another run holds the board at Continue (SayBoardBusy).
  form.Add<ui::Label>("Label3", "", 7, 1, 1, 46, ui::Align::kLeft);
  form.Add<ui::Label>("Label4", "", 8, 1, 1, 46, ui::Align::kLeft);

  form.on_load = [&form] { form.CentreOnScreen(); };
  continue_button.on_click = [&session] { Continue(session); };
  form.on_escape = [&session] { Cancel(session); };

  session.alt = &session.app.AddForm(std::move(owned));
  return *session.alt;
}

}  // namespace tvr
