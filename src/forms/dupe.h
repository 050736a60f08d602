// The duplicate-topic warning shown beside the new-topic dialog.
#pragma once

namespace tvr::ui {
class Form;
}  // namespace tvr::ui

namespace tvr {
struct Session;

// Builds Dupe, adds it to session.app and sets session.dupe. It has no load step and
// stands at row 8, column 15 whatever the screen size.
ui::Form& CreateDupe(Session& session);

// What the warning's OK does: empties the new-topic dialog's two boxes, enables its Continue
// and hides the warning (when it has been made). REQUIRES: session.alt is made.
void AnswerDuplicateWarning(Session& session);

}  // namespace tvr
