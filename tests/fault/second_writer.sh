#!/usr/bin/env bash
# A second program appends to the board while an import runs: the import waits on a listing
# that is a FIFO, with its first area written and its data file taken over, while this script
# appends two area records to database.cfg and an entry to that data file, as a program that
# takes no lock would. Then the listing comes: none of the other program's records may be lost
# or written over, the import's must be whole and follow them, and undo must refuse and change
# nothing.
#
# usage: second_writer.sh TVRCDUP SOURCE_DIR
set -euo pipefail

TVRCDUP=$(realpath "$1")
SRC=$(realpath "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tvr-second.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$SRC/examples/board" "$WORK/BBS"
rm -f "$WORK/BBS/DATA/.keep"
mkdir -p "$WORK/disc/_BBS" "$WORK/disc/A" "$WORK/disc/B"
printf '\\A First\r\n\\B Second\r\n' >"$WORK/disc/_BBS/DIRS.TXT"
mkfifo "$WORK/disc/A/FILES.BBS"
printf 'B1.ZIP       two\r\n' >"$WORK/disc/B/FILES.BBS"
printf '%040d' 0 >"$WORK/disc/A/A1.ZIP"
board=$WORK/BBS data=$WORK/BBS/DATA/CD000000.DAT

(cd "$board" && exec "$TVRCDUP" import --family walnut --cd D: --topic G --drive "C=$WORK" \
   --drive "D=$WORK/disc" </dev/null >"$WORK/out" 2>"$WORK/err") &
import=$!
# The import's first area is on the board and its data file taken when it opens the FIFO.
for ((i = 0; i < 500; i++)); do
  [[ -f $data && $(stat -c %s "$board/database.cfg") == 131 ]] && break
  kill -0 "$import" 2>/dev/null || fail "the import ended before it read its listing: $(cat "$WORK/err")"
  sleep 0.02
done
[[ -f $data ]] || fail "the import never took its data file"

# The other program's records: an area named as the import's next would be, one of another
# form, and an entry.
theirs_areas=$(printf 'CD000001%0123d' 1; printf 'OTHERONE%0123d' 2)
theirs_entry=$(printf 'Z%.0s' $(seq 582))
printf '%s' "$theirs_areas" >>"$board/database.cfg"
printf '%s' "$theirs_entry" >>"$data"
printf 'A1.ZIP       one\r\n' >"$WORK/disc/A/FILES.BBS"
wait "$import" || fail "the import ended with status $?: $(cat "$WORK/err")"
grep -q "Another program appended to database.cfg meanwhile: its 2 records are kept" "$WORK/out" ||
  fail "the summary does not say another program appended to database.cfg: $(cat "$WORK/out")"

# bytes FILE OFFSET COUNT: COUNT bytes of FILE from OFFSET, zero bytes as dots.
bytes() { tail -c +$(($2 + 1)) "$1" | head -c "$3" | tr '\0' '.'; }
(($(stat -c %s "$board/database.cfg") == 4 * 131)) || fail "database.cfg does not hold 4 records"
[[ $(bytes "$board/database.cfg" 0 8) == CD000000 ]] || fail "the first area is not CD000000"
[[ $(bytes "$board/database.cfg" 131 262) == "$theirs_areas" ]] ||
  fail "the other program's areas were changed"
[[ $(bytes "$board/database.cfg" 393 8) == CD000002 ]] ||
  fail "the import's second area is $(bytes "$board/database.cfg" 393 8), not CD000002"
(($(stat -c %s "$data") == 2 * 582)) || fail "CD000000.DAT does not hold 2 entries"
[[ $(bytes "$data" 0 582) == "$theirs_entry" ]] || fail "the other program's entry was changed"
[[ $(bytes "$data" $((582 + 382)) 12) == "A1.ZIP      " ]] ||
  fail "the import's entry is not whole after theirs"

before=$(cd "$board" && find . -type f ! -name tvrcdup.log ! -name tvrcdup.hst -print0 | sort -z | xargs -0 cksum)
status=0
(cd "$board" && "$TVRCDUP" undo --drive "C=$WORK" --drive "D=$WORK/disc" >"$WORK/undo.out" 2>"$WORK/undo.err") || status=$?
((status == 5)) || fail "undo ended with status $status, not 5: $(cat "$WORK/undo.err")"
grep -q "another program appended to database.cfg" "$WORK/undo.err" ||
  fail "undo does not say why: $(cat "$WORK/undo.err")"
after=$(cd "$board" && find . -type f ! -name tvrcdup.log ! -name tvrcdup.hst -print0 | sort -z | xargs -0 cksum)
[[ $before == "$after" ]] || fail "undo changed the board"
echo "PASS: another program's records kept, the import's after them, undo refused"
