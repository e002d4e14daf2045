# Shared by the scripts: the Debian packages each of them needs, installed when missing, the test
# configuration's build and the Wine set-up of a test run.
set -euo pipefail

QUORVANT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The DLL (make: CMake only recommends it); the test configuration and its run under Wine, with
# the test package made by wixl and the MSVC-style link of the installed import library; the
# native fuzz targets.
QUORVANT_BUILD_PACKAGES="g++-mingw-w64-x86-64-posix cmake make"
QUORVANT_TEST_PACKAGES="$QUORVANT_BUILD_PACKAGES googletest wine wine64 wixl msitools clang lld"
QUORVANT_FUZZ_PACKAGES="clang libclang-rt-14-dev cmake make"

# install_packages package...: installs those of the given packages that are missing.
install_packages() {
  local missing=""
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# Configures and builds the test configuration (loopback endpoint hosts) into $1.
build_test_configuration() {
  local build="$1"
  cmake -S "$QUORVANT_ROOT" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$QUORVANT_ROOT/cmake/toolchain-mingw-w64-x86_64.cmake" \
    -DQUORVANT_BUILD_TESTS=ON \
    -DQUORVANT_ANALYTICS_HOST="${QUORVANT_TEST_ANALYTICS_HOST:-127.0.0.2}" \
    -DQUORVANT_CONVERSION_HOST="${QUORVANT_TEST_CONVERSION_HOST:-127.0.0.3}" \
    -DQUORVANT_PRODUCTION_TRACKING_ID=UA-11111111-1 \
    -DQUORVANT_TESTING_TRACKING_ID=UA-22222222-2 \
    -DQUORVANT_CONVERSION_KEY=TestKey0123456789abcdefghijKLMNO >/dev/null
  cmake --build "$build" -j "$(nproc)"
}

# Wine for the build in $1: one prefix per build, a persistent server and a kept-alive desktop,
# all output to a log; the server is stopped when the script exits.
start_wine() {
  local build="$1"
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
  unset DISPLAY
  local log="$build/wine.log"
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
}
