#!/usr/bin/env bash
# End-to-end tests: the real binary in an 80 x 25 tmux pane, driven by keys and mouse, with the
# screen and the board files checked afterwards.
#
# usage: e2e_test.sh CASE TVRCDUP SOURCE_DIR
CASE=$1
TVRCDUP=$2
SRC=$3
source "$SRC/tests/e2e/lib.sh"

WALNUT=$SRC/examples/discs/walnut
NIGHTOWL=$SRC/examples/discs/nightowl
DRIVES=(--drive "C=$E2E_DIR" --drive "D=$WALNUT" --drive "E=$NIGHTOWL")

discs_snapshot() { (cd "$SRC/examples/discs" && find . -type f -print0 | sort -z | xargs -0 cksum); }

# The board files as they were copied from the examples, for comparison after a run.
board_unchanged() {
  local f
  for f in syspaths.cfg dbgroup.cfg database.cfg; do
    cmp -s "$SRC/examples/board/$f" "$E2E_DIR/BBS/$f" || fail "$f changed"
  done
}

log_line() { sed -n "$1p" "$E2E_DIR/BBS/tvrcdup.log" | tr -d '\r'; }

# Prestart stands at row 8, column 8 of an 80 x 25 screen; Start at row 6, column 13.
expect_dialog_at_8_8() {
  wait_for "Which CDROM are you uploading?"
  [[ $(row_of 8) == "        ┌"* ]] || fail "choice dialog frame not at row 8, column 8"
}
expect_upload_form_at_6_13() {
  wait_for "What drive is your CDROM?"
  [[ $(row_of 6) == "             ┌"*"Tavinor ROM Uploader v1.21"* ]] ||
    fail "upload form not at row 6, column 13"
}

case_no_terminal() {
  mkdir "$E2E_DIR/BBS"
  local status=0
  (cd "$E2E_DIR/BBS" && "$TVRCDUP" "${DRIVES[@]}" </dev/null 2>"$E2E_DIR/stderr") || status=$?
  [ "$status" -ne 0 ] || fail "exit status 0 without a terminal"
  grep -q "terminal" "$E2E_DIR/stderr" || fail "no word about the terminal on stderr"
  [ -z "$(ls -A "$E2E_DIR/BBS")" ] || fail "board files created without a terminal"
}

case_bad_option() {
  make_board
  local status=0
  (cd "$E2E_DIR/BBS" && "$TVRCDUP" --drive "D=$E2E_DIR/nowhere" 2>"$E2E_DIR/stderr") || status=$?
  [ "$status" -ne 0 ] || fail "a missing drive directory was accepted"
  expect_eq "$(wc -l <"$E2E_DIR/stderr")" 1 "stderr lines"
  [ ! -e "$E2E_DIR/BBS/tvrcdup.log" ] || fail "log opened despite the bad option"
}

case_quit_from_dialog() {
  make_board
  echo "old run" >"$E2E_DIR/BBS/tvrcdup.log"
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys M-q
  wait_for "│ Quit │"  # the open menu, with its item Q&uit
  keys u
  expect_eq "$(wait_exit)" 0 "exit status"
  expect_eq "$(file_size "$E2E_DIR/BBS/tvrcdup.log")" 0 "log size"
  board_unchanged
}

case_quit_from_upload_form() {
  make_board
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys M-o
  expect_upload_form_at_6_13
  keys F10 Enter
  expect_eq "$(wait_exit)" 0 "exit status"
  expect_eq "$(file_size "$E2E_DIR/BBS/tvrcdup.log")" 0 "log size"
  board_unchanged
}

case_walnut_by_keys() {
  make_board
  local before
  before=$(discs_snapshot)
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys Tab Enter  # from the family box to OK
  expect_upload_form_at_6_13
  keys d Tab Down  # drive d:, then the second topic
  wait_for "B - BBS utilities"
  keys Enter  # the default button, Continue
  expect_eq "$(wait_exit)" 0 "exit status"
  expect_eq "$(file_size "$E2E_DIR/BBS/database.cfg")" $((5 * 131)) "database.cfg size"
  expect_eq "$(dd if="$E2E_DIR/BBS/database.cfg" bs=1 skip=74 count=1 status=none)" B "topic letter"
  expect_eq "$(log_line 1)" 'D:\PROGRAMMING\LANGUAGES\ASSEMBL is longer than 32 characters.' "log 1"
  expect_eq "$(log_line 3)" 'Total number of files uploaded:  14' "log 3"
  expect_eq "$(log_line 4)" '          Total bytes uploaded:  19870' "log 4"
  expect_eq "$(discs_snapshot)" "$before" "disc contents"
  [ ! -s "$E2E_DIR/stderr" ] || fail "stderr not empty: $(cat "$E2E_DIR/stderr")"
}

