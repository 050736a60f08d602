// The real terminal screen in a pseudo-terminal: what it writes for the cells it is given.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/ui/screen.h"

namespace tvr::ui {
namespace {

// Runs `draw` in a child whose standard input and output are a new pseudo-terminal and
// returns every byte the child wrote to it.
template <class Draw>
std::string TerminalOutput(Draw draw) {
  int master = -1;
  winsize size{};
  size.ws_row = 5;
  size.ws_col = 20;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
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

// A shell without a locale (LANG unset, as in many containers) still gets frames drawn as
// UTF-8, not left blank.
TEST(TerminalScreenTest, DrawsFramesAsUtf8WhenTheLocaleIsC) {
  const std::string out = TerminalOutput([] {
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("TERM", "xterm", 1);
    std::setlocale(LC_ALL, "C");
    std::unique_ptr<Screen> screen = OpenTerminalScreen();
    CellBuffer buffer(20, 5);
    buffer.Put(1, 1, Cell{U'┌'});
    buffer.Put(1, 2, Cell{U'═'});
    screen->Present(buffer, -1, -1);
    screen->Shutdown();
  });
  EXPECT_NE(out.find("┌═"), std::string::npos) << out;
}

}  // namespace
}  // namespace tvr::ui
