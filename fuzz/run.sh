#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for the given number of seconds
# (default 60), starting from its seed corpus. Then every input of the corpus,
# the seeds among them, is run once more under the same limits. Prints, per
# target, the executions, crashes, timeouts and out-of-memory stops, the corpus
# size and the slowest input; exits with 1 when any target had one of them.
# The inputs that failed are kept in build-fuzz/fuzz-work/<reader>/crashes/.
# Usage: fuzz/run.sh [seconds] [target...]
#   VANTREL_FUZZ_PARALLEL  targets run side by side (default 1)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"; shift || true
dir="${VANTREL_FUZZ_BUILD_DIR:-$top/build-fuzz}"
jobs="${VANTREL_JOBS:-3}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$top"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_BUILD_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF -DVANTREL_BUILD_GALLERY=OFF \
  $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache) \
  >/dev/null || exit 1
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}" || exit 1

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Targets run side by side, VANTREL_FUZZ_PARALLEL at a time (default 1);
# the table is printed once every run has ended, in the order given.
parallel="${VANTREL_FUZZ_PARALLEL:-1}"
# Readers that must stay linear get long inputs and a time per input that a
# linear reading of the longest input stays well inside under the sanitizers
# (about 4 s for 300 KB of agent text), while work growing with the square of
# the input runs for minutes. The corpus holds inputs of that size for each
# case that once grew faster than its text.
limits_for() {
  case "$1" in
    agenttext) echo "-timeout=10 -max_len=300000" ;;
    *) echo "-timeout=10" ;;
  esac
}
run_target() {
  local target=$1 reader=${1#fuzz_}
  local work="$dir/fuzz-work/$reader"
  mkdir -p "$work/corpus" "$work/crashes"
  cp -n "$top/fuzz/corpus/$reader/"* "$work/corpus/" 2>/dev/null || true
  # shellcheck disable=SC2046
  "$dir/fuzz/$target" -max_total_time="$seconds" $(limits_for "$reader") -rss_limit_mb=4096 \
    -artifact_prefix="$work/crashes/" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    "$work/corpus" >"$work/log.txt" 2>&1
  # Forked fuzzing drops, unreported, a corpus input that crashes or runs out
  # of time while the corpus is read in: the corpus is run again, one input
  # after the other in one process, which stops at the first such input.
  # shellcheck disable=SC2046
  find "$work/corpus" -type f -print0 | sort -z \
    | xargs -0 -r "$dir/fuzz/$target" $(limits_for "$reader") -rss_limit_mb=4096 -artifact_prefix="$work/crashes/" \
      >"$work/replay.txt" 2>&1
  echo $? >"$work/replay.status"
}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then wait -n; running=$((running - 1)); fi
  run_target "$target" &
  running=$((running + 1))
done
wait

# Fork mode counts what its jobs hit on its status lines; the jobs keep the
# inputs as crash-*, timeout-*, oom-* (and leak-*) files.
counted() {
  local work=$1 field=$2 prefix=$3 from_log from_files
  from_log=$(grep -oE 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' "$work/log.txt" | tail -1 | cut -d' ' -f2 \
    | cut -d/ -f"$field")
  from_files=$(find "$work/crashes" -type f -name "$prefix-*" | wc -l)
  echo $(( ${from_log:-0} > from_files ? ${from_log:-0} : from_files ))
}
status=0
printf '%-20s %11s %8s %9s %5s %7s %10s  %s\n' target executions crashes timeouts ooms corpus slowest replay
for target in "${targets[@]}"; do
  reader=${target#fuzz_}
  work="$dir/fuzz-work/$reader"
  executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+|#[0-9]+' "$work/log.txt" | grep -oE '[0-9]+' | sort -n | tail -1)
  crashes=$(( $(counted "$work" 3 crash) + $(find "$work/crashes" -type f -name 'leak-*' | wc -l) ))
  timeouts=$(counted "$work" 2 timeout)
  ooms=$(counted "$work" 1 oom)
  inputs=$(find "$work/corpus" -type f | wc -l)
  slowest=$(grep -oE '^Executed .* in [0-9]+ ms' "$work/replay.txt" | grep -oE '[0-9]+ ms$' | sort -n | tail -1)
  replay=ok
  if [ "$(cat "$work/replay.status")" != 0 ]; then
    failed=$(grep -E '^Running: ' "$work/replay.txt" | tail -1 | sed 's/^Running: //')
    kind=$(grep -oE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer): [a-z-]+' "$work/replay.txt" | head -1)
    replay="failed (${kind:-exit $(cat "$work/replay.status")}) on $(basename "${failed:-?}")"
    status=1
  fi
  printf '%-20s %11s %8s %9s %5s %7s %10s  %s\n' "$reader" "${executions:-0}" "$crashes" "$timeouts" "$ooms" \
    "$inputs" "${slowest:--}" "$replay"
  [ $((crashes + timeouts + ooms)) -eq 0 ] || status=1
done
exit $status
