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

# From the start of a run to the new-topic dialog, by keys.
open_new_topic_dialog() {
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys M-o
  expect_upload_form_at_6_13
  keys M-n
  wait_for "New Database Topic"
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
  open_new_topic_dialog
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
  wait_for "Q - Games two"  # listed with the letter as stored
  expect_eq "$(file_size "$E2E_DIR/BBS/dbgroup.cfg")" $((5 * 128)) "dbgroup.cfg size"
  expect_eq "$(dd if="$E2E_DIR/BBS/dbgroup.cfg" bs=1 skip=512 count=11 status=none)" "FQGames two" "topic"
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"
}

# Ctrl+C comes as a key, not as a signal: with no import running it quits as Quit does,
# from the choice dialog and from the new-topic dialog with its boxes filled.
case_ctrl_c_quits() {
  local where
  for where in dialog new_topic; do
    rm -rf "$E2E_DIR/BBS" "$E2E_DIR/status"
    make_board
    echo "old run" >"$E2E_DIR/BBS/tvrcdup.log"
    if [ "$where" = new_topic ]; then
      open_new_topic_dialog
      keys q Tab "Quests"
      wait_for "Quests"
    else
      start_program "${DRIVES[@]}"
      expect_dialog_at_8_8
    fi
    keys C-c
    expect_eq "$(wait_exit)" 0 "exit status ($where)"
    expect_eq "$(file_size "$E2E_DIR/BBS/tvrcdup.log")" 0 "log size ($where)"
    [ ! -s "$E2E_DIR/stderr" ] || fail "stderr not empty ($where): $(cat "$E2E_DIR/stderr")"
    board_unchanged
    tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  done
}

# Esc leaves the new-topic dialog for the upload form, with nothing written; New Group then
# opens it again with its boxes empty.
case_escape_leaves_new_topic() {
  make_board
  open_new_topic_dialog
  keys q Tab "Quests"
  wait_for "Quests"
  keys Escape
  expect_upload_form_at_6_13
  screen_text | grep -q "New Database Topic" && fail "the dialog is still on screen"
  keys M-n
  wait_for "New Database Topic"
  screen_text | grep -q "Quests" && fail "the description box was not emptied"
  keys Escape
  expect_upload_form_at_6_13
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"
  board_unchanged
}

# Without a locale (LANG unset) a key whose bytes the locale cannot decode (the UTF-8 bytes of
# an e acute) is dropped: the keys after it are typed, and Esc and Alt+Q still answer.
case_non_ascii_key_without_locale() {
  make_board
  PANE_ENV=(TERM=screen)
  start_program "${DRIVES[@]}"
  wait_for "Which CDROM are you uploading?"
  keys M-o
  wait_for "What drive is your CDROM?"
  keys M-n
  wait_for "New Database Topic"
  keys q Tab
  tmx send-keys -H c3 a9
  keys abc
  wait_for "abc"
  screen_text | grep -qE "Topic Description:.abc {20}" ||
    fail "the box does not hold abc alone: $(screen_text | grep abc)"
  keys Escape
  wait_for "What drive is your CDROM?"
  screen_text | grep -q "New Database Topic" && fail "Esc did not leave the dialog"
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"
  board_unchanged
}

# One stray key in the family box leaves no family chosen: Continue imports nothing and logs the
# totals, and the run ends not as complete but saying that no family was chosen.
case_stray_key_in_the_family_box() {
  make_board
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  keys x Tab Enter
  expect_upload_form_at_6_13
  keys d
  wait_for " d: "
  keys Enter
  expect_eq "$(wait_exit)" 1 "exit status"
  wait_shown "No disc family was chosen in the choice dialog: nothing was imported."
  wait_shown "Exit status 1: "
  grep -qF "tvrcdup: no disc family was chosen in the CD-ROM choice dialog: nothing was imported" \
    "$E2E_DIR/stderr" || fail "stderr: $(cat "$E2E_DIR/stderr")"
  expect_eq "$(log_line 1)" 'Total number of files uploaded: ' "log 1"
  board_unchanged
}

