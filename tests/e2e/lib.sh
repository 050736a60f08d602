# Helpers for driving the real program in a tmux pane: one tmux server per test, waiting
# on what the screen shows rather than on the clock.

# REQUIRES: TVRCDUP (the binary) and SRC (the source tree) are set by the caller.
set -euo pipefail

E2E_SOCKET="tvr-e2e-$$-${RANDOM}"
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tvr-e2e.XXXXXX")
trap 'tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true; rm -rf "$E2E_DIR"' EXIT

fail() {
  echo "FAIL: $*" >&2
  if tmux -L "$E2E_SOCKET" has-session 2>/dev/null; then
    echo "--- screen ---" >&2
    tmux -L "$E2E_SOCKET" capture-pane -p >&2 || true
  fi
  exit 1
}

# Lays out a board under $E2E_DIR/BBS from examples/board; C: is $E2E_DIR.
make_board() {
  cp -r "$SRC/examples/board" "$E2E_DIR/BBS"
}

# start_program ARGS...: runs the program in an 80 x 25 pane, in the board directory. Its exit
# status lands in $E2E_DIR/status and its stderr in $E2E_DIR/stderr.
start_program() {
  local args
  args=$(printf ' %q' "$@")
  tmux -L "$E2E_SOCKET" -f /dev/null new-session -d -x 80 -y 25 \
    "cd $(printf %q "$E2E_DIR/BBS") && LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen $(printf %q "$TVRCDUP")$args 2>$(printf %q "$E2E_DIR/stderr"); echo \$? >$(printf %q "$E2E_DIR/status.tmp"); mv $(printf %q "$E2E_DIR/status.tmp") $(printf %q "$E2E_DIR/status"); sleep 30"
}

screen_text() { tmux -L "$E2E_SOCKET" capture-pane -p; }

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

keys() { tmux -L "$E2E_SOCKET" send-keys "$@"; }

# click ROW COL: a left click at a screen cell (0-based), as the X10 mouse bytes that the
# pane's terminal description (screen) uses.
click() {
  local row=$1 col=$2
  tmux -L "$E2E_SOCKET" send-keys -H 1b 5b 4d 20 "$(printf %x $((col + 33)))" "$(printf %x $((row + 33)))"
  tmux -L "$E2E_SOCKET" send-keys -H 1b 5b 4d 23 "$(printf %x $((col + 33)))" "$(printf %x $((row + 33)))"
}

# row_of N: line N (0-based) of the screen.
row_of() { screen_text | sed -n "$(($1 + 1))p"; }

expect_eq() {
  [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"
}

file_size() { stat -c %s "$1"; }
