#!/usr/bin/env bash
# The kill sweep: the real binary's `import` of each disc family, killed (SIGKILL, through
# strace) at each of its calls on files in turn, then `tvrcdup undo`; and a full undo killed
# the same way, then undo run again. After each, the board must be byte for byte what it was
# before the import: a run cut off at any point can always be taken back.
#
# usage: kill_sweep.sh TVRCDUP SOURCE_DIR
# Environment: SWEEP_JOBS (parallel runs, default 8), SWEEP_KEEP=1 keeps the work directory.
# Exit status: 0 every case gave the board back, 1 a case did not (each printed), 77 strace is
# missing or may not trace here.
set -uo pipefail

TVRCDUP=$(realpath "$1")
SRC=$(realpath "$2")
JOBS=${SWEEP_JOBS:-8}
CAP=24     # every occurrence up to this many, then a spread to the last
SPREAD=8
# The calls by which a run changes or reads the board's files.
CALLS=(openat pwrite64 pwritev write ftruncate fsync rename unlink fallocate getdents64 close)

skip() { echo "SKIP: $*"; exit 77; }
command -v strace >/dev/null || skip "strace is not installed"
strace -f -qq -o /dev/null -e inject=getppid:error=EIO true 2>/dev/null ||
  skip "strace cannot trace or inject here (ptrace not permitted?)"

