// The new-topic dialog: one new topic letter and description, checked against dbgroup.cfg.
#pragma once

namespace tvr::ui {
class Form;
}  // namespace tvr::ui

namespace tvr {
struct Session;

// Builds Alt, adds it to session.app and sets session.alt. Not loaded yet.
ui::Form& CreateAlt(Session& session);

}  // namespace tvr