# A directory that is no board: one line naming it and syspaths.cfg, status 2, and the
# directory left as it was (empty).
case_no_syspaths() {
  mkdir "$E2E_DIR/BBS"
  start_program "${DRIVES[@]}"
  expect_eq "$(wait_exit)" 2 "exit status"
  expect_eq "$(wc -l <"$E2E_DIR/stderr")" 1 "stderr lines"
  grep -qF "tvrcdup: no syspaths.cfg in $E2E_DIR/BBS:" "$E2E_DIR/stderr" ||
    fail "stderr: $(cat "$E2E_DIR/stderr")"
  [ -z "$(ls -A "$E2E_DIR/BBS")" ] || fail "files created: $(ls -A "$E2E_DIR/BBS")"
}

# An empty syspaths.cfg names no data-file directory: said at start-up in one line, with
# no zero byte in it, and nothing written.
case_empty_syspaths() {
  make_board
  : >"$E2E_DIR/BBS/syspaths.cfg"
  echo "old run" >"$E2E_DIR/BBS/tvrcdup.log"
  start_program "${DRIVES[@]}"
  expect_eq "$(wait_exit)" 2 "exit status"
  expect_eq "$(wc -l <"$E2E_DIR/stderr")" 1 "stderr lines"
  expect_eq "$(tr -d '\000' <"$E2E_DIR/stderr" | wc -c)" "$(wc -c <"$E2E_DIR/stderr")" "zero bytes"
  grep -qF "tvrcdup: syspaths.cfg in $E2E_DIR/BBS is empty: it names no data-file directory" \
    "$E2E_DIR/stderr" || fail "stderr: $(cat "$E2E_DIR/stderr")"
  expect_eq "$(cat "$E2E_DIR/BBS/tvrcdup.log")" "old run" "log"
  expect_eq "$(file_size "$E2E_DIR/BBS/syspaths.cfg")" 0 "syspaths.cfg size"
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
  grep -q '76 Path not found: E:\\_bbs\\dirs.txt' "$E2E_DIR/stderr" ||
    fail "stderr: $(cat "$E2E_DIR/stderr")"
  grep -qF 'the disc in E: holds the Night Owl 15 index \NIGHT\TEXT\DIR0, not the Walnut Creek one (choose Night Owl 15 in the first dialog)' "$E2E_DIR/stderr" ||
    fail "no hint of the other family: $(cat "$E2E_DIR/stderr")"
  expect_eq "$(file_size "$E2E_DIR/BBS/database.cfg")" 0 "database.cfg size"
}

case_help_and_version() {
  local help
  help=$("$TVRCDUP" --help)
  expect_eq "$("$TVRCDUP" -h)" "$help" "-h"
  expect_eq "$(awk 'length > 79' <<<"$help")" "" "--help lines over 79 columns"
  grep -q "^  75 " <<<"$help" || fail "--help has no exit status 75"
  local command
  for command in import preview undo; do
    help=$("$TVRCDUP" "$command" -h)
    expect_eq "$(awk 'length > 79' <<<"$help")" "" "$command -h lines over 79 columns"
    # A global option before the command is the command's.
    expect_eq "$("$TVRCDUP" --quiet "$command" --help)" "$help" "--quiet $command --help"
  done
  [[ $("$TVRCDUP" --version) =~ ^tvrcdup\ [0-9]+\.[0-9]+$ ]] || fail "--version: $("$TVRCDUP" --version)"
  expect_eq "$("$TVRCDUP" -V)" "$("$TVRCDUP" --version)" "-V"
}

