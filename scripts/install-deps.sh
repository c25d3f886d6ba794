#!/usr/bin/env bash
# Installs what building, running and testing orvalix needs from Debian's
# archive. Returns at once when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ccache pkg-config
    qtbase5-dev qttools5-dev qttools5-dev-tools
    libqt5serialport5-dev libqt5serialbus5-dev libqt5serialbus5-plugins libqt5serialbus5-bin
    libqwt-qt5-dev
    librsvg2-bin fonts-wqy-zenhei
    xvfb xauth x11-apps imagemagick
    python3 socat srecord libdbus-1-dev dbus-daemon can-utils
    dpkg-dev lintian xdotool
    libqt5sql5-sqlite
    clang
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
