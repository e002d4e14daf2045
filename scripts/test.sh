#!/usr/bin/env bash
# Builds the test configuration (loopback endpoint hosts) and runs the tests under Wine. Ends with
# the line "ctest: N passed, M failed", whatever the outcome, and exits with CTest's status.
# Extra arguments go to CTest, for example -R Registry
source "$(dirname "$0")/common.sh"
install_packages $QUORVANT_TEST_PACKAGES

build="${QUORVANT_TEST_BUILD:-$QUORVANT_ROOT/build-tests}"
build_test_configuration "$build"
start_wine "$build"

cd "$build"
set +e
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@" 2>&1 | tee "$build/ctest.log"
status=${PIPESTATUS[0]}
set -e

# The test count last, where CI reads it (none counted when no test ran).
counts="$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+)$/\2 \1/p' \
  "$build/ctest.log" | tail -n 1)"
read -r total failed <<<"${counts:-0 0}"
echo "ctest: $((total - failed)) passed, $failed failed"
exit "$status"
