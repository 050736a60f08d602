#!/usr/bin/env bash
# Measures the peak resident memory of whole runs on hostile inputs, which must stay under
# 16 MiB whatever the input's shape: an index of one 100 MB line without a blank, a listing
# of one 100 MB line, and a database.cfg of 999,999 area records whose names take every area
# number (the board is refused, and must say so at once). Each case runs `tvrcdup import`
# and `tvrcdup preview` under /usr/bin/time; one line per run, then the verdict.
#
# usage: bash bench/memory.sh BUILD_DIR
# Exit status: 0 when every run stayed under the limit, 1 otherwise.
set -euo pipefail

build=$(realpath "${1:?usage: bash bench/memory.sh BUILD_DIR}")
program=$build/src/startup/tvrcdup
[ -x "$program" ] || { echo "memory: no $program (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "memory: /usr/bin/time is needed (apt-get install time)" >&2; exit 1; }
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
limit_kib=$((16 * 1024))

work=$(mktemp -d "${TMPDIR:-/tmp}/tvrcdup-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

# board: a fresh copy of the sample board as C:\BBS under $work/c.
board() {
  rm -rf "$work/c" && mkdir -p "$work/c"
  cp -r "$repo/examples/board" "$work/c/BBS"
}

status=0
run() {
  local label=$1
  shift
  for command in import preview; do
    board
    [ "${database:-}" ] && cp "$database" "$work/c/BBS/database.cfg"
    local rss
    rss=$(cd "$work/c/BBS" && /usr/bin/time -f %M "$program" "$command" --family walnut \
      --cd D: --topic G --drive "C=$work/c" --drive "D=$work/disc" 2>&1 >/dev/null | tail -1) ||
      true  # a refused board ends with status 2; the figure is still the last line
    local verdict=ok
    if [ "$rss" -ge "$limit_kib" ]; then verdict=OVER; status=1; fi
    printf '%-44s %-8s %8s KiB  %s\n' "$label" "$command" "$rss" "$verdict"
  done
}

# An index of one 100 MB line without a blank: one directory path far too long for an area.
rm -rf "$work/disc" && mkdir -p "$work/disc/_BBS"
{ printf '\\'; head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'A'; printf '\r\n'; } \
  >"$work/disc/_BBS/DIRS.TXT"
database='' run "index of one 100 MB line"

# A listing of one 100 MB line: one entry, its description cut.
rm -rf "$work/disc" && mkdir -p "$work/disc/_BBS" "$work/disc/GAMES"
printf '\\GAMES Games\r\n' >"$work/disc/_BBS/DIRS.TXT"
{ printf 'GAME.ZIP     '; head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'd'; printf '\r\n'; } \
  >"$work/disc/GAMES/FILES.BBS"
printf 'game' >"$work/disc/GAMES/GAME.ZIP"
database='' run "listing of one 100 MB line"

# A database.cfg of 999,999 areas named CD000000 to CD999998.
database=$work/database.cfg
awk 'BEGIN { pad = sprintf("%123s", ""); for (n = 0; n < 999999; n++) printf "CD%06d%s", n, pad }' \
  >"$database"
run "database.cfg of 999,999 taken numbers"

exit $status
