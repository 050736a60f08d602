#!/usr/bin/env bash
# The system-call fault sweep: the real binary's `import` of each disc family, run under
# strace with one system call failed at a time, as a failing kernel would fail it, once and
# for good, by several errnos; after each run the board, the log and the disc are checked.
#
# usage: strace_sweep.sh TVRCDUP SOURCE_DIR [--quick]
#   --quick   fewer cases (a spread of each call's occurrences, five errnos), for slow
#             builds such as the sanitizer one
# Environment: SWEEP_JOBS (parallel runs, default 16), SWEEP_TIMEOUT (seconds a run may take
# before it counts as a hang, default 20), SWEEP_CALLS (only these calls, say "openat read"),
# SWEEP_KEEP=1 keeps the work directory and the cases that broke an invariant.
# Exit status: 0 every invariant held, 1 a case broke one (each printed with the command that
# shows it), 77 strace is missing or may not trace here (reported as skipped).
#
# Short writes cannot be made this way: strace's injection fails a call or replaces its
# return value, but cannot make the kernel write fewer bytes than asked; the in-process sweep
# covers those.
set -uo pipefail

TVRCDUP=$(realpath "$1")
SRC=$(realpath "$2")
QUICK=0
[[ ${3:-} == --quick ]] && QUICK=1
# Twice the 8 cores the sweep is meant for: a third of the runs spend most of their time in
# the import's pause before it retries a step, which takes no processor.
JOBS=${SWEEP_JOBS:-16}
TIMEOUT=${SWEEP_TIMEOUT:-20}

# Record sizes, as src/records/layout.h has them.
AREA_SIZE=131         # area_layout::kSize, one database.cfg record
ENTRY_SIZE=582        # entry_layout::kSize, one data-file entry
STAMP_OFFSET=334      # entry_layout::kUploadStamp: the date and time of the run
STAMP_WIDTH=40

ERRNOS=(EIO ENOSPC EACCES ENOENT EMFILE EINTR)
CAP=32       # every occurrence up to this many after start-up, then a spread
SPREAD=8     # occurrences past CAP, evenly to the last one
if ((QUICK)); then
  ERRNOS=(EIO ENOSPC EACCES ENOENT EINTR)
  CAP=10
  SPREAD=6
fi
# Not swept under --quick, for the sanitizers' own calls: their runtime writes to a pipe of
# its own to probe memory (a failed write there stops it with a CHECK failure), and it reads
# its maps again later, retrying EINTR without end.
QUICK_LEFT_OUT=" write read:EINTR+ "
# The calls a board import can make on files and directories; those the binary makes after
# start-up are swept.
CALLS=(openat open read write pread64 pwrite64 preadv pwritev readv writev lseek fstat newfstatat
       statx getdents64 close ftruncate fsync fdatasync rename renameat renameat2 unlink unlinkat
       mkdir mkdirat fallocate)

skip() { echo "SKIP: $*"; exit 77; }
command -v strace >/dev/null || skip "strace is not installed"
strace -f -qq -o /dev/null -e inject=getppid:error=EIO true 2>/dev/null ||
  skip "strace cannot trace or inject here (ptrace not permitted?)"
# With a seccomp filter strace stops the program only at the call it fails, not at every
# call: a third less time a run, where the kernel and strace allow it.
SECCOMP=""
if strace -f --seccomp-bpf -qq -o /dev/null -e trace=getppid -e inject=getppid:error=EIO true 2>/dev/null; then
  SECCOMP=--seccomp-bpf
fi
[[ -x $TVRCDUP ]] || { echo "no binary at $TVRCDUP" >&2; exit 1; }

