#!/usr/bin/env bash
# Builds QuorvantDLL.dll and its import library into build/bin and build/lib.
# Extra arguments go to CMake, for example -DQUORVANT_ANALYTICS_HOST=collect.example.net
source "$(dirname "$0")/common.sh"
install_packages $QUORVANT_BUILD_PACKAGES
cmake -S "$QUORVANT_ROOT" -B "$QUORVANT_ROOT/build" \
  -DCMAKE_TOOLCHAIN_FILE="$QUORVANT_ROOT/cmake/toolchain-mingw-w64-x86_64.cmake" "$@"
cmake --build "$QUORVANT_ROOT/build" --target QuorvantDLL -j "$(nproc)"
echo "Built $QUORVANT_ROOT/build/bin/QuorvantDLL.dll"
