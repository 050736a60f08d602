// Drives the real program in a pseudo-terminal the way an operator does: waits for the
// choice dialog, picks the disc family, waits for the upload form, picks the drive and
// presses Continue, then times from Continue to the program's exit: the time that passed, and
// the processor time the program used in it (user plus system, all its threads).
//
// usage: pty_drive walnut|nightowl DRIVE_LETTER BOARD_DIR PROGRAM [ARGS...]
// prints: "<startup seconds> <import seconds> <peak RSS KiB> <exit status> <import cpu seconds>"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pane {
  int fd = -1;
  std::string seen;  // output since the last Expect

  // Reads output until it holds `marker` or the program ends; false when it ended first.
  bool Expect(std::string_view marker) {
    while (seen.find(marker) == std::string::npos) {
      if (!Drain(-1)) return false;
    }
    seen.clear();
    return true;
  }

  // As Expect, giving up after `timeout_ms`; false when the marker did not come.
  bool ExpectWithin(std::string_view marker, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (seen.find(marker) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !Drain(static_cast<int>(left.count()))) return false;
    }
    seen.clear();
    return true;
  }

  // Reads what is available (waiting up to timeout_ms, -1 for ever); false at end of output.
  bool Drain(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return ready == 0;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - (1u << 16));
    return true;
  }

  void Send(std::string_view keys) const {
    if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      std::perror("pty_drive: write");
      std::exit(1);
    }
  }
};

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The processor time that the threads of `pid` have used so far, in seconds, from the
// scheduler's own count (nanoseconds; the first field of each thread's schedstat).
double CpuSoFar(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (in >> ns) total += ns / 1e9;
    }
    closedir(dir);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: pty_drive walnut|nightowl DRIVE_LETTER BOARD_DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string family = argv[1];
  const std::string drive = argv[2];
  const char* board = argv[3];

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Pane pane;
  const Clock::time_point started = Clock::now();
  pid_t child = forkpty(&pane.fd, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("pty_drive: forkpty");
    return 1;
  }
  if (child == 0) {
    if (chdir(board) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    execv(argv[4], argv + 4);
    _exit(127);
  }

  if (!pane.Expect("uploading")) return 1;
  const Clock::time_point shown = Clock::now();
  // Down, as xterm sends it in the keypad mode that the program turns on: the second family.
  if (family == "nightowl") pane.Send("\x1bOB");
  pane.Send("\x1bo");  // Alt+O: OK
  // The caption "Continue" is drawn in two runs (its & letter is underlined): wait for a label.
  if (!pane.Expect("What drive")) return 1;
  pane.Send(drive);
  // The drive list's update for the letter typed is not part of the import: wait until it
  // is drawn (the list shows the drive as "d:") before pressing Continue.
  const std::string shown_drive = {
      static_cast<char>(std::tolower(static_cast<unsigned char>(drive[0]))), ':'};
  pane.ExpectWithin(shown_drive, 2000);
  const double cpu_before = CpuSoFar(child);
  pane.Send("\r");  // Enter: the default button, Continue
  const Clock::time_point pressed = Clock::now();
  while (pane.Drain(-1)) {
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const Clock::time_point ended = Clock::now();
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime) - cpu_before;
  std::printf("%.4f %.4f %ld %d %.4f\n", Seconds(started, shown), Seconds(pressed, ended),
              usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              cpu);
  return 0;
}
