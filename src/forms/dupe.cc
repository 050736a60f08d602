// The duplicate-topic warning's layout and its OK.
#include "forms/dupe.h"

#include <memory>

#include "forms/session.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"
#include "platform/ui/text_box.h"

namespace tvr {

// Leaves DuplicatePending alone: the press that raised the warning has already cleared it,
// so the operator's next Continue is judged afresh.
void AnswerDuplicateWarning(Session& session) {
  ui::Form& alt = *session.alt;
  alt.Get<ui::TextBox>("Text1").set_text("");
  alt.Get<ui::TextBox>("Text2").set_text("");
  alt.Get<ui::CommandButton>("Command1").set_enabled(true);
  if (session.dupe != nullptr) session.dupe->Hide();
}

ui::Form& CreateDupe(Session& session) {
  auto owned = std::make_unique<ui::Form>("Dupe", "Duplicate Topic Assignment", 8, 15, 7, 51,
                                          ui::Frame::kDouble);
  ui::Form& form = *owned;
  auto& ok = form.Add<ui::CommandButton>("Command1", "&OK", 1, 42, 3, 6);
  // An ordinary, editable text box that nothing reads.
  auto& message = form.Add<ui::TextBox>("Text1", 1, 3, 3, 38, false, true);
  message.set_text("You have chosen an already assigned Topic letter. Please make another choice.");

  ok.on_click = [&session] { AnswerDuplicateWarning(session); };

  session.dupe = &session.app.AddForm(std::move(owned));
  return *session.dupe;
}

}  // namespace tvr