case_nightowl_by_mouse() {
  make_board
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  # The family box is interior row 2, columns 4-54: screen row 12; its arrow at column 63.
  click 12 63
  wait_for "Night Owl 15"
  local row
  row=$(screen_text | grep -n "Night Owl 15" | head -1 | cut -d: -f1)
  click $((row - 1)) 20
  wait_for "Night Owl 15    "
  click 16 38  # OK: interior row 4-6, columns 25-34
  expect_upload_form_at_6_13
  keys e
  wait_for "e:"
  click 16 32  # Continue: interior rows 7-9, columns 13-24 -> screen row 16, columns 27-38
  expect_eq "$(wait_exit)" 0 "exit status"
  expect_eq "$(file_size "$E2E_DIR/BBS/database.cfg")" $((3 * 131)) "database.cfg size"
  expect_eq "$(log_line 1)" 'Total number of files uploaded:  9' "log 1"
}

case_new_group() {
  make_board
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys M-o
  expect_upload_form_at_6_13
  keys M-n
  wait_for "New Database Topic"
  [[ $(row_of 7) == "               ┌"*"New Database Topic"* ]] || fail "new-topic dialog not at 7, 15"
  keys b Tab "Anything" M-c
  wait_for "Duplicate Topic Assignment"
  [[ $(row_of 8) == "               ╔"*"Duplicate Topic Assignment"* ]] || fail "warning not at 8, 15"
  wait_for "already assigned"
  keys M-o
  wait_for "Topic Description:"
  screen_text | grep -q "Anything" && fail "description box not emptied"
  keys Tab q Tab "Games two" M-c  # the focus is still on Continue: Tab to the letter box
  expect_upload_form_at_6_13
  wait_for "q - Games two"
  expect_eq "$(file_size "$E2E_DIR/BBS/dbgroup.cfg")" $((5 * 128)) "dbgroup.cfg size"
  expect_eq "$(dd if="$E2E_DIR/BBS/dbgroup.cfg" bs=1 skip=512 count=11 status=none)" "FQGames two" "topic"
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"
}

case_wrong_family_fails() {
  make_board
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys M-o  # Walnut Creek, but drive e: holds the Night Owl disc
  expect_upload_form_at_6_13
  keys e Enter
  local status
  status=$(wait_exit)
  [ "$status" -ne 0 ] || fail "a failed import exited 0"
  expect_eq "$(wc -l <"$E2E_DIR/stderr")" 1 "stderr lines"
  grep -q '76 Path not found: e:\\_bbs\\dirs.txt' "$E2E_DIR/stderr" ||
    fail "stderr: $(cat "$E2E_DIR/stderr")"
  expect_eq "$(file_size "$E2E_DIR/BBS/database.cfg")" 0 "database.cfg size"
}

# wait_shown TEXT [SECONDS]: until the pane shows TEXT, after the program has ended.
wait_shown() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 50; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.02
  done
  fail "screen never showed: $text"
}

# The summary comes once the screen is restored: on the pane, after the forms are gone.
case_summary_after_forms() {
  make_board
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys Tab Enter
  expect_upload_form_at_6_13
  keys d Tab Down
  wait_for "B - BBS utilities"
  keys Enter
  expect_eq "$(wait_exit)" 0 "exit status"
  wait_shown "Areas created: 5 (CD000000 to CD000004)"
  wait_shown "Exit status 0: complete"
  screen_text | grep -qF "What drive is your CDROM?" && fail "the form is still on the pane"
  [ -s "$E2E_DIR/BBS/tvrcdup.jnl" ] || fail "no journal"
  true
}

# The command in a terminal: one progress line that ends on the last directory, then the
# summary; undo takes it back.
case_import_command_on_terminal() {
  make_board
  local board=$E2E_DIR/BBS
  tmux -L "$E2E_SOCKET" -f /dev/null new-session -d -x 100 -y 25 \
    "cd $(printf %q "$board") && $(printf %q "$TVRCDUP") import --family walnut --cd D: --topic B$(printf ' %q' "${DRIVES[@]}"); echo \"status \$?\"; sleep 30"
  wait_shown "status 0"
  wait_shown "directory 6 of 6, 14 entries, 19.4 KiB"
  wait_shown "Areas created: 5 (CD000000 to CD000004)"
  expect_eq "$(file_size "$board/database.cfg")" $((5 * 131)) "database.cfg size"
  (cd "$board" && "$TVRCDUP" undo "${DRIVES[@]}" >/dev/null) || fail "undo failed"
  board_unchanged
  [ -z "$(find "$board/DATA" -iname '*.dat')" ] || fail "data files left after undo"
}

"case_$CASE"
echo "ok: $CASE"