# A TERM that the forms cannot be drawn on: one line naming it, status 1, and no board file
# opened (the log of the last run is still there).
case_term_unusable() {
  make_board
  echo "old run" >"$E2E_DIR/BBS/tvrcdup.log"
  local term
  for term in unset "" no-such-terminal dumb; do
    if [ "$term" == unset ]; then PANE_ENV=(LANG=C.UTF-8); else PANE_ENV=(LANG=C.UTF-8 "TERM=$term"); fi
    start_program "${DRIVES[@]}"
    expect_eq "$(wait_exit)" 1 "exit status with TERM $term"
    expect_eq "$(wc -l <"$E2E_DIR/stderr")" 1 "stderr lines with TERM $term"
    grep -q "^tvrcdup: TERM" "$E2E_DIR/stderr" || fail "TERM $term: $(cat "$E2E_DIR/stderr")"
    expect_eq "$(cat "$E2E_DIR/BBS/tvrcdup.log")" "old run" "log with TERM $term"
  done
  board_unchanged
}

# The Linux console cannot underline coloured text: the access letters are bold there.
case_term_linux() {
  make_board
  # The pane is no Linux console: ncurses' GPM mouse support would find no GPM server there,
  # and libgpm's allocation would count as a leak at exit.
  PANE_ENV=(LANG=C.UTF-8 TERM=linux NCURSES_GPM_TERMS=)
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  local codes
  codes=$(screen_codes)
  grep -qF $'\e[1mO' <<<"$codes" || fail "the O of OK is not bold: $(grep OK <<<"$codes" | cat -v)"
  grep -qF $'\e[1mQ' <<<"$codes" || fail "the Q of Quit is not bold"
  ! grep -qF $'\e[4m' <<<"$codes" || fail "underline sent to the Linux console"
  keys M-q
  wait_for "│ Quit │"
  keys u
  expect_eq "$(wait_exit)" 0 "exit status"
}

# NO_COLOR: the forms without colour, with the attributes they have on a terminal without it
# (the light dialog in reverse, the access letters underlined); an empty NO_COLOR is unset.
case_no_color() {
  make_board
  local codes
  PANE_ENV=(LANG=C.UTF-8 TERM=screen-256color NO_COLOR=1)
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  codes=$(screen_codes)
  ! grep -qE $'\e\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;[0-9;]*)?m' <<<"$codes" ||
    fail "colour sent with NO_COLOR: $(grep -m1 Which <<<"$codes" | cat -v)"
  grep -qF $'\e[7m' <<<"$codes" || fail "no reverse video with NO_COLOR"
  grep -qE $'\e\\[([0-9]+;)*4(;[0-9]+)*mO' <<<"$codes" || fail "the O of OK is not underlined"
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"

  PANE_ENV=(LANG=C.UTF-8 TERM=screen-256color NO_COLOR=)
  start_program "${DRIVES[@]}"
  expect_dialog_at_8_8
  grep -qE $'\e\\[([0-9;]*;)?(3[0-8]|4[0-8])(;[0-9;]*)?m' <<<"$(screen_codes)" ||
    fail "no colour with NO_COLOR empty"
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"
}

# No locale (LANG unset) on a VT100: frames in the terminal's line-drawing set, which the pane
# keeps as its letters (l, q, k, x), not as UTF-8 characters.
case_term_vt100_without_locale() {
  make_board
  PANE_ENV=(TERM=vt100)
  start_program "${DRIVES[@]}"
  wait_for "Which CDROM are you uploading?"
  [[ $(row_of 8) == "        lqqqq"*"qqqqk" ]] || fail "dialog frame not drawn in the line-drawing set"
  screen_text | grep -q "[┌─│]" && fail "UTF-8 box characters on a terminal without UTF-8"
  keys M-o
  wait_for "What drive is your CDROM?"
  keys M-q u
  expect_eq "$(wait_exit)" 0 "exit status"
  board_unchanged
}

