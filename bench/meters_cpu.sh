#!/usr/bin/env bash
# Processor use with the level meters, side by side in one run, each over SECONDS (default
# 20) from /proc/PID/task/*/schedstat (all threads), kobri in an 80x25 tmux pane:
#   - the floor: a loop that only sleeps to the tick rate of the tune (tick_floor)
#   - kobri and pmd while LOOPER.M plays, meters on
#   - kobri and pmd while it plays, meters off (/L)
#   - kobri and pmd while SAKURA.M plays with its karaoke file (the lyrics follow the
#     position in the measure, so the main loop wakes at every tick), meters on
#   - kobri and pmd beside a stopped driver
#   - nnn, mc and cmus, when installed, in the same conditions
#   bench/meters_cpu.sh [BUILD-DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
secs=${2:-20}
work=$(mktemp -d)
trap 'tmux -L meters-bench kill-server 2>/dev/null || true; KOBRI_MACHINE=$work/machine "$build/pmd" --remove --force >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -m 0700 "$work/machine"
export KOBRI_MACHINE=$work/machine

run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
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
    local pane pid driver a b c d
    pane=$(tmux -L meters-bench display -p '#{pane_pid}')
    pid=$(pgrep -P "$pane" -x "$process") || { echo "$name: did not start"; tmux -L meters-bench kill-server; return; }
    driver=$(pmd_pid || true)
    a=$(run_ns "$pid"); c=$( [ -n "$driver" ] && run_ns "$driver" || echo 0)
    sleep "$secs"
    b=$(run_ns "$pid"); d=$( [ -n "$driver" ] && run_ns "$driver" || echo 0)
    printf '%-34s %8.3f%% of a core' "$name" "$(percent "$a" "$b")"
    [ -n "$driver" ] && [ "$process" = kobri ] && printf '   pmd %8.3f%%' "$(percent "$c" "$d")"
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
"$build/pmp" --stop >/dev/null
# The driver calls the meters' hook until its work areas have been quiet for 512 ticks
# (the bars have sunk by then); the window starts after that.
SETTLE=15 measure "kobri beside a stopped pmd" kobri "$kobri"
for tool in nnn mc cmus; do
    [ "$tool" = cmus ] && args="" || args="'$here/demo'"
    command -v "$tool" >/dev/null && measure "$tool" "$tool" "$tool $args"
done
