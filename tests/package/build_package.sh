#!/usr/bin/env bash
# Makes the Debian package from a build folder's programs, as scripts/package does, into OUT
# for the package tests (no second build: CPack installs what the build folder holds).
#
#   build_package.sh CPACK BUILD_DIR OUT
set -euo pipefail
cpack=$1
build=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    exit 1
fi
ls "$out"/*.deb
