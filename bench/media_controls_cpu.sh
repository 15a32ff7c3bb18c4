#!/usr/bin/env bash
# What the desktop's media controls cost the driver: processor use and wake-ups of a
# stopped `pmd`, then of one playing (sound off), each with a session bus of its own
# (dbus-daemon, counted too) and without one, side by side in one run, over SECONDS
# (default 20; the stopped driver first left 10 s to fall asleep), every thread counted (/proc/PID/task/*/schedstat; wake-ups from the
# voluntary context switches in /proc/PID/task/*/status).
#   bench/media_controls_cpu.sh [BUILD-DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
secs=${2:-20}
work=$(mktemp -d)
bus_pid=
cleanup() {
    KOBRI_MACHINE=$work/machine "$build/pmd" --remove --force >/dev/null 2>&1 || true
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/machine"
export KOBRI_MACHINE=$work/machine KOBRI_SOUND=off

run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {s += $2} END {printf "%.0f\n", s}'; }
driver_pid() { KOBRI_MACHINE=$work/machine "$build/pmd" --status | sed -n 's/.*(pid \([0-9]*\)).*/\1/p' | head -1; }
report() {  # NAME PID...
    local name=$1
    shift
    local a=() w=() b c i=0 total=0 wake=0
    for p in "$@"; do a+=("$(run_ns "$p")"); w+=("$(wakeups "$p")"); done
    sleep "$secs"
    for p in "$@"; do
        b=$(run_ns "$p"); c=$(wakeups "$p")
        total=$((total + b - ${a[$i]})); wake=$((wake + c - ${w[$i]})); i=$((i + 1))
    done
    printf '%-40s %8.4f%% of a core %8.1f wake-ups/s\n' "$name" \
        "$(echo "$total / ($secs * 10000000)" | bc -l)" "$(echo "$wake / $secs" | bc -l)"
}

for mode in none bus; do
    if [ "$mode" = bus ]; then
        out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
        export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
        bus_pid=$(echo "$out" | sed -n 2p)
    else
        export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kobri-bench
    fi
    "$build/pmd" >/dev/null
    pid=$(driver_pid)
    pids=("$pid"); [ "$mode" = bus ] && pids+=("$bus_pid")
    sleep 10  # a stopped driver's timer sleeps once the meters would have sunk (512 ticks)
    report "pmd stopped, $mode$( [ "$mode" = bus ] && echo ' (+ dbus-daemon)')" "${pids[@]}"
    "$build/pmp" "$here/demo/SAKURA.M"
    report "pmd playing, $mode$( [ "$mode" = bus ] && echo ' (+ dbus-daemon)')" "${pids[@]}"
    "$build/pmd" --remove --force >/dev/null
done
