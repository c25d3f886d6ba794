#!/bin/sh
# Brings a SocketCAN interface up at a bit rate for orvalix, and prints the
# busbridge.ini lines that put the program's device 0, channel 0 on it.
# Usage: socketcan-up.sh [interface] [bit rate]   (default can0 250000; needs root)
set -eu
interface=${1:-can0}
bitrate=${2:-250000}

if ! ip link show "$interface" >/dev/null 2>&1; then
    echo "socketcan-up: no interface $interface (is the adapter plugged in and its driver loaded?)" >&2
    echo "socketcan-up: interfaces present: $(ls /sys/class/net | tr '\n' ' ')" >&2
    exit 1
fi
ip link set "$interface" down
ip link set "$interface" up type can bitrate "$bitrate"
ip -details link show "$interface"

config=${XDG_CONFIG_HOME:-$HOME/.config}/orvalix/busbridge.ini
cat <<INI

$interface is up at $bitrate bit/s. For the program's device 0, channel 0,
put these lines into $config
(or the busbridge.ini beside the library, for a portable folder):

[device0.channel0]
plugin=socketcan
interface=$interface
INI
