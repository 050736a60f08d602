#!/usr/bin/env bash
# Times whole imports: the program as an operator runs it (in a pseudo-terminal, from Continue
# to its exit) against two floors on the same disc, alternating the three: the system-call
# floor (floor_s), and the plainest floor, which stats each listed file by the name the
# listing gives without listing its directory (exact_s). Beside the time that passed, the
# processor time each used (user plus system): cpu_ratio and x_cpu are the program's against
# the two floors', which other work on a shared machine disturbs less than the time. Beside
# them, the plainest floor's variants, as their time over the plainest floor's: at_x stats
# relative to each directory's open handle, batch_x writes a directory's entries at once (at
# most 256 KiB a write), both_x does both: how far below the floor a program could go.
#
# usage: bash bench/run.sh BUILD_DIR [RUNS] [CASE...]
# RUNS (default 5) timed runs of each after one untimed warm-up; prints one table of medians.
# Cases: wide wide-half deep deep-half deep-1k deep-400k nightowl real existing existing-half, and
# wide-image deep-image real-image: the same disc as wide, deep or real, but drive D: is an
# ISO 9660 image of it (gen_disc image; the floors still read the directory) (default all).
# TVRCDUP (optional) names another build of the program to time against the same floors, as
# an earlier one for a before-and-after table.
set -euo pipefail

build=$(realpath "${1:?usage: bash bench/run.sh BUILD_DIR [RUNS] [CASE...]}")
runs=${2:-5}
shift $(($# >= 2 ? 2 : 1))
cases=("$@")
((${#cases[@]})) ||
  cases=(wide wide-half deep deep-half deep-1k deep-400k nightowl real existing existing-half
    wide-image deep-image real-image)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if ! cmake --build "$build" --target tvrcdup gen_disc floor pty_drive cpu_run >/dev/null; then
  echo "bench: cannot build tvrcdup and the bench tools in $build (configure it with -DTVR_BENCH=ON, as make bench does)" >&2
  exit 1
fi
program=${TVRCDUP:-$build/src/startup/tvrcdup}
gen=$build/bench/gen_disc
floor=$build/bench/floor
drive=$build/bench/pty_drive
cpu_run=$build/bench/cpu_run

work=$(mktemp -d "${TMPDIR:-/tmp}/tvrcdup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# disc CASE: makes the case's disc and board template; sets family, disc_dir, drive_path (what
# D: maps to: disc_dir, or an image of it) and board_tmpl.
disc() {
  local data_files=0
  family=walnut
  disc_dir=$work/$1/disc
  mkdir -p "$work/$1"
  case $1 in
    wide | wide-image) "$gen" wide "$disc_dir" 1000 100 ;;
    wide-half) "$gen" wide "$disc_dir" 500 100 ;;
    deep | deep-image) "$gen" deep "$disc_dir" 100000 ;;
    deep-half) "$gen" deep "$disc_dir" 50000 ;;
    deep-1k) "$gen" deep "$disc_dir" 1000 ;;
    deep-400k) "$gen" deep "$disc_dir" 400000 ;;
    nightowl) family=nightowl && "$gen" nightowl "$disc_dir" 1000 100 ;;
    real | real-image) "$gen" real "$disc_dir" "$repo/tests/data/cpm-1994" ;;
    existing) data_files=20000 && "$gen" wide "$disc_dir" 10 100 ;;
    existing-half) data_files=10000 && "$gen" wide "$disc_dir" 10 100 ;;
    *) echo "bench: unknown case $1" >&2 && exit 2 ;;
  esac >/dev/null
  drive_path=$disc_dir
  if [[ $1 == *-image ]]; then
    drive_path=$work/$1/disc.iso
    "$gen" image "$drive_path" "$disc_dir" >/dev/null
  fi
  board_tmpl=$work/$1/board
  "$gen" board "$board_tmpl" "$data_files" >/dev/null
}

