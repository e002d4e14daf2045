#!/bin/sh
# Builds the reporting test package with wixl: build-package.sh <QuorvantDLL.dll> <output folder>
# Each build gets a new product code and a new product key path, so that a run never meets what an
# earlier one left behind. The package's CustomActionData is what the installer tests expect.
set -eu
dll="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$out"
rm -f "$out/ReportingPackage.msi"
# wixl finds sources by relative name only, in the folders given with -I.
cp "$dll" "$out/QuorvantDLL.dll"
printf 'Quorvant Test App\r\n' >"$out/payload.txt"

product_code="$(tr 'a-f' 'A-F' </proc/sys/kernel/random/uuid)"
run_id="$(date +%s)-$$"
key_path="Software\\QuorvantInstallerTests\\msiexec-$run_id"
# version|name|version|key path|install code|distribution label|edition word
data="1|Quorvant Test App|2.5.1|$key_path|click-$run_id|IRONSRC01|subscription"

cd "$out"
wixl -a x64 -o ReportingPackage.msi \
  -D "ProductCode=$product_code" \
  -I "$out" \
  -D "CustomActionData=$data" \
  "$here/ReportingPackage.wxs"
test -s "$out/ReportingPackage.msi"