scratch=${TMPDIR:-/tmp}
[[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
WORK=$(mktemp -d "$scratch/tvr-kill.XXXXXX")
if [[ ${SWEEP_KEEP:-0} == 1 ]]; then echo "work directory: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# run ROOT COMMAND... [-- STRACE ARGS...]: tvrcdup COMMAND in ROOT/BBS with C: as ROOT and D:
# as ROOT/disc.
run() {
  local root=$1
  shift
  local args=() trace=()
  while (($#)) && [[ $1 != -- ]]; do args+=("$1"); shift; done
  (($#)) && { shift; trace=(strace -f -qq -o /dev/null "$@"); }
  (cd "$root/BBS" && timeout -s KILL 30 "${trace[@]}" "$TVRCDUP" "${args[@]}" --drive "C=$root" \
     --drive "D=$root/disc" </dev/null >>"$root/out" 2>>"$root/err") 2>/dev/null
}
import_args() { echo "import --family $1 --cd D: --topic B --quiet"; }

# The board's bytes, but for the log (the last run's record) and the history (every run's).
sums() { (cd "$1/BBS" && find . -type f ! -name tvrcdup.log ! -name tvrcdup.hst -print0 |
          LC_ALL=C sort -z | xargs -0 cksum); }

# The start board of FAMILY: the sample board with the other family's disc imported (run 1),
# so that a journal of a run before is there to keep; FAMILY's disc beside it.
lay_out() {
  local family=$1 other start=$WORK/$1/start
  other=$([[ $family == walnut ]] && echo nightowl || echo walnut)
  mkdir -p "$start"
  cp -r "$SRC/examples/board" "$start/BBS"
  cp -r "$SRC/examples/discs/$other" "$start/disc"
  # shellcheck disable=SC2046
  run "$start" $(import_args "$other") || { echo "seeding $family failed" >&2; exit 1; }
  rm -rf "$start/disc" "$start/out" "$start/err"
  cp -r "$SRC/examples/discs/$family" "$start/disc"
  sums "$start" >"$WORK/$family/start.sums"
  # The board the import leaves, for the undo cases.
  cp -r "$start" "$WORK/$family/imported"
  # shellcheck disable=SC2046
  run "$WORK/$family/imported" $(import_args "$family") || { echo "import of $family failed" >&2; exit 1; }
}

# counts ROOT COMMAND...: "CALL LAST" for each swept call a run of COMMAND makes.
counts() {
  local root=$1
  shift
  run "$root" "$@" -- -o "$root/trace" -e trace="$(IFS=,; echo "${CALLS[*]}")"
  awk '{ n = $2; sub(/\(.*/, "", n); c[$1, n]++; if (c[$1, n] > last[n]) last[n] = c[$1, n] }
       END { for (n in last) print n, last[n] }' "$root/trace"
}

whens() {
  local last=$1 k
  if ((last <= CAP + SPREAD)); then seq 1 "$last"; return; fi
  seq 1 "$CAP"
  for ((k = 1; k <= SPREAD; k++)); do echo $((CAP + (last - CAP) * k / SPREAD)); done
}

# one_case FAMILY KIND CALL WHEN: KIND import (kill the import, then undo) or undo (kill the
# undo of the import, then undo again).
one_case() {
  local family=$1 kind=$2 call=$3 when=$4 dir=$WORK/$1/cases/$2.$3.$4 from
  from=$([[ $kind == import ]] && echo start || echo imported)
  cp -r "$WORK/$family/$from" "$dir"
  local killed=(undo)
  # shellcheck disable=SC2207
  [[ $kind == import ]] && killed=($(import_args "$family"))
  run "$dir" "${killed[@]}" -- -e inject="$call:signal=KILL:when=$when"
  local first=$?
  # Undo takes the cut-off run back. A kill before the import's journal was begun leaves
  # nothing to take back (the journal is still run 1's, whose undo would take the seed's disc
  # away): there the board files must be as they were, a dry run must name run 1 as the one
  # undo would take back, and what a cut-off move of the journals left (a scratch file, the
  # journal kept twice) is finished by the next run, so it is not compared.
  local loose=""
  if [[ $kind == import ]] && ! grep -q '^run 2 ' "$dir/BBS/tvrcdup.jnl" 2>/dev/null; then
    run "$dir" undo --dry-run
    grep -q '^would take back run 1 ' "$dir/out" ||
      echo "  the dry run does not name run 1: $(tail -1 "$dir/out")" >"$WORK/failures/$family.$kind.$call.$when.dry"
    loose='/ \.\/tvrcdup\.jn[to]$/d'
  else
    run "$dir" undo
  fi
  local status=$?
  if ! cmp -s <(sums "$dir" | sed "$loose") <(sed "$loose" "$WORK/$family/start.sums"); then
    {
      echo "FAIL: $family $kind killed at $call when=$when (status $first), then undo (status $status)"
      diff <(sums "$dir") "$WORK/$family/start.sums" | sed 's/^/  /'
      sed 's/^/  stderr: /' "$dir/err" | head -5
    } >"$WORK/failures/$family.$kind.$call.$when"
  fi
  echo . >"$WORK/results/$family.$kind.$call.$when"
  [[ ${SWEEP_KEEP:-0} == 1 ]] || rm -rf "$dir"
}

started=$SECONDS
mkdir -p "$WORK/results" "$WORK/failures"
: >"$WORK/cases"
for family in walnut nightowl; do
  mkdir -p "$WORK/$family/cases"
  lay_out "$family"
  cp -r "$WORK/$family/start" "$WORK/$family/count-import"
  # shellcheck disable=SC2046
  counts "$WORK/$family/count-import" $(import_args "$family") | while read -r call last; do
    for when in $(whens "$last"); do echo "$family import $call $when"; done
  done >>"$WORK/cases"
  cp -r "$WORK/$family/imported" "$WORK/$family/count-undo"
  counts "$WORK/$family/count-undo" undo | while read -r call last; do
    for when in $(whens "$last"); do echo "$family undo $call $when"; done
  done >>"$WORK/cases"
done

export -f run import_args sums one_case
export TVRCDUP WORK
xargs -P "$JOBS" -L 1 bash -c 'one_case "$@"' one_case <"$WORK/cases"

cases=$(wc -l <"$WORK/cases")
done_runs=$(find "$WORK/results" -type f | wc -l)
failed=$(find "$WORK/failures" -type f | wc -l)
echo "kill points: $done_runs of $cases, $failed left a board undo could not give back," \
     "$((SECONDS - started)) s with $JOBS jobs"
if ((failed)); then cat "$WORK"/failures/* | head -200; exit 1; fi
((done_runs == cases)) || { echo "FAIL: $((cases - done_runs)) cases left no result"; exit 1; }
echo "ok: every kill point was taken back"
