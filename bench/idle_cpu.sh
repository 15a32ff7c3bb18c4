#!/usr/bin/env bash
# Processor use with nothing happening: kobri in an 80x25 tmux pane beside a stopped pmd,
# and, when they are installed, nnn, mc and cmus in the same conditions, each measured
# over SECONDS (default 30) from /proc/PID/task/*/schedstat (all threads).
#   bench/idle_cpu.sh [BUILD-DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
secs=${2:-30}
work=$(mktemp -d)
trap 'tmux -L idle-bench kill-server 2>/dev/null || true; KOBRI_MACHINE=$work/machine "$build/pmd" --remove --force >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -m 0700 "$work/machine"
export KOBRI_MACHINE=$work/machine

run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
measure() {  # NAME PROCESS-NAME COMMAND...
    local name=$1 process=$2
    shift 2
    tmux -L idle-bench -f /dev/null new-session -d -x 80 -y 25 "$*; sleep 600"
    sleep 3
    local pid pane
    # The pane's shell runs the program as its child: other instances on the machine
    # (tests, other users) are not counted.
    pane=$(tmux -L idle-bench display -p '#{pane_pid}')
    pid=$(pgrep -P "$pane" -x "$process") || { echo "$name: did not start"; tmux -L idle-bench kill-server; return; }
    local a b
    a=$(run_ns "$pid")
    sleep "$secs"
    b=$(run_ns "$pid")
    printf '%-28s %8.3f%% of a core\n' "$name" "$(echo "($b - $a) / ($secs * 10000000)" | bc -l)"
    tmux -L idle-bench kill-server 2>/dev/null || true
    sleep 0.5
}

"$build/pmd" >/dev/null
measure "kobri (beside stopped pmd)" kobri "cd '$here/demo' && KOBRI_DRIVES='A=$here/demo;C=/' '$build/kobri'"
pid=$(cat /proc/[0-9]*/stat 2>/dev/null | awk '$2 == "(pmd)" {print $1}' | while read -r p; do
    grep -qz "^KOBRI_MACHINE=$KOBRI_MACHINE$" /proc/"$p"/environ 2>/dev/null && echo "$p"; done | head -1)
a=$(run_ns "$pid"); sleep "$secs"; b=$(run_ns "$pid")
printf '%-28s %8.3f%% of a core\n' "pmd (stopped)" "$(echo "($b - $a) / ($secs * 10000000)" | bc -l)"
for tool in nnn mc cmus; do
    [ "$tool" = cmus ] && args="" || args="'$here/demo'"
    command -v "$tool" >/dev/null && measure "$tool" "$tool" "$tool $args"
done
