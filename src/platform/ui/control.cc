// The control base class: what every control has, whatever its kind.
#include "platform/ui/control.h"

#include <utility>

namespace tvr::ui {

Control::Control(std::string name, int top, int left, int height, int width)
    : name_(std::move(name)), top_(top), left_(left), height_(height), width_(width) {}

void Control::set_visible(bool visible) {
  visible_ = visible;
  if (!visible_) CloseList();
}

void Control::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) CloseList();
}

}  // namespace tvr::ui
