#!/usr/bin/env bash
# Processor use with the level meters, side by side in one run, each over SECONDS (default
# 20) from /proc/PID/task/*/schedstat (all threads), kobri in an 80x25 tmux pane:
#   - the floor: a loop that only sleeps to the tick rate of the tune (tick_floor)
#   - kobri and pmd while LOOPER.M plays, meters on
#   - kobri and pmd while it plays, meters off (/L)
#   - kobri and pmd while SAKURA.M plays with its karaoke file (a line due within a
#     measure wakes the main loop at its tick), meters on and off
#   - kobri and pmd beside a stopped driver
#   - nnn and mc idle, when installed, in the same conditions
#   - cmus, when installed, playing LOOPER.M as a WAV made by pmp --render, into the null
#     sink of a private PulseAudio started here (its own cost printed beside it)
# Beside each: wake-ups a second (voluntary context switches, all threads).
#   bench/meters_cpu.sh [BUILD-DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
secs=${2:-20}
work=$(mktemp -d)
pa_pid=
trap 'tmux -L meters-bench kill-server 2>/dev/null || true; KOBRI_MACHINE=$work/machine "$build/pmd" --remove --force >/dev/null 2>&1 || true; [ -n "$pa_pid" ] && kill "$pa_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 0700 "$work/machine"
export KOBRI_MACHINE=$work/machine

run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {s += $2} END {printf "%.0f\n", s}'; }
percent() { echo "($2 - $1) / ($secs * 10000000)" | bc -l; }
pmd_pid() {
    for p in $(pgrep -x pmd); do
        grep -qz "^KOBRI_MACHINE=$KOBRI_MACHINE$" /proc/"$p"/environ 2>/dev/null && { echo "$p"; return; }
    done
}
# [SETTLE=s] NAME PROCESS-NAME COMMAND...: the program in a pane, and pmd over the same
# window, which starts SETTLE seconds (default 3) after the program.
measure() {
    local name=$1 process=$2
    shift 2
    tmux -L meters-bench -f /dev/null new-session -d -x 80 -y 25 "$*; sleep 600"
    sleep "${SETTLE:-3}"
    local pane pid driver a b c d wa wb
    pane=$(tmux -L meters-bench display -p '#{pane_pid}')
    pid=$(pgrep -P "$pane" -x "$process") || { echo "$name: did not start"; tmux -L meters-bench kill-server; return; }
    [ -n "${START:-}" ] && { eval "$START"; sleep 2; }
    driver=$(pmd_pid || true)
    [ -n "${SERVER:-}" ] && driver=$SERVER
    a=$(run_ns "$pid"); c=$( [ -n "$driver" ] && run_ns "$driver" || echo 0); wa=$(wakes "$pid")
    sleep "$secs"
    b=$(run_ns "$pid"); d=$( [ -n "$driver" ] && run_ns "$driver" || echo 0); wb=$(wakes "$pid")
    printf '%-34s %8.3f%% of a core %6.0f wake-ups/s' "$name" "$(percent "$a" "$b")" "$(echo "($wb - $wa) / $secs" | bc -l)"
    [ -n "$driver" ] && [ "$process" = kobri ] && printf '   pmd %8.3f%%' "$(percent "$c" "$d")"
    [ -n "${SERVER:-}" ] && printf '   sound server %8.3f%%' "$(percent "$c" "$d")"
    printf '\n'
    tmux -L meters-bench kill-server 2>/dev/null || true
    sleep 0.5
}

"$build/pmd" >/dev/null
kobri="cd '$here/demo' && KOBRI_DRIVES='A=$here/demo;C=/' '$build/kobri'"
# LOOPER.M: t = 80, Timer-B 201, a tick every (256 - 201) x 1152 / 3993600 s.
period_us=$(echo "(256 - 201) * 1152 * 1000000 / 3993600" | bc)

"$build/tick_floor" "$period_us" &
floor=$!
sleep 1
a=$(run_ns "$floor"); sleep "$secs"; b=$(run_ns "$floor")
kill "$floor"
printf '%-34s %8.3f%% of a core\n' "floor: sleep loop at ${period_us} us" "$(percent "$a" "$b")"

"$build/pmp" "$here/demo/LOOPER.M" >/dev/null
measure "kobri, playing, meters on" kobri "$kobri"
measure "kobri, playing, meters off (/L)" kobri "$kobri /L"
"$build/pmp" "$here/demo/SAKURA.M" >/dev/null
measure "kobri, SAKURA.M with lyrics, meters" kobri "$kobri"
measure "kobri, SAKURA.M with lyrics, /L" kobri "$kobri /L"
"$build/pmp" --stop >/dev/null
# The driver calls the meters' hook until its work areas have been quiet for 512 ticks
# (the bars have sunk by then); the window starts after that.
SETTLE=15 measure "kobri beside a stopped pmd" kobri "$kobri"
for tool in nnn mc; do
    command -v "$tool" >/dev/null && measure "$tool, idle" "$tool" "$tool '$here/demo'"
done
if command -v cmus >/dev/null && command -v pulseaudio >/dev/null; then
    mkdir -m 0700 -p "$work/run" "$work/home"
    "$build/pmp" --render "$work/looper.wav" --seconds 30 "$here/demo/LOOPER.M" >/dev/null
    (
        export XDG_RUNTIME_DIR=$work/run HOME=$work/home
        unset PULSE_SERVER
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
            -L "module-null-sink sink_name=bench" -L "module-native-protocol-unix" >"$work/pa.log" 2>&1 &
        echo $! >"$work/pa.pid"
        for _ in $(seq 50); do [ -S "$work/run/pulse/native" ] && break; sleep 0.1; done
        # Told by keys once it runs: an output chosen in its start-up file does not open.
        # The first Enter passes its note that there is no session bus.
        START="sleep 1; tmux -L meters-bench send-keys Enter; sleep 0.5; \
tmux -L meters-bench send-keys ':set output_plugin=pulse' Enter ':set repeat_current=true' Enter ':player-play $work/looper.wav' Enter" \
        SERVER=$(cat "$work/pa.pid") SETTLE=1 measure "cmus, playing LOOPER.M as a WAV" cmus "cmus"
    )
    pa_pid=$(cat "$work/pa.pid")
fi
