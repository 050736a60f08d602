// The real terminal through ncursesw: the only file of the program that includes curses.
//
// Choices made here:
// - The terminal is put in raw mode: Ctrl+C and Ctrl+Z reach the program as characters (and
//   are ignored) instead of killing or stopping it half-way through writing the board files
//   with the terminal left in screen mode. The menus' Quit is the way out.
// - setlocale(LC_ALL, "") is main's job; when it has not been done (the character type is
//   still "C"), OpenTerminalScreen does it, since ncursesw needs the locale to read and draw.
//   The locale's character set is taken to be the terminal's: under UTF-8 the cells go out as
//   they are; under any other (a shell without LANG, say) line drawing uses the terminal's
//   alternate character set and a character the set lacks is shown as "?".
// - TERM is checked before anything is drawn: unset, unknown or without cursor addressing
//   (dumb), the program cannot show its forms and says so.
// - Below 80 x 24 the forms would be clipped: a notice stands in their place, keys are
//   ignored but Esc, Alt+Q and Ctrl+C, which quit as Ctrl+C does (a console that cannot be
//   enlarged must not hold the operator), and the forms come back as soon as the terminal
//   is large enough.
// - Keys are read as bytes and decoded by the key decoder in the locale: curses' own
//   decoding of characters would hold every key after a byte the locale cannot decode (a
//   UTF-8 letter under the C locale) and never give them back.
// - The screen keeps the cells last drawn and sends only the ones that changed.
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/key_decoder.h"
#include "platform/ui/screen.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#else
#include <curses.h>
#include <term.h>
#endif
// Curses and terminfo macros that clash with ordinary names.
#undef timeout
#undef clear
#undef erase
#undef refresh
#undef move
#undef getch
#undef columns
#undef lines

