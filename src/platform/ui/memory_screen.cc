// The in-memory screen that tests script: a size, queued events, the last picture shown.
#include <poll.h>

#include <algorithm>

#include "platform/ui/screen.h"

namespace tvr::ui {

MemoryScreen::MemoryScreen(int cols, int rows) : cols_(cols), rows_(rows), shown_(cols, rows) {}

void MemoryScreen::Present(const CellBuffer& buffer, int cursor_row, int cursor_col) {
  shown_ = buffer;
  // Any negative row hides the cursor. Both fields then become -1 whatever column was passed, so a
  // hidden cursor reads the same each time.
  cursor_row_ = cursor_row < 0 ? -1 : cursor_row;
  cursor_col_ = cursor_row < 0 ? -1 : cursor_col;
}

std::optional<Event> MemoryScreen::WaitEvent() {
  if (script_.empty()) {
    // Wakes are looked for only once the script is empty, so scripted events come first.
    if (TakeWake()) return Event::Of(Key::kWake);
    return std::nullopt;
  }
  Event event = script_.front();
  script_.pop_front();
  return event;
}

Event MemoryScreen::WaitEventFor(std::chrono::milliseconds timeout) {
  if (std::optional<Event> event = WaitEvent()) return *event;
  // The hook runs before the poll, so a wake it raises is reported by this call, while an event it
  // pushes waits for the next one.
  if (idle_) idle_();
  pollfd wake{wake_fd(), POLLIN, 0};
  const auto wait = std::min(timeout, std::chrono::milliseconds(1));
  // The floor of 0 matters because poll takes a negative timeout as "wait without limit".
  if (poll(&wake, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count()))) > 0 && TakeWake()) {
    return Event::Of(Key::kWake);
  }
  return Event::Of(Key::kNone);
}

void MemoryScreen::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  script_.push_back(Event::Of(Key::kResize));
}

void MemoryScreen::Push(const Event& event) { script_.push_back(event); }

void MemoryScreen::Type(std::string_view bytes) {
  for (char byte : bytes) script_.push_back(Event::Character(static_cast<std::uint8_t>(byte)));
}

}  // namespace tvr::ui