# fresh: a copy of the board template as $work/run/BBS (map C: to $work/run), on the disk
# before the run that follows: the program's sync at its end would otherwise wait for this
# copy and for the removal of the run before (20,000 files on the existing board), which no
# floor waits for and no operator's board has pending.
fresh() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp -a "$board_tmpl/BBS" "$work/run/BBS"
  sync -f "$work/run/BBS"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# entries DIR: the entries of the area data files in DIR.
entries() {
  find "$1" -name '*.DAT' -printf '%s\n' | awk '{ n += int($1 / 582) } END { print n + 0 }'
}

printf '%-14s %8s %9s %9s %6s %9s %7s %9s %5s %7s %10s %5s %7s %6s\n' disc entries program_s \
  floor_s ratio exact_s x_ratio cpu_ratio x_cpu rss_MiB startup_ms at_x batch_x both_x
for name in "${cases[@]}"; do
  disc "$name"
  existing_entries=$(entries "$board_tmpl/BBS/DATA")
  for f in program floor exact at batch both; do : >"$work/$f.times" && : >"$work/$f.cpu"; done
  : >"$work/rss"
  : >"$work/startup"
  for ((i = 0; i <= runs; i++)); do
    fresh
    read -r startup import rss status import_cpu < <("$drive" "$family" d "$work/run/BBS" \
      "$program" --drive C="$work/run" --drive D="$drive_path")
    if [[ $status != 0 ]]; then
      echo "bench: $name: the program exited with status $status" >&2
      exit 1
    fi
    count=$(($(entries "$work/run/BBS/DATA") - existing_entries))
    fresh
    read -r floor_s floor_cpu < <("$cpu_run" "$floor" "$family" "$disc_dir" "$work/run/BBS")
    floor_count=$(($(entries "$work/run/BBS/DATA") - existing_entries))
    if [[ $floor_count != "$count" ]]; then
      echo "bench: $name: the program wrote $count entries, the floor $floor_count" >&2
    fi
    fresh
    read -r exact_s exact_cpu < <("$cpu_run" "$floor" "$family" "$disc_dir" "$work/run/BBS" \
      --exact-names)
    variants=()
    for v in at batch both; do
      case $v in
        at) options=(--at) ;;
        batch) options=(--batch) ;;
        both) options=(--at --batch) ;;
      esac
      fresh
      read -r v_s _ < <("$cpu_run" "$floor" "$family" "$disc_dir" "$work/run/BBS" --exact-names \
        "${options[@]}")
      variants+=("$v_s")
    done
    ((i > 0)) || continue  # the warm-up run is not counted
    echo "${variants[0]}" >>"$work/at.times"
    echo "${variants[1]}" >>"$work/batch.times"
    echo "${variants[2]}" >>"$work/both.times"
    echo "$import" >>"$work/program.times"
    echo "$floor_s" >>"$work/floor.times"
    echo "$exact_s" >>"$work/exact.times"
    echo "$import_cpu" >>"$work/program.cpu"
    echo "$floor_cpu" >>"$work/floor.cpu"
    echo "$exact_cpu" >>"$work/exact.cpu"
    echo "$rss" >>"$work/rss"
    echo "$startup" >>"$work/startup"
  done
  p=$(median <"$work/program.times")
  f=$(median <"$work/floor.times")
  x=$(median <"$work/exact.times")
  awk -v n="$name" -v e="$count" -v p="$p" -v f="$f" -v x="$x" -v r="$(median <"$work/rss")" \
    -v s="$(median <"$work/startup")" -v pc="$(median <"$work/program.cpu")" \
    -v fc="$(median <"$work/floor.cpu")" -v xc="$(median <"$work/exact.cpu")" \
    -v a="$(median <"$work/at.times")" -v b="$(median <"$work/batch.times")" \
    -v ab="$(median <"$work/both.times")" \
    'BEGIN { printf "%-14s %8d %9.3f %9.3f %6.2f %9.3f %7.2f %9.2f %5.2f %7.1f %10.1f %5.2f %7.2f %6.2f\n",
             n, e, p, f, p / f, x, p / x, pc / fc, pc / xc, r / 1024, s * 1000, a / x, b / x,
             ab / x }'
  rm -rf "${work:?}/$name"
done
