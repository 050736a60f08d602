// The bottom of the forms toolkit: cells, events, and the screen backends behind one
// interface (a real terminal, or an in-memory screen that tests script).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvr::ui {

enum class Color : std::uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kWhite = 15,
};

struct Cell {
  char32_t ch = U' ';
  Color fg = Color::kBlack;
  Color bg = Color::kLightGrey;
  bool underline = false;  // the & letter of a caption
  bool reverse = false;    // focus highlight, open list selection
  bool operator==(const Cell&) const = default;
};

// A rectangle of cells; writes outside it are clipped.
class CellBuffer {
 public:
  CellBuffer(int cols, int rows, Cell fill = Cell{U' ', Color::kLightGrey, Color::kBlack});
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  bool Contains(int row, int col) const;
  // REQUIRES: Contains(row, col).
  Cell& At(int row, int col);
  const Cell& At(int row, int col) const;
  void Put(int row, int col, const Cell& cell);
  // Each character as code page 850 byte, drawn with `style`'s colours and flags.
  void PutCp850(int row, int col, std::string_view bytes, const Cell& style);
  // Characters as UTF-8, one line per row, rows joined by "\n"; trailing blanks kept.
  std::string ToString() const;
  std::string RowText(int row) const;

 private:
  int cols_;
  int rows_;
  std::vector<Cell> cells_;
};

enum class Key {
  kNone,
  kCharacter,  // `ch` holds the code page 850 byte typed
  kAlt,        // Alt + `ch` (a letter, as typed)
  kEnter,
  kTab,
  kBackTab,
  kEscape,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kF4,
  kF10,
  kAltDown,
  kClick,      // left button pressed at screen `row`, `col`
  kResize,     // the screen changed size
  kInterrupt,  // Ctrl+C
};

struct Event {
  Key key = Key::kNone;
  std::uint8_t ch = 0;
  int row = 0;
  int col = 0;

  static Event Of(Key key) { return Event{key}; }
  static Event Character(std::uint8_t c) { return Event{Key::kCharacter, c}; }
  static Event Alt(char letter) { return Event{Key::kAlt, static_cast<std::uint8_t>(letter)}; }
  static Event Click(int row, int col) { return Event{Key::kClick, 0, row, col}; }
  bool operator==(const Event&) const = default;
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // Shows `buffer`, with the text cursor at (cursor_row, cursor_col), hidden when
  // cursor_row < 0.
  virtual void Present(const CellBuffer& buffer, int cursor_row, int cursor_col) = 0;
  // Waits for the next event; nullopt when input has ended for good.
  virtual std::optional<Event> WaitEvent() = 0;
  // Waits at most `timeout` for the next event: a kNone event when none came in time (or
  // input has ended). A timeout of 0 takes an event already there without waiting.
  virtual Event WaitEventFor(std::chrono::milliseconds timeout) = 0;
  // Gives the terminal back as it was found, with any input typed but not read thrown
  // away, so that it never reaches the shell; safe to call more than once.
  virtual void Shutdown() {}
};

// A screen for tests: a size, a queue of scripted events, and the last buffer presented.
class MemoryScreen final : public Screen {
 public:
  explicit MemoryScreen(int cols = 80, int rows = 25);
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void Present(const CellBuffer& buffer, int cursor_row, int cursor_col) override;
  // The next scripted event; nullopt when the script is used up.
  std::optional<Event> WaitEvent() override;
  // The next scripted event, or else, after calling the idle hook, a kNone event once
  // `timeout` (at most 1 ms, so that tests run fast) has passed.
  Event WaitEventFor(std::chrono::milliseconds timeout) override;
  // Called by WaitEventFor when the script is used up: a test watches the screen from
  // here while a long-running handler waits for events.
  void set_idle(std::function<void()> idle) { idle_ = std::move(idle); }

  // Changes the size and queues a kResize event.
  void Resize(int cols, int rows);
  void Push(const Event& event);
  // Queues one kCharacter event per byte.
  void Type(std::string_view bytes);

  // What the last Present showed (all blanks before the first).
  const CellBuffer& shown() const { return shown_; }
  std::string Text() const { return shown_.ToString(); }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

 private:
  int cols_;
  int rows_;
  std::deque<Event> script_;
  std::function<void()> idle_;
  CellBuffer shown_;
  int cursor_row_ = -1;
  int cursor_col_ = -1;
};

// The real terminal through ncursesw. Throws std::runtime_error, with one line to show the
// operator, when standard input is not a terminal or TERM names none that forms can be drawn
// on (unset, unknown, or without cursor addressing). Nothing is drawn before that check.
std::unique_ptr<Screen> OpenTerminalScreen();

}  // namespace tvr::ui