namespace tvr::ui {
namespace {

constexpr int kMinCols = 80;  // the forms' extent
constexpr int kMinRows = 24;

// The bits of terminfo's ncv (attributes that do not mix with colour).
constexpr int kNcvStandout = 1, kNcvUnderline = 2, kNcvReverse = 4, kNcvBold = 32;

// Throws, with one line naming TERM, when TERM names no terminal that forms can be drawn on.
void CheckTerminal(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    throw std::runtime_error(
        "TERM is not set; set it to the terminal's type, for example TERM=xterm");
  }
  const std::string named = std::string("TERM=") + term;
  int status = 0;
  if (setupterm(term, fd, &status) != OK) {
    // setupterm's status: 1 a hard-copy terminal, 0 not found, -1 no terminfo database.
    if (status == 1) {
      throw std::runtime_error(named + " is a hard-copy terminal; forms need a screen");
    }
    if (status == 0) throw std::runtime_error(named + " is not in the terminal database");
    throw std::runtime_error(named + ": no terminal database found");
  }
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  const bool generic = tigetflag("gn") > 0;
  del_curterm(cur_term);
  if (!addressable || generic) {
    throw std::runtime_error(named +
                             " cannot move the cursor; run tvrcdup in a full-screen terminal");
  }
}

// The VT100 alternate-character-set letters with the characters each draws: double and mixed
// lines fall back to single ones, the only ones such terminals have.
constexpr struct {
  char letter;
  std::u32string_view chars;
} kAcsLetters[] = {
    {'l', U"┌╔╒╓"}, {'k', U"┐╗╕╖"}, {'m', U"└╚╘╙"}, {'j', U"┘╝╛╜"}, {'q', U"─═"},   {'x', U"│║"},
    {'t', U"├╠╞╟"}, {'u', U"┤╣╡╢"}, {'w', U"┬╦╤╥"}, {'v', U"┴╩╧╨"}, {'n', U"┼╬╪╫"}, {'h', U"░"},
    {'a', U"▒▓"},   {'0', U"█■▄▀"}, {'.', U"↓▼"},   {'-', U"↑▲"},   {',', U"←◄"},   {'+', U"→►"},
    {'f', U"°"},    {'g', U"±"},    {'~', U"·"},    {'}', U"£"},
};

// The letter that draws `ch` in the alternate character set, or 0.
char AcsLetter(char32_t ch) {
  for (const auto& entry : kAcsLetters) {
    if (entry.chars.find(ch) != std::u32string_view::npos) return entry.letter;
  }
  return 0;
}

// `text` broken at blanks into lines of at most `width` characters (longer words are cut).
std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  const std::size_t limit = static_cast<std::size_t>(std::max(1, width));
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    while (line.size() > limit) {
      lines.push_back(line.substr(0, limit));
      line.erase(0, limit);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class NcursesScreen final : public Screen {
 public:
  NcursesScreen();
  ~NcursesScreen() override { Shutdown(); }
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  // At least 80 x 24: forms are laid out for the size they are shown at, not for a terminal
  // too small to show them, which gets the notice instead.
  int rows() const override { return std::max(rows_, kMinRows); }
  int cols() const override { return std::max(cols_, kMinCols); }
  void Present(const CellBuffer& buffer, int cursor_row, int cursor_col) override;
  std::optional<Event> WaitEvent() override;
  Event WaitEventFor(std::chrono::milliseconds timeout) override;
  void Shutdown() override;

 private:
  // Both waits: until `deadline` (kNone when it passes), or with none until an event comes
  // (nullopt once input has ended and no wake is waiting).
  std::optional<Event> Wait(std::optional<std::chrono::steady_clock::time_point> deadline);
  // The curses colour pair for a foreground and background, made on first use.
  short Pair(Color fg, Color bg);
  short CursesColor(Color color) const;
  // Whether `color` is a bright one that an 8-colour terminal shows with A_BOLD.
  bool NeedsBold(Color color) const;
  // Draws `ch` at (row, col) in the locale's character set.
  void Put(int row, int col, char32_t ch, attr_t attrs, short pair);
  // Whether the locale's character set has `ch`.
  bool Encodable(char32_t ch) const;
  // The event of a key the terminal description names; nullopt for one that means nothing.
  std::optional<Event> FromKeyCode(wint_t code);
  bool TooSmall() const { return cols_ < kMinCols || rows_ < kMinRows; }
  // An event taken while the notice stands: Esc, Alt+Q and Ctrl+C all leave it as Ctrl+C
  // does (the program quits, or a running import stops); a resize is taken; the rest would
  // act on forms the operator cannot see and is dropped (nullopt).
  static std::optional<Event> OnNotice(const Event& event);
  void ShowSizeNotice();
  void TakeSize();

  SCREEN* screen_ = nullptr;
  FILE* tty_ = nullptr;  // the terminal, opened when standard output is not it
  bool down_ = false;
  int rows_ = 0;
  int cols_ = 0;
  bool colors_ = false;
  bool utf8_ = false;                 // the locale's character set is UTF-8
  bool ascii_ = false;                // ... or plain ASCII (the C locale)
  attr_t access_attr_ = A_UNDERLINE;  // how the access letter of a caption is marked
  std::map<std::pair<Color, Color>, short> pairs_;
  CellBuffer last_{0, 0};  // what the terminal shows; empty after a resize or the notice
  KeyDecoder decoder_;
  std::deque<Event> events_;  // decoded, not yet taken
  bool input_ended_ = false;  // the terminal gave its last key: only wakes are waited for
};

NcursesScreen::NcursesScreen() {
  if (isatty(STDIN_FILENO) == 0) throw std::runtime_error("standard input is not a terminal");
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0) std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = std::strcmp(codeset, "UTF-8") == 0;
  ascii_ = std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
  // Drawing goes to the terminal even when standard output is redirected.
  FILE* out = stdout;
  if (isatty(STDOUT_FILENO) == 0) {
    tty_ = std::fopen("/dev/tty", "w");
    if (tty_ == nullptr) throw std::runtime_error("the terminal cannot be opened for output");
    out = tty_;
  }
  try {
    CheckTerminal(fileno(out));
  } catch (...) {
    if (tty_ != nullptr) std::fclose(tty_);
    throw;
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
  // NO_COLOR set and not empty asks for no colour: the forms keep their attributes
  // (reverse where the background is light, bold, underline), as on a terminal without it.
  const char* no_color = std::getenv("NO_COLOR");
  if (has_colors() && (no_color == nullptr || *no_color == '\0')) {
    start_color();
    colors_ = true;
    // The Linux console, for one, cannot underline coloured text: the access letter takes the
    // first attribute that it can show with colour.
    const int ncv = tigetnum("ncv");
    if (ncv > 0 && (ncv & kNcvUnderline) != 0) {
      if ((ncv & kNcvBold) == 0) {
        access_attr_ = A_BOLD;
      } else if ((ncv & kNcvReverse) == 0) {
        access_attr_ = A_REVERSE;
      } else if ((ncv & kNcvStandout) == 0) {
        access_attr_ = A_STANDOUT;
      }
    }
  }
  // Until a screen has once been left with endwin, ncurses 6 sends what it has buffered at
  // every cursor move, and an update reaches the terminal as dozens of small writes. Leaving
  // the screen and taking it back once makes each update one write, or a few for a whole
  // screen; it is done here, before anything is drawn, while the screen is still blank.
  endwin();
  doupdate();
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

bool NcursesScreen::Encodable(char32_t ch) const {
  if (ch < 0x80) return true;
  if (utf8_) return true;
  if (ascii_) return false;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state) != static_cast<std::size_t>(-1);
}

void NcursesScreen::Put(int row, int col, char32_t ch, attr_t attrs, short pair) {
  // The bottom right cell reports an error (the cursor cannot move past it); it is drawn.
  if (!Encodable(ch)) {
    if (const char letter = AcsLetter(ch); letter != 0) {
      mvwaddch(stdscr, row, col, NCURSES_ACS(letter) | attrs | COLOR_PAIR(pair));
      return;
    }
    ch = U'?';
  }
  const wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
  cchar_t out;
  setcchar(&out, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, col, &out);
}

void NcursesScreen::Present(const CellBuffer& buffer, int cursor_row, int cursor_col) {
  if (down_) return;
  if (TooSmall()) {
    ShowSizeNotice();
    return;
  }
  const bool full = last_.rows() != buffer.rows() || last_.cols() != buffer.cols();
  if (full) wclear(stdscr);
  for (int row = 0; row < buffer.rows() && row < rows_; ++row) {
    for (int col = 0; col < buffer.cols() && col < cols_; ++col) {
      const Cell& cell = buffer.At(row, col);
      if (!full && last_.At(row, col) == cell) continue;
      attr_t attrs = A_NORMAL;
      if (cell.underline) attrs |= access_attr_;
      if (cell.reverse) attrs |= A_REVERSE;
      if (NeedsBold(cell.fg)) attrs |= A_BOLD;
      if (!colors_ && cell.bg == Color::kLightGrey) attrs ^= A_REVERSE;
      Put(row, col, cell.ch, attrs, Pair(cell.fg, cell.bg));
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

void NcursesScreen::ShowSizeNotice() {
  const std::string notice = "This terminal is " + std::to_string(cols_) + " x " +
                             std::to_string(rows_) + "; tvrcdup needs at least " +
                             std::to_string(kMinCols) + " x " + std::to_string(kMinRows) +
                             ". Enlarge it to go on, or press Esc, Alt+Q or Ctrl+C to quit.";
  const std::vector<std::string> lines = Wrap(notice, cols_ - 2);
  wclear(stdscr);
  const int top = std::max(0, (rows_ - static_cast<int>(lines.size())) / 2);
  for (int i = 0; i < static_cast<int>(lines.size()) && top + i < rows_; ++i) {
    const int left = std::max(0, (cols_ - static_cast<int>(lines[i].size())) / 2);
    mvwaddnstr(stdscr, top + i, left, lines[i].c_str(), cols_ - left);
  }
  last_ = CellBuffer(0, 0);  // the forms are drawn whole once the terminal is large enough
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

std::optional<Event> NcursesScreen::WaitEvent() { return Wait(std::nullopt); }

Event NcursesScreen::WaitEventFor(std::chrono::milliseconds timeout) {
  return Wait(std::chrono::steady_clock::now() + timeout).value_or(Event::Of(Key::kNone));
}

std::optional<Event> NcursesScreen::Wait(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (down_) return deadline ? std::optional(Event::Of(Key::kNone)) : std::nullopt;
  // Set when the terminal was found readable: a read that then finds nothing means that its
  // input has ended.
  bool readable = false;
  // At least one read, without waiting when the deadline has come: what was typed is taken.
  for (bool read_once = false;; read_once = true) {
    while (!events_.empty()) {
      const Event event = events_.front();
      events_.pop_front();
      if (!TooSmall()) return event;
      if (const std::optional<Event> taken = OnNotice(event)) return *taken;
    }
    if (TakeWake()) return Event::Of(Key::kWake);
    if (!input_ended_) {
      // Curses takes a resize (and queues KEY_RESIZE) when it draws or when a read is broken
      // off by the signal; a signal that came after the last drawing and before this read
      // would wait for the next key. Dropped keys draw nothing, so look for one here.
      doupdate();
      // What curses holds already is taken before the wait below, which sees only the
      // terminal. A sequence begun is read to its end (or its own short timeout) whatever
      // the deadline.
      wtimeout(stdscr, decoder_.pending() ? kEscapeDelayMs : 0);
      const int code = wgetch(stdscr);
      wtimeout(stdscr, -1);
      if (code != ERR || decoder_.pending()) {
        readable = false;
        KeyInput input;
        if (code == ERR) {
          input = KeyInput::Timeout();
        } else if (code >= KEY_MIN) {
          const std::optional<Event> named = FromKeyCode(static_cast<wint_t>(code));
          if (!named) continue;
          input = KeyInput::Named(*named);
        } else {
          input = KeyInput::Byte(static_cast<std::uint8_t>(code));
        }
        for (const Event& event : decoder_.Feed(input)) events_.push_back(event);
        continue;
      }
      if (readable && errno != EINTR) input_ended_ = true;
      readable = false;
    }
    // The terminal and the wake-up source, waited on together.
    int wait = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (read_once && left.count() <= 0) return Event::Of(Key::kNone);
      wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    } else if (input_ended_) {
      return std::nullopt;
    }
    pollfd fds[2] = {{wake_fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int ready = poll(fds, input_ended_ ? 1 : 2, wait);
    if (ready == 0) return Event::Of(Key::kNone);
    if (ready > 0 && !input_ended_ && fds[1].revents != 0) readable = true;
    // A signal (a resize among them) breaks the wait off: the read above takes what it left.
  }
}

std::optional<Event> NcursesScreen::OnNotice(const Event& event) {
  switch (event.key) {
    case Key::kResize:
    case Key::kInterrupt:
      return event;
    case Key::kEscape:
      return Event::Of(Key::kInterrupt);
    case Key::kAlt:
      if (event.ch == 'q' || event.ch == 'Q') return Event::Of(Key::kInterrupt);
      return std::nullopt;
    default:
      return std::nullopt;
  }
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

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen() { return std::make_unique<NcursesScreen>(); }

}  // namespace tvr::ui
