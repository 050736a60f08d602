#!/usr/bin/env bash
# Writes the sample board's binary files (syspaths.cfg, dbgroup.cfg, an empty database.cfg)
# into examples/board. The files are checked in; run this only to change them.
set -euo pipefail
board="$(cd "$(dirname "$0")" && pwd)/board"
mkdir -p "$board/DATA"

# text WIDTH TEXT: TEXT left-aligned in WIDTH bytes, blank-padded.
text() { printf "%-$1s" "$2"; }
# zeros N: N zero bytes.
zeros() { head -c "$1" /dev/zero; }

# syspaths.cfg, 360 bytes: Path1..Path7 (40 each), DataFileDir (40), OtherData (40).
{
  text 40 'C:\BBS'
  text 40 'C:\BBS\MSGS'
  text 40 'C:\BBS\TEXT'
  text 40 'C:\BBS\MENUS'
  text 40 'C:\BBS\DOORS'
  text 40 'C:\BBS\TEMP'
  text 40 'C:\BBS\UPLOAD'
  text 40 'C:\BBS\DATA'
  printf '\001\002\003\004'  # board data this program never reads
  zeros 36
} >"$board/syspaths.cfg"

# dbgroup.cfg, 128 bytes a topic: Kind, Letter, Description (50), Tail (76). The tails hold
# bytes of the board's own, which a new topic copies from the last topic read.
topic() {  # topic LETTER DESCRIPTION TAIL_BYTE
  printf 'F%s' "$1"
  text 50 "$2"
  printf "\\$(printf '%03o' "$3")%.0s" $(seq 1 8)
  zeros 68
}
{
  topic A 'General files' 1
  topic B 'BBS utilities' 2
  topic G 'Games' 3
  topic U 'Utilities' 4
} >"$board/dbgroup.cfg"

: >"$board/database.cfg"
: >"$board/DATA/.keep"

for f in syspaths.cfg:360 dbgroup.cfg:512; do
  size=$(stat -c %s "$board/${f%%:*}")
  [[ $size == "${f##*:}" ]] || { echo "${f%%:*} is $size bytes, not ${f##*:}" >&2; exit 1; }
done