# Memory, where there is a tmpfs, when TMPDIR names no place: every run syncs the journal
# and its directory, which costs nothing there.
scratch=${TMPDIR:-/tmp}
[[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
WORK=$(mktemp -d "$scratch/tvr-strace.XXXXXX")
if [[ ${SWEEP_KEEP:-0} == 1 ]]; then
  echo "work directory: $WORK"
else
  trap 'rm -rf "$WORK"' EXIT
fi
# LeakSanitizer refuses to run under ptrace; the other sanitizers work.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

other_family() { [[ $1 == walnut ]] && echo nightowl || echo walnut; }

# import ROOT FAMILY [STRACE ARGS...]: the import of FAMILY from ROOT/disc into ROOT/BBS, with
# C: as ROOT, under strace when arguments for it are given; stdout and stderr land in ROOT.
import() {
  local root=$1 family=$2
  shift 2
  # Not --quiet, which would leave out the summary that the check reads; the progress lines
  # are left out of the check instead.
  local run=("$TVRCDUP" import --family "$family" --cd D: --topic B --drive "C=$root"
             --drive "D=$root/disc")
  if (($#)); then run=(strace -f ${SECCOMP:+"$SECCOMP"} -qq "$@" "${run[@]}"); fi
  # The shell's own word on a run killed by a signal stays out of the output: the check says it.
  (cd "$root/BBS" && timeout -s KILL "$TIMEOUT" "${run[@]}" </dev/null >"$root/out" 2>"$root/err") 2>/dev/null
}

# sums ROOT: "CRC SIZE PATH" for every file of the board and the disc under ROOT, PATH from
# ROOT (BBS/..., disc/...), sorted by path.
sums() { (cd "$1" && find BBS disc -type f -print0 | LC_ALL=C sort -z | xargs -0 cksum); }

# The start board of FAMILY: the sample board with the other family's disc already imported
# under topic A, so that database.cfg, data files, the log and the journal all hold records
# from before; and FAMILY's disc beside it.
lay_out_start() {
  local family=$1 start=$WORK/$1/start seed=$WORK/$1/seed
  mkdir -p "$start" "$seed"
  cp -r "$SRC/examples/board" "$start/BBS"
  cp -r "$SRC/examples/discs/$(other_family "$family")" "$start/disc"
  (cd "$start/BBS" && "$TVRCDUP" import --family "$(other_family "$family")" --cd D: --topic A \
     --drive "C=$start" --drive "D=$start/disc" --quiet </dev/null >/dev/null) ||
    { echo "seeding the $family start board failed" >&2; exit 1; }
  rm -rf "$start/disc"
  cp -r "$SRC/examples/discs/$family" "$start/disc"
  sums "$start" >"$WORK/$family/start.sums"
  stat -c %s "$start/BBS/database.cfg" >"$WORK/$family/database.size"
}

# The reference run, without faults: complete, silent on stderr.
reference_run() {
  local family=$1 ref=$WORK/$1/ref
  cp -r "$WORK/$family/start" "$ref"
  import "$ref" "$family"
  local status=$?
  [[ $status == 0 && -z $(grep -v '^directory [0-9]' "$ref/err") ]] ||
    { echo "the $family reference run ended with status $status: $(cat "$ref/err")" >&2; exit 1; }
  sums "$ref" >"$WORK/$family/ref.sums"
}

# How often the run makes each call after start-up: a full trace of a run without faults;
# start-up is everything before the first call that names the run's own directory (the
# dynamic loader and the C library's set-up). Writes "CALL FIRST LAST" lines, FIRST and LAST
# being strace's `when` numbers of the first and last call after start-up.
count_calls() {
  local family=$1 count=$WORK/$1/count
  cp -r "$WORK/$family/start" "$count"
  import "$count" "$family" -o "$count/trace" || { echo "the $family counting run failed" >&2; exit 1; }
  awk -v root="$count" -v calls="${CALLS[*]}" '
    BEGIN { n = split(calls, c, " "); for (i = 1; i <= n; i++) wanted[c[i]] = 1 }
    {
      name = $2; sub(/\(.*/, "", name)
      if (!started && index($0, "\"" root)) started = 1
      if (!(name in wanted)) next
      # strace counts per thread: track the most calls any one thread made.
      total[$1, name]++
      if (!started) before[$1, name]++
      if (total[$1, name] > last[name]) last[name] = total[$1, name]
      if (!(name in first) && started) first[name] = total[$1, name]
    }
    END { for (name in first) print name, first[name], last[name] }
  ' "$count/trace" | LC_ALL=C sort >"$WORK/$family/calls"
  [[ -s $WORK/$family/calls ]] || { echo "no calls counted for $family" >&2; exit 1; }
}

# occurrences FIRST LAST: the `when` numbers to sweep: all of the first CAP, then SPREAD more
# evenly up to the last.
occurrences() {
  local first=$1 last=$2 n=$(($2 - $1 + 1)) k
  if ((n <= CAP + SPREAD)); then
    seq "$first" "$last"
    return
  fi
  seq "$first" $((first + CAP - 1))
  for ((k = 1; k <= SPREAD; k++)); do
    echo $((first + CAP - 1 + (n - CAP) * k / SPREAD))
  done
}

# same_dats REF CASE PATH...: whether the data files at PATH (of the same sizes, which the
# listings tell) hold the same bytes in both but for the upload stamps (the run's date and time).
same_dats() {
  local ref=$1 dir=$2 path
  shift 2
  for path; do cmp -l "$ref/$path" "$dir/$path"; done |
    awk -v size="$ENTRY_SIZE" -v from="$STAMP_OFFSET" -v width="$STAMP_WIDTH" \
      '{ o = ($1 - 1) % size; if (o < from || o >= from + width) exit 1 }'
}

# same_journal REF CASE: the same but for each data file's checksum, of bytes with the stamps,
# and the time the run began.
same_journal() {
  local strip='/^file =.*2e444154 /s/ = [0-9]*$//; /^run /s/ =[0-9a-f]* / /'
  cmp -s <(sed "$strip" "$1") <(sed "$strip" "$2")
}

JOURNAL_LINE="tvrcdup import: the journal could not be completed (*): tvrcdup undo completes it from the disk to take the import back"
HISTORY_LINE="tvrcdup import: the history could not be written (*)"
SUMMARY_LINE="tvrcdup import: the summary could not be written: *"

# compare_sums START REF CASE STATUS: from the three listings, one line for each finding:
#   broken TEXT  an invariant that does not hold
#   differ PATH  a board file whose bytes are not the reference run's (or "differ -" when the
#                files themselves differ), for a run that says complete
#   area PATH    a new data file with entries, which an appended area must name
#   note TEXT    an outcome that is allowed, counted apart
# JOURNAL_FAILED (1 or 0): whether the run said that its journal could not be completed; the
# room reserved for the completed journal (tvrcdup.jnt) may then be left.
compare_sums() {
  awk -v status="$4" -v journal_failed="$5" -v area_size="$AREA_SIZE" -v entry_size="$ENTRY_SIZE" '
    FILENAME == ARGV[1] { start[$3] = $1 " " $2; next }
    FILENAME == ARGV[2] { ref[$3] = $1 " " $2; next }
    {
      now[$3] = $1 " " $2
      path = $3; size = $2; upper = toupper(path)
      if (path == "BBS/database.cfg" && size % area_size != 0)
        print "broken database.cfg is " size " bytes, not whole " area_size "-byte records"
      if (upper ~ /^BBS\/DATA\/.*\.DAT$/ && size % entry_size != 0)
        print "broken " path " is " size " bytes, not whole " entry_size "-byte entries"
      if (path == "BBS/tvrcdup.jnt" && journal_failed) {
        print "note the room reserved for the journal left, the journal not completed"
        delete now[path]
        next
      }
      if (!(path in start) && !(path in ref)) {
        # Only a data file of an appended area, or an empty one (an area number probed and
        # passed over); no scratch file, nothing new on the disc.
        if (upper !~ /^BBS\/DATA\/.*\.DAT$/) print "broken " path " left behind"
        else if (size == 0) print "note empty data file left by a probe"
        else print "area " path
      }
    }
    END {
      if (!("BBS/database.cfg" in now)) print "broken database.cfg is gone"
      for (path in start) {
        kept = path == "BBS/database.cfg" || path == "BBS/tvrcdup.log" || path == "BBS/tvrcdup.jnl" ||
               path == "BBS/tvrcdup.jno" || path == "BBS/tvrcdup.hst"
        if (!(path in now)) print "broken " path ", there before the run, is gone"
        else if (!kept && now[path] != start[path]) print "broken " path ", there before the run, changed"
        else if (status == 2 && now[path] != start[path]) print "broken status 2 but " path " changed"
      }
      if (status != 0) exit
      for (path in ref) {
        # The history records the run with its times and host paths: checked apart.
        if (path == "BBS/tvrcdup.hst") continue
        if (!(path in now)) { print "differ -"; exit }
        split(now[path], a, " "); split(ref[path], b, " ")
        if (toupper(path) ~ /\.DAT$/ && a[2] != b[2]) { print "differ -"; exit }
        if (now[path] != ref[path]) print "differ " path
      }
      for (path in now) if (!(path in ref)) { print "differ -"; exit }
    }
  ' "$1" "$2" "$3"
}

# check_case CASE STATUS ERRNO CALL: the invariants after a run; prints each one broken, and a
# "note:" line for an outcome that is allowed but worth counting. Kept to few processes: it
# runs thousands of times.
check_case() {
  local dir=$1 status=$2 errno=$3 call=$4 start=$WORK/$family/start ref=$WORK/$family/ref
  local board=$dir/BBS kind rest names path db_before log_end
  local differs=() dats=() err=()
  if ((status == 124 || status == 137)); then
    echo "did not end within ${TIMEOUT}s (status $status)"
    return
  fi
  ((status <= 3)) || echo "status $status: killed by a signal or an unknown status"
  sums "$dir" >"$dir/sums"
  while read -r kind rest; do
    case $kind in
      broken) echo "$rest" ;;
      note) echo "note: $rest" ;;
      differ) differs+=("$rest") ;;
      area)
        # The area names of database.cfg, 8 bytes at the start of each record.
        [[ -n $names ]] || names=$(tr -c '[:print:]' '.' <"$board/database.cfg" | fold -w "$AREA_SIZE" | cut -c 1-8)
        path=${rest##*/}
        grep -qxF "${path%.*}" <<<"$names" || echo "$rest holds entries but no area names it"
        ;;
    esac
  done < <(compare_sums "$WORK/$family/start.sums" "$WORK/$family/ref.sums" "$dir/sums" "$status" \
    "$(grep -qF "${JOURNAL_LINE%%(*}" "$dir/err" && echo 1 || echo 0)")
  mapfile -t err < <(grep -v '^directory [0-9]' "$dir/err")
  # A history that could not be written is said in a line of its own; the run stands.
  local kept_err=() line
  for line in "${err[@]}"; do
    if [[ $line == $HISTORY_LINE ]]; then echo "note: the history could not be written, and it was said"; else kept_err+=("$line"); fi
  done
  err=("${kept_err[@]}")
  # A failed write of the summary to stdout is said in a last line of its own; the import's
  # outcome stands. Only a failed write can cause it.
  if ((${#err[@]})) && [[ ${err[-1]} == $SUMMARY_LINE ]]; then
    if [[ $call == write ]]; then
      echo "note: the summary could not be written, and it was said"
      unset 'err[-1]'
    else
      echo "the summary said unwritable, but no write was failed: ${err[-1]}"
    fi
  fi
  case $status in
    0)
      # Complete: the reference run's board, but for the upload stamps and the journal's
      # checksums of them.
      local journal=yes same=yes
      if ((${#err[@]})); then
        if [[ ${#err[@]} == 1 && ${err[0]} == $JOURNAL_LINE ]]; then
          # The import is complete; only its journal is not, which the line says.
          echo "note: complete, journal not completed"
          journal=no
        else
          echo "status 0 with stderr: ${err[*]:0:2}"
        fi
      fi
      for path in "${differs[@]}"; do
        case $path in
          -) same=no ;;
          BBS/tvrcdup.jnl) [[ $journal == no ]] || same_journal "$ref/$path" "$dir/$path" || same=no ;;
          *.DAT) dats+=("$path") ;;
          *) same=no ;;
        esac
      done
      if [[ $same == yes ]] && ((${#dats[@]})); then same_dats "$ref" "$dir" "${dats[@]}" || same=no; fi
      if [[ $same == no ]]; then
        # The kernel said a file is not there: the program takes it as missing, as its
        # policy does a missing listing (Night Owl reads the alternate one), and goes on.
        if [[ $errno == ENOENT && ${#err[@]} == 0 ]]; then
          echo "note: complete, a file taken as missing"
        else
          echo "status 0 but the board is not the reference run's (${differs[*]})"
        fi
      fi
      ;;
    1 | 2 | 3)
      # One line names the failure; a second may say that the journal could not be completed.
      if ! [[ ${#err[@]} == 1 || (${#err[@]} == 2 && ${err[1]} == $JOURNAL_LINE) ]]; then
        echo "status $status with ${#err[@]} lines on stderr: ${err[*]:0:3}"
      fi
      [[ ${err[0]:-} == "tvrcdup import: "?* ]] || echo "status $status, stderr does not name the failure: ${err[0]:-}"
      if ((status == 3)); then
        [[ ${err[0]:-} == "tvrcdup import: went on past "* ]] || echo "status 3 without 'went on past': ${err[0]:-}"
      else
        [[ ${err[0]:-} != "tvrcdup import: went on past "* ]] || echo "status $status says 'went on past': ${err[0]:-}"
      fi
      ;;
  esac
  # The summary on stdout ends with what the status means, unless stdout was what failed; a
  # run that stopped before the import (nothing imported, status 1 or 2) may print none.
  if [[ $call != write ]] && ((status == 0 || status == 3)) || [[ -s $dir/out ]]; then
    local out_line last=""
    while IFS= read -r out_line; do last=$out_line; done <"$dir/out"
    [[ $last == "Exit status $status: "* ]] || echo "the summary does not end with status $status: $last"
  fi
  # database.cfg starts with the records it had, untouched.
  read -r db_before <"$WORK/$family/database.size"
  cmp -s -n "$db_before" "$start/BBS/database.cfg" "$board/database.cfg" ||
    echo "database.cfg does not start with the records it had"
  # The upload log: empty, or whole CR LF lines.
  if [[ -s $board/tvrcdup.log ]]; then
    log_end=$(tail -c 2 "$board/tvrcdup.log"; echo .)
    [[ $log_end == $'\r\n.' ]] || echo "tvrcdup.log does not end with CR LF"
  fi
}

# run_case FAMILY CALL WHEN ERRNO: one run on a fresh copy of the start board; writes its
# result line to results/, and its report to failures/ when an invariant broke.
run_case() {
  family=$1
  local call=$2 when=$3 errno=$4
  local id=$family.$call.$when.$errno
  local dir=$WORK/$family/cases/$id
  cp -r "$WORK/$family/start" "$dir"
  import "$dir" "$family" -o "$dir/trace" -e trace="$call" -e inject="$call:error=$errno:when=$when"
  local status=$?
  local faults
  faults=$(grep -c 'INJECTED' "$dir/trace")
  local line broken=() notes=""
  while IFS= read -r line; do
    case $line in
      "note: "*) [[ ";$notes" == *";${line#note: };"* ]] || notes+="${line#note: };" ;;
      *) broken+=("$line") ;;
    esac
  done < <(check_case "$dir" "$status" "$errno" "$call")
  echo "$family $call $when $errno $status $faults $notes" >"$WORK/results/$id"
  if ((${#broken[@]})); then
    {
      echo "FAIL: $family, $call failed with $errno at when=$when (status $status, $faults faults injected)"
      printf '  %s\n' "${broken[@]}"
      echo "  command, in the board directory of a copy of the $family start board:"
      echo "    strace -f -e inject=$call:error=$errno:when=$when $TVRCDUP import --family $family" \
           "--cd D: --topic B --drive C=ROOT --drive D=ROOT/disc --quiet"
      echo "  stderr: $(head -c 400 "$dir/err")"
    } >"$WORK/failures/$id"
    [[ ${SWEEP_KEEP:-0} == 1 ]] || rm -rf "$dir"
  else
    rm -rf "$dir"
  fi
}

started=$SECONDS
mkdir -p "$WORK/results" "$WORK/failures"
: >"$WORK/cases"
for family in walnut nightowl; do
  mkdir -p "$WORK/$family/cases"
  lay_out_start "$family"
  reference_run "$family"
  count_calls "$family"
  while read -r call first last; do
    [[ -z ${SWEEP_CALLS:-} || " $SWEEP_CALLS " == *" $call "* ]] || continue
    ((QUICK)) && [[ $QUICK_LEFT_OUT == *" $call "* ]] && continue
    for when in $(occurrences "$first" "$last"); do
      for errno in "${ERRNOS[@]}"; do
        echo "$family $call $when $errno" >>"$WORK/cases"
        ((QUICK)) && [[ $QUICK_LEFT_OUT == *" $call:$errno+ "* ]] && continue
        echo "$family $call $when+ $errno" >>"$WORK/cases"
      done
    done
  done <"$WORK/$family/calls"
  echo "$family: calls after start-up (strace's numbers, first and last): $(tr '\n' ';' <"$WORK/$family/calls")"
done

export -f import sums same_dats same_journal compare_sums check_case run_case
export TVRCDUP SRC WORK TIMEOUT SECCOMP AREA_SIZE ENTRY_SIZE STAMP_OFFSET STAMP_WIDTH JOURNAL_LINE SUMMARY_LINE HISTORY_LINE
xargs -P "$JOBS" -L 1 bash -c 'run_case "$@"' run_case <"$WORK/cases"

# The table: per family and call, the runs, the faults strace injected, the runs by status.
echo
cat "$WORK"/results/* | awk '
  { key = $1 " " $2; runs[key]++; faults[key] += $6; by[key, $5]++; statuses[$5] = 1
    total_runs++; total_faults += $6; all[$5]++ }
  END {
    printf "%-9s %-11s %6s %7s", "family", "call", "runs", "faults"
    n = 0; for (s in statuses) list[++n] = s
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (list[j] + 0 < list[i] + 0) { t = list[i]; list[i] = list[j]; list[j] = t }
    for (i = 1; i <= n; i++) printf " %8s", "status " list[i]
    printf "\n"
    for (key in runs) keys[++m] = key
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (keys[j] < keys[i]) { t = keys[i]; keys[i] = keys[j]; keys[j] = t }
    for (k = 1; k <= m; k++) {
      split(keys[k], f, " ")
      printf "%-9s %-11s %6d %7d", f[1], f[2], runs[keys[k]], faults[keys[k]]
      for (i = 1; i <= n; i++) printf " %8d", by[keys[k], list[i]]
      printf "\n"
    }
    printf "%-21s %6d %7d", "all", total_runs, total_faults
    for (i = 1; i <= n; i++) printf " %8d", all[list[i]]
    printf "\n"
  }'
# The outcomes allowed but counted apart.
cut -d ' ' -f 7- "$WORK"/results/* | tr ';' '\n' | grep -v '^$' | sort | uniq -c |
  awk '{ n = $1; $1 = ""; printf "runs with%s: %d\n", $0, n }'
cases=$(wc -l <"$WORK/cases")
done_runs=$(find "$WORK/results" -type f | wc -l)
failed=$(find "$WORK/failures" -type f | wc -l)
echo "runs: $done_runs of $cases cases, $failed broke an invariant, $((SECONDS - started)) s with $JOBS jobs"
if ((failed)); then
  cat "$WORK"/failures/*
  exit 1
fi
((done_runs == cases)) || { echo "FAIL: $((cases - done_runs)) cases left no result" >&2; exit 1; }
echo "ok: every invariant held"
