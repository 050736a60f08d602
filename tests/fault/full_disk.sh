#!/usr/bin/env bash
# An import on a board whose disk fills part-way: the run fails with the disk-full code and
# whole records, its journal is still completed (its room was taken when the run began), and
# once room is made again undo puts the board back as it was. The disk is a small tmpfs, so
# the test needs root (or the right to mount); elsewhere it is reported skipped.
#
# usage: full_disk.sh TVRCDUP SOURCE_DIR
set -euo pipefail
TVRCDUP=$1
SRC=$2

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tvr-full.XXXXXX")
DISK=$WORK/disk
mkdir "$DISK"
cleanup() {
  umount "$DISK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mount -t tmpfs -o size=256k tvr-full "$DISK" 2>/dev/null || skip "cannot mount a tmpfs here"

board=$DISK/BBS
drives=(--drive "C=$DISK" --drive "D=$SRC/examples/discs/walnut")
# Room for the journal and the first areas, not for the whole import.
for free in 12288 16384 20480; do
  rm -rf "${DISK:?}"/*
  cp -r "$SRC/examples/board" "$board"
  avail=$(df --output=avail -B1 "$DISK" | tail -1)
  fallocate -l $((avail - free)) "$DISK/filler"

  status=0
  (cd "$board" && "$TVRCDUP" import --family walnut --cd D: --topic B --quiet "${drives[@]}" \
    >/dev/null 2>"$WORK/err") || status=$?
  [ "$status" = 1 ] || fail "free $free: status $status, not 1: $(cat "$WORK/err")"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "free $free: stderr is not one line: $(cat "$WORK/err")"
  grep -q "^tvrcdup import: 61 Disk full: " "$WORK/err" || fail "free $free: $(cat "$WORK/err")"
  size=$(stat -c %s "$board/database.cfg")
  ((size > 0 && size % 131 == 0)) || fail "free $free: database.cfg is $size bytes"
  for dat in "$board"/DATA/*; do
    (($(stat -c %s "$dat") % 582 == 0)) || fail "free $free: $dat holds a torn entry"
  done
  grep -qx "state complete" "$board/tvrcdup.jnl" || fail "free $free: the journal was not completed"
  [ ! -e "$board/tvrcdup.jnt" ] || fail "free $free: the journal's scratch file was left"

  rm "$DISK/filler"
  (cd "$board" && "$TVRCDUP" undo "${drives[@]}" >/dev/null) || fail "free $free: undo failed"
  for f in syspaths.cfg dbgroup.cfg database.cfg; do
    cmp -s "$SRC/examples/board/$f" "$board/$f" || fail "free $free: $f not as it was"
  done
  [ -z "$(find "$board/DATA" -iname '*.dat')" ] || fail "free $free: data files left after undo"
done
echo "ok: three full disks, each import failed whole and was taken back"
