# Helpers for driving the real program in a tmux pane: one tmux server per run, waiting
# on what the screen shows rather than on the clock.

# REQUIRES: TVRCDUP (the binary) and SRC (the source tree) are set by the caller.
set -euo pipefail

# The tmux servers' sockets sit in the test's own directory, so that nothing is left behind:
# one server for each run of the program.
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tvr-e2e.XXXXXX")
E2E_RUNS=0
E2E_SOCKET=$E2E_DIR/tmux-0.socket
cleanup() {
  local socket
  for socket in "$E2E_DIR"/tmux-*.socket; do
    if [ -S "$socket" ]; then tmux -S "$socket" kill-server 2>/dev/null || true; fi
  done
  rm -rf "$E2E_DIR"
}
trap cleanup EXIT

tmx() { tmux -S "$E2E_SOCKET" -f /dev/null "$@"; }

# The pane's size and environment for start_program; LANG, LC_ALL, LC_CTYPE and TERM are
# unset first, so a case sets only what it wants.
PANE_COLS=80
PANE_ROWS=25
PANE_ENV=(LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen)

fail() {
  echo "FAIL: $*" >&2
  if tmx has-session 2>/dev/null; then
    echo "--- screen ---" >&2
    tmx capture-pane -p >&2 || true
  fi
  exit 1
}

# Lays out a board under $E2E_DIR/BBS from examples/board; C: is $E2E_DIR.
make_board() {
  cp -r "$SRC/examples/board" "$E2E_DIR/BBS"
}

# start_program ARGS...: runs the program in a PANE_COLS x PANE_ROWS pane with PANE_ENV, in the
# board directory. Its exit status lands in $E2E_DIR/status and its stderr in $E2E_DIR/stderr.
start_program() {
  local args env
  args=$(printf ' %q' "$@")
  env=$(printf ' %q' "${PANE_ENV[@]}")
  rm -f "$E2E_DIR/status"
  if [ -S "$E2E_SOCKET" ]; then tmx kill-server 2>/dev/null || true; fi
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SOCKET=$E2E_DIR/tmux-$E2E_RUNS.socket
  tmx new-session -d -x "$PANE_COLS" -y "$PANE_ROWS" \
    "cd $(printf %q "$E2E_DIR/BBS") && env -u LANG -u LC_ALL -u LC_CTYPE -u TERM$env $(printf %q "$TVRCDUP")$args 2>$(printf %q "$E2E_DIR/stderr"); echo \$? >$(printf %q "$E2E_DIR/status.tmp"); mv $(printf %q "$E2E_DIR/status.tmp") $(printf %q "$E2E_DIR/status"); sleep 30"
}

screen_text() { tmx capture-pane -p; }

# The screen with its attributes as SGR sequences.
screen_codes() { tmx capture-pane -p -e; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 50; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    if [ -e "$E2E_DIR/status" ]; then fail "program ended (status $(cat "$E2E_DIR/status")) before showing: $text"; fi
    sleep 0.02
  done
  fail "screen never showed: $text"
}

# wait_exit [SECONDS]: until the program has ended; prints its exit status.
wait_exit() {
  local limit=${1:-30} i
  for ((i = 0; i < limit * 50; i++)); do
    if [ -e "$E2E_DIR/status" ]; then cat "$E2E_DIR/status"; return 0; fi
    sleep 0.02
  done
  fail "program did not end"
}

keys() { tmx send-keys "$@"; }

# click ROW COL: a left click at a screen cell (0-based), as the X10 mouse bytes that the
# pane's terminal description (screen) uses.
click() {
  local row=$1 col=$2
  tmx send-keys -H 1b 5b 4d 20 "$(printf %x $((col + 33)))" "$(printf %x $((row + 33)))"
  tmx send-keys -H 1b 5b 4d 23 "$(printf %x $((col + 33)))" "$(printf %x $((row + 33)))"
}

# row_of N: line N (0-based) of the screen.
row_of() { screen_text | sed -n "$(($1 + 1))p"; }

expect_eq() {
  [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"
}

file_size() { stat -c %s "$1"; }
