#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for the given number of seconds
# (default 60), starting from its seed corpus. Prints, per target, the
# executions and the crashes; crash inputs are kept in the build folder.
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
# Readers that must stay linear get long inputs and a short time per input,
# so that work growing faster than the input shows up as a timeout.
limits_for() {
  case "$1" in
    agenttext) echo "-timeout=2 -max_len=300000" ;;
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
}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then wait -n; running=$((running - 1)); fi
  run_target "$target" &
  running=$((running + 1))
done
wait

status=0
printf '%-22s %12s %8s\n' target executions crashes
for target in "${targets[@]}"; do
  reader=${target#fuzz_}
  work="$dir/fuzz-work/$reader"
  executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+|#[0-9]+' "$work/log.txt" | grep -oE '[0-9]+' | sort -n | tail -1)
  crashes=$(find "$work/crashes" -type f | wc -l)
  printf '%-22s %12s %8s\n' "$reader" "${executions:-0}" "$crashes"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
