# Shared by build.sh, test.sh and fuzz.sh: installs the Debian packages the build needs when missing.
set -euo pipefail

QUORVANT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUORVANT_PACKAGES="g++-mingw-w64-x86-64-posix cmake googletest wine wine64 wixl msitools clang libclang-rt-14-dev"

install_packages() {
  local missing=""
  for package in $QUORVANT_PACKAGES; do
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
