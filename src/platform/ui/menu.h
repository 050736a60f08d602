// A form's menu bar: its titles and the items each title drops down.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tvr::ui {

struct MenuItem {
  std::string name;
  std::string caption;  // with "&"
  std::function<void()> on_click;
};

struct MenuTitle {
  std::string name;
  std::string caption;  // with "&"
  std::vector<MenuItem> items;
};

}  // namespace tvr::ui