# Below 80 x 24 a notice stands in place of the forms and keys do nothing; the forms come back
# as soon as the terminal is large enough.
case_small_terminal() {
  make_board
  PANE_COLS=60
  PANE_ROWS=20
  start_program "${DRIVES[@]}"
  wait_for "needs at least 80 x 24"
  wait_for "This terminal is 60 x 20"
  # Keys straight before a resize: the resize must still be taken (dropped keys draw nothing,
  # and a resize signal that comes between drawing and reading must not wait for the next key).
  tmx send-keys a M-o \; resize-window -x 70 -y 22  # M-o would press OK on the dialog
  wait_for "This terminal is 70 x 22"
  tmx resize-window -x 80 -y 25
  # Laid out for 80 x 24 while the notice stood: one row higher than on an 80 x 25 start.
  wait_for "Which CDROM are you uploading?"
  [[ $(row_of 7) == "        ┌"*"┐" ]] || fail "choice dialog frame not at row 7, column 8"
  screen_text | grep -q "needs at least" && fail "notice left on the forms"
  tmx resize-window -x 80 -y 23
  wait_for "This terminal is 80 x 23"
  screen_text | grep -q "Which CDROM" && fail "forms drawn on a terminal 23 rows high"
  tmx resize-window -x 80 -y 24
  wait_for "Which CDROM are you uploading?"
  keys M-q
  wait_for "│ Quit │"
  keys u
  expect_eq "$(wait_exit)" 0 "exit status"
  board_unchanged
}

# The notice can be left where the terminal cannot be enlarged: Ctrl+C, Esc and Alt+Q quit
# as Quit does, and the notice says so.
case_small_terminal_can_be_left() {
  local key
  PANE_COLS=70
  PANE_ROWS=20
  for key in C-c Escape M-q; do
    rm -rf "$E2E_DIR/BBS"
    make_board
    start_program "${DRIVES[@]}"
    wait_for "This terminal is 70 x 20"
    wait_for "Ctrl+C to quit"
    keys "$key"
    expect_eq "$(wait_exit 5)" 0 "exit status after $key"
    expect_eq "$(file_size "$E2E_DIR/BBS/tvrcdup.log")" 0 "log size after $key"
    board_unchanged
  done
}

# walnut_with_listing_fifo DIR: a copy of the Walnut Creek disc at $E2E_DIR/walnut whose DIR
# listing is a FIFO: an import waits on it, the directories before it written, until the test
# writes the listing's lines, kept in $E2E_DIR/DIR.bbs (DIR in lower case), into it.
walnut_with_listing_fifo() {
  local listing=$E2E_DIR/walnut/$1/FILES.BBS
  cp -r "$WALNUT" "$E2E_DIR/walnut"
  cp "$listing" "$E2E_DIR/${1,,}.bbs"
  rm "$listing"
  mkfifo "$listing"
}

# The UTIL listing a FIFO: the import waits on it with the first directory written.
walnut_with_util_fifo() { walnut_with_listing_fifo UTIL; }

# From the start of a run to Continue on drive D:, by keys.
continue_on_drive_d() {
  expect_dialog_at_8_8
  keys Tab Enter
  expect_upload_form_at_6_13
  keys d
  wait_for " d: "
  keys Enter
}

# Keys typed while an import waits on the disc are the program's: none of them reaches the
# shell once it has ended. The disc's UTIL listing is a FIFO, so the import waits there until
# the test has typed a command line and seen the grown form with the games written.
case_typing_during_import_stays_out_of_the_shell() {
  make_board
  walnut_with_util_fifo
  local listing=$E2E_DIR/walnut/UTIL/FILES.BBS
  E2E_SOCKET=$E2E_DIR/tmux-shell.socket
  tmx new-session -d -x 80 -y 25 \
    "cd $(printf %q "$E2E_DIR/BBS") && env -u LANG -u LC_ALL LANG=C.UTF-8 TERM=screen PS1='$ ' bash --norc --noprofile"
  keys "$(printf %q "$TVRCDUP") --drive C=$(printf %q "$E2E_DIR") --drive D=$(printf %q "$E2E_DIR/walnut"); echo STATUS=\$?" Enter
  continue_on_drive_d
  wait_for "Total Uploaded:"
  wait_for "RPG.TXT"  # the last entry of the first directory, shown while the import waits
  keys "echo LEAK""ED" Enter
  cat "$E2E_DIR/util.bbs" >"$listing"
  wait_for "STATUS=0" 20
  if screen_text | grep -qx "LEAKED"; then fail "typed keys ran in the shell"; fi
  if screen_text | grep -qF "echo LEAK"; then fail "typed keys reached the shell's line"; fi
}

