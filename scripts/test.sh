#!/usr/bin/env bash
# Builds the test configuration (loopback endpoint hosts) and runs every test under Wine.
# Extra arguments go to CTest, for example -R Registry
source "$(dirname "$0")/common.sh"
install_packages

build="${QUORVANT_TEST_BUILD:-$QUORVANT_ROOT/build-tests}"
cmake -S "$QUORVANT_ROOT" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$QUORVANT_ROOT/cmake/toolchain-mingw-w64-x86_64.cmake" \
  -DQUORVANT_BUILD_TESTS=ON \
  -DQUORVANT_ANALYTICS_HOST="${QUORVANT_TEST_ANALYTICS_HOST:-127.0.0.2}" \
  -DQUORVANT_CONVERSION_HOST="${QUORVANT_TEST_CONVERSION_HOST:-127.0.0.3}" \
  -DQUORVANT_PRODUCTION_TRACKING_ID=UA-11111111-1 \
  -DQUORVANT_TESTING_TRACKING_ID=UA-22222222-2 \
  -DQUORVANT_CONVERSION_KEY=TestKey0123456789abcdefghijKLMNO >/dev/null
cmake --build "$build" -j "$(nproc)"

# Wine: one prefix per build, a persistent server and a kept-alive desktop, all output to a log.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
unset DISPLAY
log="$build/wine.log"
: >"$log"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >>"$log" 2>&1 </dev/null
  wineserver -w
fi
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$log" 2>&1 </dev/null
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >>"$log" 2>&1 </dev/null
wineserver -k || true
wineserver -w
wineserver -p >>"$log" 2>&1 </dev/null
wine cmd /c exit >>"$log" 2>&1 </dev/null
wine "$build/bin/keepalive.exe" >>"$log" 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"

# A whole run also fuzzes the parsers of outside bytes, natively, for a short while.
if [ $# -eq 0 ]; then
  bash "$QUORVANT_ROOT/scripts/fuzz.sh" 15
fi
