#!/usr/bin/env bash
# Installs dependencies, builds orvalix and starts it on its built-in
# default: a simulated bus of four batteries, reached through the Qt
# SerialBus adapter library (press OPEN CAN-BUS to see them).
# Usage: scripts/run.sh [simulator options...]   (see tools/simulator/README.md)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    cat >&2 <<MSG
run: no display found, so the window has nowhere to appear.
     Start it on a virtual display instead:
         xvfb-run -a -s "-screen 0 1920x1080x24" scripts/run.sh
     or give Qt a platform of your choice, e.g. QT_QPA_PLATFORM=offscreen scripts/run.sh
MSG
    exit 1
fi

sim_args=("$@")
[[ ${#sim_args[@]} -gt 0 ]] || sim_args=(--batteries 4)
"$build/bin/orvalix-sim" "${sim_args[@]}" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT

"$build/bin/orvalix"
