// The real terminal through ncursesw: the only file of the program that includes curses.
//
// Choices made here:
// - The terminal is put in raw mode: Ctrl+C and Ctrl+Z reach the program as characters (and
//   are ignored) instead of killing or stopping it half-way through writing the board files
//   with the terminal left in screen mode. The menus' Quit is the way out.
// - setlocale(LC_ALL, "") is main's job; when it has not been done (the character type is
//   still "C"), OpenTerminalScreen does it, since ncursesw needs the locale to read and draw
//   UTF-8. When the locale's character set is not UTF-8 (a shell without LANG, as in many
//   containers), the character type falls back to C.UTF-8: the terminal is taken to be a
//   UTF-8 one, and curses would otherwise leave frames blank.
// - The screen keeps the cells last drawn and sends only the ones that changed.
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/screen.h"
#include "platform/text.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif
// Curses macros that clash with ordinary names.
#undef timeout
#undef clear
#undef erase
#undef refresh
#undef move
#undef getch

namespace tvr::ui {
namespace {

constexpr int kEscapeDelayMs = 50;  // a lone Esc against Esc + letter (Alt+letter)

class NcursesScreen final : public Screen {
 public:
  NcursesScreen();
  ~NcursesScreen() override { Shutdown(); }
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void Present(const CellBuffer& buffer, int cursor_row, int cursor_col) override;
  std::optional<Event> WaitEvent() override;
  Event WaitEventFor(std::chrono::milliseconds timeout) override;
  void Shutdown() override;

 private:
  // The curses colour pair for a foreground and background, made on first use.
  short Pair(Color fg, Color bg);
  short CursesColor(Color color) const;
  // Whether `color` is a bright one that an 8-colour terminal shows with A_BOLD.
  bool NeedsBold(Color color) const;
  // The event of one character or key code read; nullopt for one that means nothing here.
  std::optional<Event> Decode(int kind, wint_t code);
  std::optional<Event> FromKeyCode(wint_t code);
  std::optional<Event> AfterEscape();
  std::optional<Event> ControlSequence();
  void TakeSize();

