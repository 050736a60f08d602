#!/usr/bin/env bash
# Runs tvrcdup on a fresh copy of the sample board, with both sample discs in drives D: and E:
# and the Walnut Creek disc once more as an ISO 9660 image in F:, then shows what the import
# left in the board's files.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash examples/demo.sh PATH_TO_tvrcdup" >&2
  exit 2
fi
program=$(realpath "$1")
if [[ ! -x $program ]]; then
  echo "demo: $1 is not an executable program (build it first: make build)" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
walnut=$repo/examples/discs/walnut
nightowl=$repo/examples/discs/nightowl

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tvrcdup-demo.XXXXXX")
board=$tmp/BBS
cp -R "$repo/examples/board" "$board"

# The Walnut Creek disc as the image file a disc mostly survives as today (level 1 names, as
# the discs were mastered). F: maps straight to the file: no mount, no root.
image=$tmp/walnut.iso
image_drive=()
if command -v xorriso >/dev/null; then
  xorriso -as mkisofs -quiet -iso-level 1 -V WALNUT -o "$image" "$walnut" 2>/dev/null
  image_drive=(--drive F="$image")
else
  echo "demo: xorriso is not installed, so there is no image drive F: (make deps installs it)" >&2
fi

# The discs are the operator's sources: the program only reads them. Checked after the run.
snapshot() { (cd "$repo/examples/discs" && find . -print0 | sort -z | xargs -0 cksum 2>&1); }
discs_before=$(snapshot)

cat <<TEXT
Demo board: $board   (C:\\BBS, data files in C:\\BBS\\DATA)
  C: = $tmp
  D: = $walnut   (Walnut Creek family of CDROMs)
  E: = $nightowl   (Night Owl 15)
  F: = $image   (the Walnut Creek disc as an ISO 9660 image)
In the program: choose the CD-ROM family and press OK, pick drive d: (or f:) for Walnut Creek
or e: for Night Owl 15, pick a group (or make a new one), then Continue.
TEXT

status=0
(cd "$board" &&
  "$program" --drive C="$tmp" --drive D="$walnut" --drive E="$nightowl" "${image_drive[@]}") ||
  status=$?

# field FILE OFFSET WIDTH: bytes of FILE, zero bytes shown as blanks.
field() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none | tr '\0' ' '; }
# le32 FILE OFFSET: the little-endian 32-bit integer there.
le32() {
  local b
  read -r -a b < <(dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count=4 status=none | od -An -tu1)
  echo $((b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24))
}

echo
echo "tvrcdup exited with status $status."
echo "Board files in $board:"
(cd "$board" && ls -l database.cfg dbgroup.cfg syspaths.cfg tvrcdup.log 2>/dev/null | sed 's/^/  /') || true

areas=$(($(stat -c %s "$board/database.cfg") / 131))
echo
echo "database.cfg: $areas area(s) of 131 bytes (name, path, description, topic letter):"
for ((i = 0; i < areas; i++)); do
  printf '  %s  %s  %s  %s\n' "$(field "$board/database.cfg" $((i * 131)) 8)" \
    "$(field "$board/database.cfg" $((i * 131 + 8)) 32)" \
    "$(field "$board/database.cfg" $((i * 131 + 40)) 32)" \
    "$(field "$board/database.cfg" $((i * 131 + 74)) 1)"
done

echo
echo "Area data files in $board/DATA (582 bytes an entry: name, size, description):"
shopt -s nullglob
for data in "$board"/DATA/*.DAT; do
  size=$(stat -c %s "$data")
  entries=$((size / 582))
  echo "  $(basename "$data"): $size bytes, $entries entr$( ((entries == 1)) && echo y || echo ies)"
  for ((i = 0; i < entries; i++)); do
    printf '    %s %8s  %s\n' "$(field "$data" $((i * 582 + 382)) 12)" \
      "$(le32 "$data" $((i * 582 + 378)))" \
      "$(field "$data" $((i * 582 + 268)) 64 | sed 's/ *$//')"
  done
done

echo
if [[ -f $board/tvrcdup.log ]]; then
  echo "Upload log $board/tvrcdup.log (lines end in CR LF):"
  sed 's/\r$//; s/^/  | /' "$board/tvrcdup.log"
else
  echo "No upload log was written."
fi

if [[ $(snapshot) != "$discs_before" ]]; then
  echo "WARNING: the program changed files under $repo/examples/discs" >&2
  status=1
fi
echo
echo "Look closer with: xxd $board/database.cfg | less"
exit "$status"
