#!/usr/bin/env bash
# Installs the Debian package on this machine, starts the installed program
# through its menu entry's command under Xvfb against the installed
# simulator, checks that it reaches a battery (the time-sync line in the
# user's log) and keeps its files under the user's folders, runs
# `orvalix-cli scan` when the package has it, then purges the package and
# checks that none of its files is left. Needs root.
# Usage: scripts/check-package.sh path/to/orvalix_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "$1")
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null

work=$(mktemp -d)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "check-package: $*" >&2
    for log in "$work"/state/orvalix/logs.txt "$work"/*.out; do
        [[ -f $log ]] && { echo "--- $log" >&2; tail -20 "$log" >&2; }
    done
    exit 1
}

# A user of our own, and a private virtual bus, so that nothing else on
# the machine meets the simulator.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$XDG_CONFIG_HOME/orvalix"
port=$((20000 + RANDOM % 20000))
bus=tcp://127.0.0.1:$port/can0
printf '[default]\nplugin=virtualcan\ninterface=%s\n' "$bus" >"$XDG_CONFIG_HOME/orvalix/busbridge.ini"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

orvalix-sim --version
orvalix-sim --batteries 2 --interface "$bus" >"$work/sim.out" 2>&1 &
pids+=($!)

command=$(sed -n 's/^Exec=//p' /usr/share/applications/org.orvalix.Orvalix.desktop)
$command >"$work/orvalix.out" 2>&1 &
pids+=($!)
window=$(timeout 60 xdotool search --sync --name ORVALIX_Upper_Computer | head -1) || fail "no window"
xdotool windowmove "$window" 0 0 windowsize "$window" 1641 973
sleep 1
# OPEN CAN-BUS sits at the foot of the navigation column.
xdotool mousemove --window "$window" 108 888 click 1

log=$XDG_STATE_HOME/orvalix/logs.txt
for _ in $(seq 120); do
    grep -q "time sync to device success" "$log" 2>/dev/null && break
    sleep 0.5
done
grep -q "time sync to device success" "$log" || fail "the program reached no battery"
grep -a "busbridge:" "$log" | head -1
[[ -f $XDG_CONFIG_HOME/orvalix/config.txt ]] || fail "no config.txt in the user's config folder"
for stray in /usr/bin/config.txt /usr/bin/logs.txt; do
    [[ ! -e $stray ]] || fail "$stray written beside the program"
done

if command -v orvalix-cli >/dev/null; then
    orvalix-cli scan || fail "orvalix-cli scan failed"
fi

kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()

dpkg -L orvalix >"$work/files"
apt-get purge -y -qq orvalix >/dev/null
left=()
while read -r path; do
    case $path in
    */orvalix | */orvalix/*) [[ -e $path ]] && left+=("$path") ;;
    *) [[ -f $path ]] && left+=("$path") ;;
    esac
done <"$work/files"
[[ ${#left[@]} -eq 0 ]] || fail "left after purge: ${left[*]}"
echo "check-package: installed, reached a battery, purged cleanly"
