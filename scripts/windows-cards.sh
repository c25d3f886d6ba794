#!/usr/bin/env bash
# Cross-compiles the card adapter libraries for 64-bit Windows with
# mingw-w64 against the real Win32 headers, then runs their test program
# under wine. Installs mingw-w64 and wine when they are missing.
# Usage: scripts/windows-cards.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}

packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "windows-cards: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$root/vci/windows" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/vci/windows/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j2

# A fresh wine prefix per run; its first start sets it up, without the
# optional .NET and HTML runtimes, which would ask to be downloaded.
prefix=$(mktemp -d)
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
cd "$build/bin"
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' timeout 300 wine vcismoke.exe 2> >(grep -v 'rundll32\|has been updated' >&2)
