#!/usr/bin/env bash
# Builds the Debian package of orvalix (program, simulator, adapter
# libraries, data, menu entry, man pages) with Debian's hardening flags,
# then checks it with lintian. The .deb lands in the build folder.
# Usage: scripts/package.sh [build-dir]   (default build-package/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
"$root/scripts/install-deps.sh"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/orvalix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvalix_*.deb)

# lintian fails the script on errors; the package has none.
lintian --info "$deb"
echo "package: $deb"
