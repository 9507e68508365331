#!/usr/bin/env bash
# Prints the reliability figures: fault cases tried and passed (the fault
# matrix on the built program and the sweep of a run's file operations on
# memory files), fuzz executions per target without a finding, and killed
# runs whose user file stayed intact.
#
#   scripts/reliability-figures.sh [FUZZ_SECONDS]
#
# FUZZ_SECONDS (default 30, also from the environment) is how long each fuzz
# target runs. BUILD_DIR and FUZZ_BUILD_DIR name the build folders (build,
# build-fuzz); both are configured and built when needed. Exits 1 when a
# figure could not be had or shows a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${1:-${FUZZ_SECONDS:-30}}
build_dir=${BUILD_DIR:-build}
fuzz_build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc)
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== building" >&2
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$jobs" >/dev/null
CXX=clang++ cmake -S . -B "$fuzz_build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGONDAMIR_FUZZ=ON -DGONDAMIR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$fuzz_build_dir" -j "$jobs" >/dev/null

# Sums the "N cases tried, M passed" lines of a test run's output.
sum_cases() {
  awk '/cases tried, [0-9]+ passed/ {
         for (i = 1; i <= NF; i++) { if ($i == "cases") tried += $(i - 1); if ($i == "passed" || $i == "passed,") passed += $(i - 1) }
         lines++
       }
       END { printf "%d %d %d\n", lines, tried, passed }' "$1"
}

echo "== fault matrix and sweep" >&2
tests_ok=0
"$build_dir/gondamir_tests" --gtest_filter='*FaultMatrixTest.*' >"$work/matrix.log" 2>&1 || tests_ok=1
"$build_dir/gondamir_tests" --gtest_filter='RunFaultSweepTest.*' >"$work/sweep.log" 2>&1 || tests_ok=1
read -r matrix_lines matrix_tried matrix_passed < <(sum_cases "$work/matrix.log")
read -r sweep_lines sweep_tried sweep_passed < <(sum_cases "$work/sweep.log")
matrix_skipped=$(sed -n 's/.*passed, \([0-9]*\) skipped.*/\1/p' "$work/matrix.log" | head -n 1)

echo "== interruption" >&2
"$build_dir/gondamir_tests" --gtest_filter='InterruptionTest.*' >"$work/interruption.log" 2>&1 || tests_ok=1
interruption=$(grep -E '^interruption: ' "$work/interruption.log" | head -n 1 || true)
interruption_backup=$(grep -E '^interruption with --backup and --undo: ' "$work/interruption.log" | head -n 1 || true)
kills=$(grep -E '^kills at writing calls: ' "$work/interruption.log" | head -n 1 || true)

echo "== fuzz targets, ${fuzz_seconds}s each" >&2
fuzz_lines=()
shopt -s nullglob
for target in "$fuzz_build_dir"/*_fuzz; do
  name=$(basename "$target")
  corpus="$work/corpus-$name"
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/corpus/$name" ]; then cp -r "tests/fuzz/corpus/$name/." "$corpus/"; fi
  log="$work/$name.log"
  if "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$corpus" >"$log" 2>&1; then
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    fuzz_lines+=("$(printf '  %-22s %12s executions, no finding' "$name" "${units:-?}")")
    [ -n "$units" ] || status=1
  else
    fuzz_lines+=("$(printf '  %-22s FOUND A FAULT (see a rerun of the target)' "$name")")
    status=1
  fi
done

echo
echo "Reliability figures ($(git rev-parse --short HEAD 2>/dev/null || echo unknown))"
if [ "$matrix_lines" -gt 0 ]; then
  echo "  fault matrix (built program):  $matrix_tried cases tried, $matrix_passed passed${matrix_skipped:+, $matrix_skipped could not be made here}"
else
  echo "  fault matrix (built program):  not reported"; status=1
fi
if [ "$sweep_lines" -gt 0 ]; then
  echo "  run fault sweep (memory host): $sweep_tried cases tried, $sweep_passed passed"
else
  echo "  run fault sweep (memory host): not reported"; status=1
fi
[ "$matrix_tried" -eq "$matrix_passed" ] && [ "$sweep_tried" -eq "$sweep_passed" ] || status=1
if [ -n "$interruption" ]; then
  echo "  ${interruption}"
else
  echo "  interruption: not reported"; status=1
fi
if [ -n "$interruption_backup" ]; then
  echo "  ${interruption_backup}"
else
  echo "  interruption with --backup and --undo: not reported"; status=1
fi
if [ -n "$kills" ]; then
  echo "  ${kills}"
else
  echo "  kills at writing calls: not reported"; status=1
fi
echo "  fuzz targets, ${fuzz_seconds}s each:"
for line in "${fuzz_lines[@]}"; do echo "$line"; done
[ "$tests_ok" -eq 0 ] || { echo "  (a test of these figures failed)"; status=1; }
exit "$status"
