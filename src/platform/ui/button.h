// Command buttons: a caption with an accelerator letter, and what a press runs.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// A command button; its caption marks the accelerator with "&" ("&Continue").
class CommandButton final : public Control {
 public:
  CommandButton(std::string name, std::string caption, int top, int left, int height, int width);
  const std::string& caption() const { return caption_; }
  // The accelerator letter in upper case, 0 when the caption has none.
  char accelerator() const;
  std::function<void()> on_click;
  // Runs on_click when the button is enabled.
  void Click();

  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;

 private:
  std::string caption_;
};

}  // namespace tvr::ui