# One case run with TMPDIR and TMUX_TMPDIR in a fresh directory leaves it empty: no board, no
# tmux socket.
case_leaves_nothing_behind() {
  local scratch=$E2E_DIR/scratch
  mkdir "$scratch"
  TMPDIR=$scratch TMUX_TMPDIR=$scratch bash "${BASH_SOURCE[0]}" quit_from_dialog "$TVRCDUP" "$SRC" \
    >"$E2E_DIR/inner" 2>&1 || fail "inner case failed: $(cat "$E2E_DIR/inner")"
  expect_eq "$(ls -A "$scratch")" "" "left behind"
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
  E2E_SOCKET=$E2E_DIR/tmux-command.socket
  tmx new-session -d -x 100 -y 25 \
    "cd $(printf %q "$board") && $(printf %q "$TVRCDUP") import --family walnut --cd D: --topic B$(printf ' %q' "${DRIVES[@]}"); echo \"status \$?\"; sleep 30"
  wait_shown "status 0"
  wait_shown "directory 6 of 6, 14 entries, 19.4 KiB"
  wait_shown "Areas created: 5 (CD000000 to CD000004)"
  expect_eq "$(file_size "$board/database.cfg")" $((5 * 131)) "database.cfg size"
  (cd "$board" && "$TVRCDUP" undo "${DRIVES[@]}" >/dev/null) || fail "undo failed"
  board_unchanged
  [ -z "$(find "$board/DATA" -iname '*.dat')" ] || fail "data files left after undo"
}

# wait_size FILE BYTES: until FILE is BYTES long.
wait_size() {
  local i
  for ((i = 0; i < 500; i++)); do
    if [ "$(file_size "$1" 2>/dev/null)" = "$2" ]; then return 0; fi
    sleep 0.02
  done
  fail "$1 never reached $2 bytes"
}

# The signal has been taken by the program (it is no longer pending for the process), or the
# program has ended already, which on a busy machine may come before the first look: its exit
# status tells then how it ended.
wait_signal_taken() {
  local i
  for ((i = 0; i < 500; i++)); do
    [ -e "/proc/$1" ] || return 0
    if grep -qs '^ShdPnd:[[:space:]]*0*$' "/proc/$1/status"; then return 0; fi
    sleep 0.02
  done
  fail "the signal was never taken"
}

# The board after a stopped run: whole records, the stop said in one line with as many entries
# as GAMES' data file holds, and undo puts the board back.
expect_stopped_whole() {
  local board=$E2E_DIR/BBS by=$1 line entries
  line=$(grep -v '^directory [0-9]' "$E2E_DIR/stderr")  # the progress lines left out
  [[ $line =~ ^tvrcdup(\ import)?:\ stopped\ $by.*\ after\ ([0-9]+)\ entries\;\ every\ record\ written\ is\ whole$ ]] ||
    fail "stderr: $line"
  entries=${BASH_REMATCH[2]}
  expect_eq "$(file_size "$board/database.cfg")" $((2 * 131)) "database.cfg size"
  expect_eq "$(file_size "$board/DATA/CD000000.DAT")" $((entries * 582)) "GAMES' data file"
  grep -q "^state complete" "$board/tvrcdup.jnl" || fail "journal not completed"
  (cd "$board" && "$TVRCDUP" undo --drive "C=$E2E_DIR" --drive "D=$E2E_DIR/walnut" >/dev/null) ||
    fail "undo failed"
  board_unchanged
}

