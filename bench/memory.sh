#!/usr/bin/env bash
# Measures the peak resident memory of whole runs on hostile inputs, which must stay under
# 16 MiB whatever the input's shape: an index of one 100 MB line without a blank, a listing
# of one 100 MB line, and a database.cfg of 999,999 area records whose names take every area
# number (the board is refused, and must say so at once), and a data-file directory of
# 1,000,000 files (950,000 empty data files in runs with gaps, in either letter case, and
# 50,000 other names; made once, which takes a minute). Each case runs `tvrcdup import` and
# `tvrcdup preview` (the last case `undo` between them) under /usr/bin/time; one line per
# run, then the verdict.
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

# board: a fresh copy of the sample board as C:\BBS under $work/c; with $data_dir, its
# DATA is a link to that directory (also under $work/c), which is too large to copy.
board() {
  rm -rf "$work/c/BBS" && mkdir -p "$work/c"
  cp -r "$repo/examples/board" "$work/c/BBS"
  if [ "${data_dir:-}" ]; then
    rm -rf "$work/c/BBS/DATA" && ln -s "$data_dir" "$work/c/BBS/DATA"
  fi
}

status=0
run() {
  local label=$1
  shift
  for command in ${commands:-import preview}; do
    if [ "$command" != undo ]; then
      board
      [ "${database:-}" ] && cp "$database" "$work/c/BBS/database.cfg"
    fi
    local options=(--family walnut --cd D: --topic G)
    [ "$command" = undo ] && options=()
    local rss
    rss=$(cd "$work/c/BBS" && /usr/bin/time -f %M "$program" "$command" "${options[@]}" \
      --drive "C=$work/c" --drive "D=$work/disc" 2>&1 >/dev/null | tail -1) ||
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

# A data-file directory of a million files, against the sample disc.
rm -rf "$work/disc" && cp -r "$repo/examples/discs/walnut" "$work/disc"
data_dir=$work/c/DATA1M
mkdir -p "$data_dir"
(
  cd "$data_dir"
  # CD000001 to CD950100 but every 100,000th + 50, one in seven in lower case.
  awk 'BEGIN { for (n = 1; n <= 950100; n++) if (n % 100000 != 50)
                 printf (n % 7 == 0 ? "cd%06d.dat\n" : "CD%06d.DAT\n"), n }' | xargs touch
  awk 'BEGIN { for (n = 0; n < 49900; n++) printf "note%06d.txt\n", n }' | xargs touch
)
database='' commands='import undo preview' run "data-file directory of 1,000,000 files"

exit $status
