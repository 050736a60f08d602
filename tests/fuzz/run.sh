#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own and runs each
# for FUZZ_SECONDS (10 by default) from the random seed FUZZ_SEED (1 by default; 0 for a
# fresh one), starting from the seed corpus kept here; what a run finds new goes to a
# scratch copy, so the kept corpus changes only by hand.
#
# usage: run.sh BUILD_DIR [TARGET...]
# Exit status: 0 when every target ran without a crash, 1 on a crash or a failed build,
# 77 when clang or libFuzzer is missing (the CTest test reports it as skipped).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run.sh BUILD_DIR [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_text_input fuzz_records fuzz_index_lines fuzz_writes
  fuzz_image fuzz_cue_sheet fuzz_journal fuzz_history)
seconds=${FUZZ_SECONDS:-10}
# The test suite's short runs start from one seed, so that a run finds what the one before
# found; FUZZ_SEED=0 lets libFuzzer pick one, as a longer run on demand should.
seed=${FUZZ_SEED:-1}
clangxx=${CLANGXX:-clang++}

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

command -v "$clangxx" >/dev/null || skip "no $clangxx (install clang)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/p.cc"
"$clangxx" -fsanitize=fuzzer,address,undefined "$probe/p.cc" -o "$probe/p" 2>"$probe/err" ||
  skip "$clangxx cannot link libFuzzer (install libclang-rt-dev): $(head -1 "$probe/err")"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_BUILD_TYPE=Debug >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]}" >"$build.build.log" 2>&1 ||
  { tail -40 "$build.build.log" >&2; exit 1; }

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  rm -rf "$corpus" && mkdir -p "$corpus"
  cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/$target-"
    -seed="$seed")
  case $target in
    fuzz_text_input) args+=(-max_len=140000) ;;  # lines across the reader's 64 KiB buffer
    fuzz_image) args+=(-max_len=100000) ;;       # the seed images are 76 and 89 KB
    *) args+=(-max_len=4096) ;;
  esac
  echo "== $target, $seconds s"
  # Each target's scratch files go under a TMPDIR of its own, which must be empty again
  # once the target has ended.
  scratch="$build/tmp-$target"
  rm -rf "$scratch" && mkdir -p "$scratch"
  if ! (cd "$build" && TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 "./$target" "${args[@]}" \
    "$corpus" >"$build/$target.log" 2>&1); then
    status=1
    echo "FAIL: $target found a crash; its input is $build/$target-crash-* (log: $build/$target.log)" >&2
    tail -30 "$build/$target.log" >&2
  elif [ -n "$(ls -A "$scratch")" ]; then
    status=1
    echo "FAIL: $target left its scratch files behind in $scratch" >&2
  fi
  rm -rf "$scratch"
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)|cov:' \
    "$build/$target.log" | tail -4
done
exit $status