# signal_the_waiting_import SIGNAL [IGNORED]: runs the import command on the disc with the UTIL
# FIFO, with IGNORED set to be ignored as it starts; once it waits on the FIFO, sends SIGNAL,
# waits until the program has taken it, lets the listing through and prints the exit status.
signal_the_waiting_import() {
  local board=$E2E_DIR/BBS pid status=0
  (
    cd "$board"
    if [ -n "${2:-}" ]; then trap '' "$2"; fi
    exec "$TVRCDUP" import --family walnut --cd D: --topic B --drive "C=$E2E_DIR" \
      --drive "D=$E2E_DIR/walnut" >"$E2E_DIR/out" 2>"$E2E_DIR/stderr"
  ) &
  pid=$!
  wait_size "$board/database.cfg" $((2 * 131))
  kill -"$1" "$pid"
  wait_signal_taken "$pid"
  # A signal that stops the import needs no data: the read that waits is broken off. One
  # that is ignored leaves the import waiting, and the listing lets it go on.
  if [ -n "${2:-}" ]; then
    [ -e "/proc/$pid" ] || fail "the import ended with SIG$2 ignored"
    cat "$E2E_DIR/util.bbs" >"$E2E_DIR/walnut/UTIL/FILES.BBS"
  fi
  wait "$pid" || status=$?
  echo "$status"
}

# SIGTERM (a shutdown) and SIGHUP (a session that went away) stop an import as Ctrl+C does, at
# its next whole record with the journal completed, so that undo takes the part back. The
# disc's UTIL listing is a FIFO: the import waits on it, GAMES written, when the signal comes.
case_signals_stop_an_import_whole() {
  local board=$E2E_DIR/BBS pid
  local drives=(--drive "C=$E2E_DIR" --drive "D=$E2E_DIR/walnut")
  walnut_with_util_fifo

  make_board
  expect_eq "$(signal_the_waiting_import TERM)" 143 "the command's exit status"
  grep -qF "Exit status 143: stopped by SIGTERM" "$E2E_DIR/out" || fail "summary: $(cat "$E2E_DIR/out")"
  expect_stopped_whole "by SIGTERM"

  # A signal that the caller set to be ignored (nohup, trap '') stays ignored.
  rm -rf "$board"
  make_board
  expect_eq "$(signal_the_waiting_import HUP HUP)" 0 "the exit status with SIGHUP ignored"
  expect_eq "$(file_size "$board/database.cfg")" $((5 * 131)) "database.cfg size with SIGHUP ignored"

  rm -rf "$board"
  make_board
  start_program "${drives[@]}"
  continue_on_drive_d
  wait_for "RPG.TXT"
  wait_size "$board/database.cfg" $((2 * 131))
  pid=$(pgrep -P "$(tmx list-panes -F '#{pane_pid}')" -x tvrcdup)
  kill -HUP "$pid"
  wait_signal_taken "$pid"
  expect_eq "$(wait_exit 5)" 129 "the forms' exit status"
  expect_stopped_whole "by SIGHUP"
}

# Ctrl+C while the import waits on a listing that never comes (a FIFO no one writes: its
# open blocks, and so would its reads): the run ends at once, status 130, the records whole and
# the journal completed, in the forms and in the command. The command's progress line shows
# the entries written before the wait.
case_ctrl_c_stops_a_run_that_waits_on_the_disc() {
  local board=$E2E_DIR/BBS
  walnut_with_util_fifo
  make_board
  start_program --drive "C=$E2E_DIR" --drive "D=$E2E_DIR/walnut"
  continue_on_drive_d
  wait_for "RPG.TXT"
  wait_size "$board/database.cfg" $((2 * 131))
  keys C-c
  expect_eq "$(wait_exit 5)" 130 "the forms' exit status"
  expect_stopped_whole "by the operator"

  rm -rf "$board"
  make_board
  E2E_SOCKET=$E2E_DIR/tmux-command.socket
  tmx new-session -d -x 100 -y 25 \
    "cd $(printf %q "$board") && $(printf %q "$TVRCDUP") import --family walnut --cd D: --topic B --drive C=$(printf %q "$E2E_DIR") --drive D=$(printf %q "$E2E_DIR/walnut"); echo \"status \$?\"; sleep 30"
  wait_shown "directory 2 of 6, 5 entries, 7.9 KiB"
  keys C-c
  wait_shown "status 130" 5
  wait_shown "stopped by the operator after 5 entries; every record written is whole"
  expect_eq "$(file_size "$board/database.cfg")" $((2 * 131)) "database.cfg size"
  expect_eq "$(file_size "$board/DATA/CD000000.DAT")" $((5 * 582)) "GAMES' data file"
  grep -q "^state complete" "$board/tvrcdup.jnl" || fail "journal not completed"
}