  SCREEN* screen_ = nullptr;
  FILE* tty_ = nullptr;  // the terminal, opened when standard output is not it
  bool down_ = false;
  int rows_ = 0;
  int cols_ = 0;
  bool colors_ = false;
  std::map<std::pair<Color, Color>, short> pairs_;
  CellBuffer last_{0, 0};  // what the terminal shows; empty after a resize
};

NcursesScreen::NcursesScreen() {
  if (isatty(STDIN_FILENO) == 0) throw std::runtime_error("standard input is not a terminal");
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0) std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // Drawing goes to the terminal even when standard output is redirected.
  FILE* out = stdout;
  if (isatty(STDOUT_FILENO) == 0) {
    tty_ = std::fopen("/dev/tty", "w");
    if (tty_ == nullptr) throw std::runtime_error("the terminal cannot be opened for output");
    out = tty_;
  }
  screen_ = newterm(nullptr, out, stdin);
  if (screen_ == nullptr) {
    if (tty_ != nullptr) std::fclose(tty_);
    throw std::runtime_error("the terminal cannot be set up");
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // No look for typed keys while drawing: an update is small, and the check costs a system
  // call a line.
  typeahead(-1);
  set_escdelay(kEscapeDelayMs);
  // Releases are asked for too, and dropped when read: curses reads on past an event that
  // the mask leaves out, and would block there until the next key.
  mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
  mouseinterval(0);
  if (has_colors()) {
    start_color();
    colors_ = true;
  }
  TakeSize();
}

void NcursesScreen::TakeSize() {
  getmaxyx(stdscr, rows_, cols_);
  last_ = CellBuffer(0, 0);
}

void NcursesScreen::Shutdown() {
  if (down_ || screen_ == nullptr) return;
  down_ = true;
  flushinp();
  endwin();
  tcflush(STDIN_FILENO, TCIFLUSH);
  delscreen(screen_);
  screen_ = nullptr;
  if (tty_ != nullptr) std::fclose(tty_);
  tty_ = nullptr;
}

short NcursesScreen::CursesColor(Color color) const {
  switch (color) {
    case Color::kBlack:
      return COLOR_BLACK;
    case Color::kBlue:
      return COLOR_BLUE;
    case Color::kGreen:
      return COLOR_GREEN;
    case Color::kCyan:
      return COLOR_CYAN;
    case Color::kRed:
      return COLOR_RED;
    case Color::kMagenta:
      return COLOR_MAGENTA;
    case Color::kBrown:
      return COLOR_YELLOW;
    case Color::kLightGrey:
      return COLOR_WHITE;
    case Color::kDarkGrey:
      return COLORS >= 16 ? 8 : COLOR_BLACK;
    case Color::kWhite:
      return COLORS >= 16 ? 15 : COLOR_WHITE;
  }
  return COLOR_WHITE;
}

bool NcursesScreen::NeedsBold(Color color) const {
  return COLORS < 16 && (color == Color::kDarkGrey || color == Color::kWhite);
}

short NcursesScreen::Pair(Color fg, Color bg) {
  if (!colors_) return 0;
  const auto key = std::make_pair(fg, bg);
  const auto found = pairs_.find(key);
  if (found != pairs_.end()) return found->second;
  const short pair = static_cast<short>(pairs_.size() + 1);
  if (pair >= COLOR_PAIRS) return 0;
  init_pair(pair, CursesColor(fg), CursesColor(bg));
  pairs_.emplace(key, pair);
  return pair;
}

void NcursesScreen::Present(const CellBuffer& buffer, int cursor_row, int cursor_col) {
  if (down_) return;
  const bool full = last_.rows() != buffer.rows() || last_.cols() != buffer.cols();
  if (full) wclear(stdscr);
  for (int row = 0; row < buffer.rows() && row < rows_; ++row) {
    for (int col = 0; col < buffer.cols() && col < cols_; ++col) {
      const Cell& cell = buffer.At(row, col);
      if (!full && last_.At(row, col) == cell) continue;
      attr_t attrs = A_NORMAL;
      if (cell.underline) attrs |= A_UNDERLINE;
      if (cell.reverse) attrs |= A_REVERSE;
      if (NeedsBold(cell.fg)) attrs |= A_BOLD;
      if (!colors_ && cell.bg == Color::kLightGrey) attrs ^= A_REVERSE;
      const wchar_t text[2] = {static_cast<wchar_t>(cell.ch), L'\0'};
      cchar_t out;
      setcchar(&out, text, attrs, Pair(cell.fg, cell.bg), nullptr);
      // The bottom right cell reports an error (the cursor cannot move past it); it is drawn.
      mvwadd_wch(stdscr, row, col, &out);
    }
  }
  last_ = buffer;
  if (cursor_row >= 0 && cursor_row < rows_ && cursor_col >= 0 && cursor_col < cols_) {
    curs_set(1);
    wmove(stdscr, cursor_row, cursor_col);
  } else {
    curs_set(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

std::optional<Event> NcursesScreen::WaitEvent() {
  if (down_) return std::nullopt;
  for (;;) {
    wtimeout(stdscr, -1);
    wint_t code = 0;
    const int kind = wget_wch(stdscr, &code);
    if (kind == ERR) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (std::optional<Event> event = Decode(kind, code)) return event;
  }
}

Event NcursesScreen::WaitEventFor(std::chrono::milliseconds timeout) {
  if (down_) return Event::Of(Key::kNone);
  // At least one read, without waiting when `timeout` is 0: what was typed is taken.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    wtimeout(stdscr, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    wint_t code = 0;
    const int kind = wget_wch(stdscr, &code);
    wtimeout(stdscr, -1);
    if (kind == ERR) return Event::Of(Key::kNone);
    if (std::optional<Event> event = Decode(kind, code)) return *event;
    if (left.count() <= 0) return Event::Of(Key::kNone);
  }
}

std::optional<Event> NcursesScreen::Decode(int kind, wint_t code) {
  if (kind == KEY_CODE_YES) return FromKeyCode(code);
  if (code == 27) return AfterEscape();
  if (code == '\t') return Event::Of(Key::kTab);
  if (code == '\r' || code == '\n') return Event::Of(Key::kEnter);
  if (code == 127 || code == 8) return Event::Of(Key::kBackspace);
  if (code == 3) return Event::Of(Key::kInterrupt);  // raw mode: Ctrl+C is a key, no signal
  if (code >= 32) {
    // Characters that code page 850 lacks are refused.
    if (auto byte = UnicodeToCp850(static_cast<char32_t>(code)); byte && *byte >= 32) {
      return Event::Character(*byte);
    }
  }
  return std::nullopt;
}

// Terminals send Alt+letter as Esc and the letter, and some send Alt+Down as Esc and Down.
std::optional<Event> NcursesScreen::AfterEscape() {
  wtimeout(stdscr, kEscapeDelayMs);
  wint_t code = 0;
  const int kind = wget_wch(stdscr, &code);
  wtimeout(stdscr, -1);
  if (kind == ERR) return Event::Of(Key::kEscape);
  if (kind == KEY_CODE_YES) {
    if (code == KEY_DOWN) return Event::Of(Key::kAltDown);
    ungetch(static_cast<int>(code));
    return Event::Of(Key::kEscape);
  }
  if (code == '[') return ControlSequence();
  if (code > 32 && code < 127) return Event::Alt(static_cast<char>(code));
  unget_wch(static_cast<wchar_t>(code));
  return Event::Of(Key::kEscape);
}

// The rest of a control sequence after Esc and "[", which curses did not recognise.
std::optional<Event> NcursesScreen::ControlSequence() {
  std::string body;
  wtimeout(stdscr, kEscapeDelayMs);
  const auto next = [&body] {
    wint_t code = 0;
    const int kind = wget_wch(stdscr, &code);
    if (kind == ERR || kind == KEY_CODE_YES || code > 0xFF) return false;
    body.push_back(static_cast<char>(code));
    return true;
  };
  // Parameter and intermediate bytes (32 to 63), then the final byte (64 to 126).
  while (next() && static_cast<unsigned char>(body.back()) < 64) {
  }
  if (body == "M") {
    for (int i = 0; i < 3 && next(); ++i) {
    }
  }
  wtimeout(stdscr, -1);
  return DecodeControlSequence(body);
}

std::optional<Event> NcursesScreen::FromKeyCode(wint_t code) {
  switch (code) {
    case KEY_RESIZE:
      TakeSize();
      return Event::Of(Key::kResize);
    case KEY_MOUSE: {
      MEVENT mouse;
      if (getmouse(&mouse) != OK) return std::nullopt;
      if ((mouse.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) == 0) return std::nullopt;
      return Event::Click(mouse.y, mouse.x);
    }
    case KEY_BTAB:
      return Event::Of(Key::kBackTab);
    case KEY_ENTER:
      return Event::Of(Key::kEnter);
    case KEY_BACKSPACE:
      return Event::Of(Key::kBackspace);
    case KEY_DC:
      return Event::Of(Key::kDelete);
    case KEY_LEFT:
      return Event::Of(Key::kLeft);
    case KEY_RIGHT:
      return Event::Of(Key::kRight);
    case KEY_UP:
      return Event::Of(Key::kUp);
    case KEY_DOWN:
      return Event::Of(Key::kDown);
    case KEY_HOME:
      return Event::Of(Key::kHome);
    case KEY_END:
      return Event::Of(Key::kEnd);
    default:
      break;
  }
  if (code == static_cast<wint_t>(KEY_F(4))) return Event::Of(Key::kF4);
  if (code == static_cast<wint_t>(KEY_F(10))) return Event::Of(Key::kF10);
  // Alt+Down has no fixed code: the terminal description names it kDN3.
  const char* name = keyname(static_cast<int>(code));
  if (name != nullptr && std::strcmp(name, "kDN3") == 0) return Event::Of(Key::kAltDown);
  return std::nullopt;
}

// The numbers of a sequence's parameter bytes, "1;3" giving {1, 3}; an empty one counts as 1.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers{0};
  bool empty = true;
  for (char c : text) {
    if (c == ';') {
      if (empty) numbers.back() = 1;
      numbers.push_back(0);
      empty = true;
    } else {
      numbers.back() = numbers.back() * 10 + (c - '0');
      empty = false;
    }
  }
  if (empty) numbers.back() = 1;
  return numbers;
}

}  // namespace

std::optional<Event> DecodeControlSequence(std::string_view body) {
  if (body.size() == 4 && body[0] == 'M') {
    // X10 mouse: button, column and row, each plus 32; rows and columns count from 1.
    const int button = static_cast<unsigned char>(body[1]) - 32;
    if ((button & 0x63) != 0) return std::nullopt;  // not a left press (release, motion, wheel)
    return Event::Click(static_cast<unsigned char>(body[3]) - 33,
                        static_cast<unsigned char>(body[2]) - 33);
  }
  if (body.empty()) return std::nullopt;
  const char final_byte = body.back();
  std::string_view params = body.substr(0, body.size() - 1);
  if (params.starts_with('<')) {
    // SGR mouse: "<button;column;row" and M for a press, m for a release.
    const std::vector<int> numbers = Parameters(params.substr(1));
    if (final_byte != 'M' || numbers.size() != 3 || numbers[0] != 0) return std::nullopt;
    return Event::Click(numbers[2] - 1, numbers[1] - 1);
  }
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
  const std::vector<int> numbers = Parameters(params);
  const int modifier = numbers.size() > 1 ? numbers[1] : 1;
  if (final_byte == 'B' && modifier == 3) return Event::Of(Key::kAltDown);
  if (modifier != 1 || numbers.size() > 2) return std::nullopt;
  switch (final_byte) {
    case 'A':
      return Event::Of(Key::kUp);
    case 'B':
      return Event::Of(Key::kDown);
    case 'C':
      return Event::Of(Key::kRight);
    case 'D':
      return Event::Of(Key::kLeft);
    case 'H':
      return Event::Of(Key::kHome);
    case 'F':
      return Event::Of(Key::kEnd);
    case 'Z':
      return Event::Of(Key::kBackTab);
    case '~':
      switch (numbers[0]) {
        case 1:
        case 7:
          return Event::Of(Key::kHome);
        case 3:
          return Event::Of(Key::kDelete);
        case 4:
        case 8:
          return Event::Of(Key::kEnd);
        case 14:
          return Event::Of(Key::kF4);
        case 21:
          return Event::Of(Key::kF10);
        default:
          return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

std::unique_ptr<Screen> OpenTerminalScreen() { return std::make_unique<NcursesScreen>(); }

}  // namespace tvr::ui
