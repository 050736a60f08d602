// The real terminal screen in a pseudo-terminal: what it writes for the cells it is given, for
// each kind of terminal and locale, and what it says of a TERM it cannot use.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/screen.h"

namespace tvr::ui {
namespace {

// The environment of the child: TERM (nullptr: unset) and whether the locale is UTF-8 (else
// LANG, LC_ALL and LC_CTYPE are unset, as in a shell of many containers).
struct Terminal {
  const char* term;
  bool utf8;
  int cols = 80;
  int rows = 24;
};

// Runs `draw` in a child whose standard input and output are a new pseudo-terminal of the
// given kind and returns every byte the child wrote to it.
template <class Draw>
std::string TerminalOutput(const Terminal& terminal, Draw draw) {
  int master = -1;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(terminal.rows);
  size.ws_col = static_cast<unsigned short>(terminal.cols);
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    if (terminal.utf8) setenv("LC_ALL", "C.UTF-8", 1);
    if (terminal.term != nullptr) {
      setenv("TERM", terminal.term, 1);
    } else {
      unsetenv("TERM");
    }
    std::setlocale(LC_ALL, "C");
    draw();
    _exit(0);
  }
  std::string out;
  if (child < 0) return out;
  char chunk[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
  }
  close(master);
  waitpid(child, nullptr, 0);
  return out;
}

// The parameters of every SGR sequence (Esc [ ... m) in `out`, each split at ";".
std::vector<std::string> SgrParameters(const std::string& out) {
  std::vector<std::string> params;
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator();
       ++it) {
    std::string list = (*it)[1];
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = list.find(';', at);
      params.push_back(list.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return params;
}

bool Has(const std::vector<std::string>& params, const char* param) {
  return std::find(params.begin(), params.end(), param) != params.end();
}

// A frame corner and a double line, then an access letter (black on light grey, as on a
// button), presented once.
void DrawFrameAndAccessLetter() {
  std::unique_ptr<Screen> screen = OpenTerminalScreen();
  CellBuffer buffer(screen->cols(), screen->rows());
  buffer.Put(1, 1, Cell{U'┌'});
  buffer.Put(1, 2, Cell{U'═'});
  Cell letter{U'O', Color::kBlack, Color::kLightGrey};
  letter.underline = true;
  buffer.Put(3, 3, letter);
  screen->Present(buffer, -1, -1);
  screen->Shutdown();
}

TEST(TerminalScreenTest, DrawsAsTheTerminalAndLocaleAllow) {
  const struct {
    const char* label;
    Terminal terminal;
    std::vector<std::string> shown;      // substrings of the output
    std::vector<std::string> not_shown;  // ... that must not appear
    const char* access_sgr;              // the SGR parameter of the access letter
    const char* not_access_sgr;          // ... one that must not appear
  } cases[] = {
      {"UTF-8 locale: frames as UTF-8", {"xterm", true}, {"┌═"}, {}, "4", nullptr},
      {"no locale on a VT100: frames in its alternate character set",
       {"vt100", false},
       {"\x0elq"},  // shift out to its line-drawing set, then the letters
       {"\xe2"},    // no UTF-8 lead byte of a box-drawing character
       "4",
       nullptr},
      {"no locale on the Linux console: its alternate character set, and bold for underline",
       {"linux", false},
       {"lq"},
       {"\xe2"},
       "1",
       "4"},
      {"Linux console under UTF-8: bold for underline", {"linux", true}, {"┌═"}, {}, "1", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = TerminalOutput(c.terminal, DrawFrameAndAccessLetter);
    for (const std::string& text : c.shown) EXPECT_NE(out.find(text), std::string::npos) << out;
    for (const std::string& text : c.not_shown) EXPECT_EQ(out.find(text), std::string::npos) << out;
    const std::vector<std::string> params = SgrParameters(out);
    EXPECT_TRUE(Has(params, c.access_sgr)) << out;
    if (c.not_access_sgr != nullptr) {
      EXPECT_FALSE(Has(params, c.not_access_sgr)) << out;
    }
  }
}

// Below 80 x 24 a notice stands in place of the cells.
TEST(TerminalScreenTest, ShowsANoticeWhenSmallerThan80By24) {
  const struct {
    const char* label;
    int cols;
    int rows;
    bool notice;
  } cases[] = {
      {"79 x 24", 79, 24, true},
      {"80 x 23", 80, 23, true},
      {"80 x 24", 80, 24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = TerminalOutput({"xterm", true, c.cols, c.rows}, [] {
      std::unique_ptr<Screen> screen = OpenTerminalScreen();
      CellBuffer buffer(screen->cols(), screen->rows());
      buffer.PutCp850(0, 0, "FORMTEXT", Cell{});
      screen->Present(buffer, -1, -1);
      screen->Shutdown();
    });
    EXPECT_EQ(out.find("needs at least 80 x 24") != std::string::npos, c.notice) << out;
    EXPECT_EQ(out.find("FORMTEXT") != std::string::npos, !c.notice) << out;
  }
}

// The wait for a key ends at a wake from another thread, and at one sent before it began;
// with no key typed, each wait says so. A wait that a wake did not end would give kNone.
TEST(TerminalScreenTest, AWakeEndsTheWaitForAKey) {
  const std::string out = TerminalOutput({"xterm", true}, [] {
    std::unique_ptr<Screen> screen = OpenTerminalScreen();
    screen->Wake();
    const Key before = screen->WaitEventFor(std::chrono::seconds(10)).key;
    std::thread waker([&screen] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      screen->Wake();
    });
    const Key during = screen->WaitEventFor(std::chrono::seconds(10)).key;
    waker.join();
    const Key after = screen->WaitEventFor(std::chrono::milliseconds(0)).key;
    screen->Shutdown();
    std::printf("[%s %s %s]", before == Key::kWake ? "woken" : "not woken",
                during == Key::kWake ? "woken" : "not woken",
                after == Key::kNone ? "none" : "an event");
    std::fflush(stdout);
  });
  EXPECT_NE(out.find("[woken woken none]"), std::string::npos) << out;
}

// A TERM that forms cannot be drawn on is refused with one line naming it, before anything
// reaches the terminal.
TEST(TerminalScreenTest, RefusesAnUnusableTermBeforeDrawing) {
  const struct {
    const char* label;
    const char* term;
    const char* message;
  } cases[] = {
      {"unset", nullptr, "TERM is not set; set it to the terminal's type, for example TERM=xterm"},
      {"empty", "", "TERM is not set; set it to the terminal's type, for example TERM=xterm"},
      {"unknown", "no-such-terminal", "TERM=no-such-terminal is not in the terminal database"},
      {"without cursor addressing", "dumb",
       "TERM=dumb cannot move the cursor; run tvrcdup in a full-screen terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = TerminalOutput({c.term, true}, [] {
      try {
        OpenTerminalScreen();
        std::fputs("opened", stdout);
      } catch (const std::runtime_error& refusal) {
        std::fputs(refusal.what(), stdout);
      }
      std::fflush(stdout);
    });
    EXPECT_EQ(out, c.message);
  }
}

}  // namespace
}  // namespace tvr::ui