# A reader that went away (import ... | head) does not end the import: with standard output
# and standard error on a pipe that nobody reads, it runs to its end and completes its journal.
case_closed_pipe_does_not_end_an_import() {
  make_board
  local board=$E2E_DIR/BBS status=0
  mkfifo "$E2E_DIR/pipe"
  exec 3<>"$E2E_DIR/pipe" 4>"$E2E_DIR/pipe" # 4 writes to the pipe; 3 is its one reader
  exec 3<&-                                 # now closed: nobody reads it
  (cd "$board" && "$TVRCDUP" import --family walnut --cd D: --topic B "${DRIVES[@]}" >&4 2>&4) ||
    status=$?
  exec 4>&-
  expect_eq "$status" 0 "exit status"
  expect_eq "$(file_size "$board/database.cfg")" $((5 * 131)) "database.cfg size"
  grep -q "^state complete" "$board/tvrcdup.jnl" || fail "journal not completed"
}

# Continue on a board that another run holds: no import, one line saying why, and the words
# after the forms say that the import could not begin.
case_continue_on_a_held_board() {
  make_board
  exec 5<"$E2E_DIR/BBS"
  flock -n 5 || fail "could not hold the board for the test"
  start_program "${DRIVES[@]}"
  continue_on_drive_d
  expect_eq "$(wait_exit)" 75 "exit status"
  grep -qF "another run of tvrcdup (an import or an undo) is changing this board" "$E2E_DIR/stderr" ||
    fail "stderr: $(cat "$E2E_DIR/stderr")"
  wait_shown "Nothing was imported: the import could not begin."
  exec 5<&-
  board_unchanged
}

# forms_on_pane ARGS...: the forms program as start_program runs it, but with its stderr left
# on the pane and "status N" shown there once it has ended, so that the pane shows every word
# the operator sees.
forms_on_pane() {
  local args env
  args=$(printf ' %q' "$@")
  env=$(printf ' %q' "${PANE_ENV[@]}")
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SOCKET=$E2E_DIR/tmux-$E2E_RUNS.socket
  tmx new-session -d -x "$PANE_COLS" -y "$PANE_ROWS" \
    "cd $(printf %q "$E2E_DIR/BBS") && env -u LANG -u LC_ALL -u LC_CTYPE -u TERM$env $(printf %q "$TVRCDUP")$args; echo \"status \$?\"; sleep 30"
}

