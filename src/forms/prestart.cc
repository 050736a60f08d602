// The CD-ROM choice dialog's layout and handlers.
#include "forms/prestart.h"

#include <memory>

#include "forms/session.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/menu.h"

namespace tvr {

ui::Form& CreatePrestart(Session& session) {
  auto owned = std::make_unique<ui::Form>("Prestart", "", 8, 9, 10, 63, ui::Frame::kSingle);
  ui::Form& form = *owned;
  auto& combo = form.Add<ui::ComboBox>("Combo1", 2, 4, 1, 51, ui::ComboBox::Style::kDropDownCombo);
  form.Add<ui::Label>("Label1", "Which CDROM are you uploading?", 1, 5, 1, 51, ui::Align::kCenter);
  auto& ok = form.Add<ui::CommandButton>("Command1", "&OK", 4, 25, 3, 10);
  form.AddMenu({"quit_menu", "&Quit", {{"quit_all", "Q&uit", [&session] { session.app.End(0); }}}});

  form.on_load = [&form, &combo] {
    form.CentreOnScreen();
    combo.AddItem("Walnut Creek family of CDROMs");
    combo.AddItem("Night Owl 15");
    combo.SetListIndex(0);
  };
  // OK does not look at the choice: the upload form reads it from Combo1 when it needs it.
  ok.on_click = [&session, &form] {
    form.Hide();
    session.start->Show();
  };

  session.prestart = &session.app.AddForm(std::move(owned));
  return *session.prestart;
}

}  // namespace tvr
