#!/usr/bin/env bash
# Builds the test configuration (loopback endpoint hosts) and runs the benchmark under Wine.
# Extra arguments go to the benchmark, for example --reps 100 --calls 2000
source "$(dirname "$0")/common.sh"
install_packages $QUORVANT_TEST_PACKAGES

build="${QUORVANT_TEST_BUILD:-$QUORVANT_ROOT/build-tests}"
build_test_configuration "$build" >/dev/null
start_wine "$build"

cd "$build/bin"
"$build/wine-run.sh" quorvant_bench.exe "$@" </dev/null 2>>"$build/wine.log"