# A second operator's forms on a board that a running import holds change nothing, not even
# the import's log: a quit leaves the log as it is, and Continue says on the pane that the
# board is busy (status 75). The import waits on the DOCS listing (a FIFO), its log holding
# the two lines of the path too long for an area; once let go, it ends with its log whole.
case_second_forms_leave_a_running_imports_log() {
  local board=$E2E_DIR/BBS status=0
  local drives=(--drive "C=$E2E_DIR" --drive "D=$E2E_DIR/walnut")
  walnut_with_listing_fifo DOCS
  make_board
  (cd "$board" && exec "$TVRCDUP" import --family walnut --cd D: --topic B --quiet "${drives[@]}" \
    >"$E2E_DIR/out" 2>"$E2E_DIR/import.stderr") &
  E2E_IMPORT=$!  # ended by the trap when the case fails while it waits
  trap '[ -z "${E2E_IMPORT:-}" ] || kill "$E2E_IMPORT" 2>/dev/null || true; cleanup' EXIT
  local long=$'D:\\PROGRAMMING\\LANGUAGES\\ASSEMBL is longer than 32 characters.\r\n'
  long+=$'D:\\PROGRAMMING\\LANGUAGES\\ASSEMBLER\\ is longer than 32 characters.\r\n'
  printf %s "$long" >"$E2E_DIR/log.waiting"
  wait_size "$board/tvrcdup.log" "$(file_size "$E2E_DIR/log.waiting")"
  wait_size "$board/database.cfg" $((4 * 131))  # GAMES, UTIL, UTIL\DISK and DOCS
  cmp -s "$board/tvrcdup.log" "$E2E_DIR/log.waiting" || fail "the import's log: $(cat -A "$board/tvrcdup.log")"
  cp "$board/database.cfg" "$E2E_DIR/database.waiting"

  forms_on_pane "${drives[@]}"
  expect_dialog_at_8_8
  keys M-o
  expect_upload_form_at_6_13
  keys F10 Enter
  wait_shown "status 0"
  wait_shown "Nothing was imported: the program ended before Continue."
  cmp -s "$board/tvrcdup.log" "$E2E_DIR/log.waiting" || fail "a quit changed the log: $(cat -A "$board/tvrcdup.log")"

  forms_on_pane "${drives[@]}"
  continue_on_drive_d
  wait_shown "status 75"
  wait_shown "tvrcdup: another run of tvrcdup (an import or an undo) is changing this board"
  wait_shown "Nothing was imported: the import could not begin."
  cmp -s "$board/tvrcdup.log" "$E2E_DIR/log.waiting" || fail "Continue changed the log: $(cat -A "$board/tvrcdup.log")"
  cmp -s "$board/database.cfg" "$E2E_DIR/database.waiting" || fail "Continue changed database.cfg"

  cat "$E2E_DIR/docs.bbs" >"$E2E_DIR/walnut/DOCS/FILES.BBS"
  wait "$E2E_IMPORT" || status=$?
  E2E_IMPORT=
  expect_eq "$status" 0 "the import's exit status: $(cat "$E2E_DIR/import.stderr")"
  printf '%s%s\r\n%s\r\n' "$long" 'Total number of files uploaded:  14' \
    '          Total bytes uploaded:  19870' >"$E2E_DIR/log.whole"
  cmp -s "$board/tvrcdup.log" "$E2E_DIR/log.whole" || fail "the import's log at its end: $(cat -A "$board/tvrcdup.log")"
  expect_eq "$(file_size "$board/database.cfg")" $((5 * 131)) "database.cfg size"
}

# SIGTERM during an undo waits for its end: the board is put back whole, status 0. The undo is
# slowed under strace (each removal of a data file delayed) so that the signal comes mid-way.
case_signal_waits_for_the_undo() {
  make_board
  local board=$E2E_DIR/BBS status=0 pid i
  (cd "$board" && "$TVRCDUP" import --family walnut --cd D: --topic B --quiet "${DRIVES[@]}" \
    >/dev/null) || fail "import failed"
  # LeakSanitizer cannot run under ptrace.
  (cd "$board" && ASAN_OPTIONS=detect_leaks=0 exec strace -f -qq -o /dev/null \
    -e inject=unlink:delay_enter=200000 "$TVRCDUP" undo "${DRIVES[@]}" \
    >"$E2E_DIR/out" 2>"$E2E_DIR/stderr") &
  local tracer=$!
  for ((i = 0; i < 500; i++)); do
    pid=$(pgrep -P "$tracer" -x tvrcdup || true)
    [ -n "$pid" ] && grep -q "state undoing" "$board/tvrcdup.jnl" 2>/dev/null && break
    sleep 0.02
  done
  [ -n "$pid" ] || fail "undo never started"
  kill -TERM "$pid"
  wait "$tracer" || status=$?
  expect_eq "$status" 0 "exit status: $(cat "$E2E_DIR/stderr")"
  grep -q "^took the last import back" "$E2E_DIR/out" || fail "stdout: $(cat "$E2E_DIR/out")"
  board_unchanged
  [ -z "$(find "$board/DATA" -iname '*.dat')" ] || fail "data files left after undo"
  [ ! -e "$board/tvrcdup.jnl" ] || fail "journal left after undo"
}

"case_$CASE"
echo "ok: $CASE"
