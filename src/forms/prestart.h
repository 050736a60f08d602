// The CD-ROM choice dialog: which family of disc the upload reads.
#pragma once

namespace tvr::ui {
class Form;
}  // namespace tvr::ui

namespace tvr {
struct Session;

// The choice is the selected index of Combo1: 0 Walnut Creek, 1 Night Owl, anything else
// no import.
inline constexpr int kWalnutCreekChoice = 0;
inline constexpr int kNightOwlChoice = 1;

// Builds Prestart, adds it to session.app and sets session.prestart. Not loaded yet.
ui::Form& CreatePrestart(Session& session);

}  // namespace tvr
