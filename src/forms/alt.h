// The new-topic dialog: one new topic letter and description, checked against dbgroup.cfg.
#pragma once

#include "forms/session.h"
#include "platform/ui/form.h"

namespace tvr {

// Builds Alt, adds it to session.app and sets session.alt. Not loaded yet.
ui::Form& CreateAlt(Session& session);

}  // namespace tvr
