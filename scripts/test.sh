#!/usr/bin/env bash
# Builds the test configuration (loopback endpoint hosts) and runs every test under Wine.
# Extra arguments go to CTest, for example -R Registry
source "$(dirname "$0")/common.sh"
install_packages

build="${QUORVANT_TEST_BUILD:-$QUORVANT_ROOT/build-tests}"
build_test_configuration "$build"
start_wine "$build"

cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@" | tee "$build/ctest.log"

# A whole run also fuzzes the parsers of outside bytes, natively, for a short while.
if [ $# -eq 0 ]; then
  bash "$QUORVANT_ROOT/scripts/fuzz.sh" 15
fi

# ... and prints the benchmark's figures (CTest's BenchGrowth is the growth check that counts).
if [ $# -eq 0 ]; then
  (cd "$build/bin" && "$build/wine-run.sh" quorvant_bench.exe --reps 50 --rounds 2 --calls 2000 \
    --cycles 50 </dev/null 2>>"$build/wine.log") || echo "benchmark: see BenchGrowth"
fi

# The test count last, where CI reads it.
sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+)$/\2 \1/p' "$build/ctest.log" |
  { read -r total failed && echo "ctest: $((total - failed)) passed, $failed failed"; }
