#!/usr/bin/env bash
# What the music costs the whole machine, side by side in one run: kobri (in an 80x25 tmux
# pane, meters on), pmd and the sound server, every thread of each counted, with the driver
# stopped, paused and playing; beside them the references: the server alone, pacat playing
# the same tune as a WAV, and nnn idle (when installed). The server is a private PulseAudio
# with a null sink, started here and ended at the end. (cmus, driven by cmus-remote, did
# not start playing here: its remote hung; pacat stands in for a player.)
# Figures: % of one core and wake-ups a second (voluntary context switches), the median of
# ROUNDS windows of SECS seconds each.
#   bench/sound_cost.sh [BUILD-DIR ...]   (default build/release; several: a row each)
#   ROUNDS=3 SECS=10 TUNE=demo/LOOPER.M
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
builds=()
for b in "${@:-$here/build/release}"; do builds+=("$(cd "$b" && pwd)"); done
rounds=${ROUNDS:-3}
secs=${SECS:-10}
tune=${TUNE:-$here/demo/LOOPER.M}
command -v pulseaudio >/dev/null || { echo "sound_cost: needs pulseaudio (scripts/ensure-packages)"; exit 1; }

work=$(mktemp -d)
pa_pid=
cleanup() {
    tmux -L sound-bench kill-server 2>/dev/null || true
    for b in "${builds[@]}"; do KOBRI_MACHINE=$work/machine "$b/pmd" --remove --force >/dev/null 2>&1 || true; done
    [ -n "$pa_pid" ] && kill "$pa_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/machine" "$work/run" "$work/home"
export KOBRI_MACHINE=$work/machine XDG_RUNTIME_DIR=$work/run HOME=$work/home
unset PULSE_SERVER

pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    -L "module-null-sink sink_name=bench" -L "module-native-protocol-unix" >"$work/pa.log" 2>&1 &
pa_pid=$!
for _ in $(seq 50); do [ -S "$work/run/pulse/native" ] && break; sleep 0.1; done
[ -S "$work/run/pulse/native" ] || { echo "sound_cost: the private PulseAudio did not start"; cat "$work/pa.log"; exit 1; }

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {s += $2} END {printf "%.0f\n", s}'; }
pmd_pid() {
    for p in $(pgrep -x pmd); do
        grep -qz "^KOBRI_MACHINE=$KOBRI_MACHINE$" /proc/"$p"/environ 2>/dev/null && { echo "$p"; return 0; }
    done
    return 0
}
median() { sort -g | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : 0}'; }

# NAME PID...: ROUNDS windows over the processes at once; prints "% wakes/s" for each.
sample() {
    local name=$1
    shift
    local pids=("$@") r i
    local -a cpu wake
    for ((r = 0; r < rounds; r++)); do
        local -a c0 w0
        for i in "${!pids[@]}"; do c0[i]=$(cpu_ns "${pids[i]}"); w0[i]=$(wakes "${pids[i]}"); done
        sleep "$secs"
        for i in "${!pids[@]}"; do
            cpu[i]+="$(echo "($(cpu_ns "${pids[i]}") - ${c0[i]}) / ($secs * 10000000)" | bc -l) "
            wake[i]+="$(echo "($(wakes "${pids[i]}") - ${w0[i]}) / $secs" | bc -l) "
        done
    done
    printf '%-40s' "$name"
    for i in "${!pids[@]}"; do
        printf ' %8.3f%% %6.0f/s' "$(echo "${cpu[i]}" | tr ' ' '\n' | grep . | median)" \
            "$(echo "${wake[i]}" | tr ' ' '\n' | grep . | median)"
    done
    printf '\n'
}

echo "tune $(basename "$tune"), $rounds rounds of $secs s, medians; % of a core and wake-ups a second"
printf '%-40s %18s %18s %18s\n' "" "kobri" "pmd" "sound server"
sample "the server alone, no client" "$pa_pid"

kobri_in_pane() {  # BUILD: kobri in the pane; its pid
    local b=$1
    tmux -L sound-bench -f /dev/null new-session -d -x 80 -y 25 \
        "cd '$here/demo' && KOBRI_DRIVES='A=$here/demo;C=/' '$b/kobri'; sleep 600"
    local pane pid
    for _ in $(seq 50); do
        pane=$(tmux -L sound-bench display -p '#{pane_pid}' 2>/dev/null || true)
        pid=$( [ -n "$pane" ] && pgrep -P "$pane" -x kobri || true)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    echo "$pid"
}

for b in "${builds[@]}"; do
    label=$(basename "$(dirname "$b")")/$(basename "$b")
    "$b/pmd" >/dev/null
    driver=$(pmd_pid)
    "$b/pmp" "$tune" >/dev/null
    kobri=$(kobri_in_pane "$b")
    if [ -z "$kobri" ]; then
        echo "$label: kobri did not start (its KOBRI.CFG beside it?)"
        tmux -L sound-bench kill-server 2>/dev/null || true
        "$b/pmd" --remove --force >/dev/null
        continue
    fi
    sleep 3
    sample "$label: playing, meters on" "$kobri" "$driver" "$pa_pid"
    tmux -L sound-bench send-keys F3  # pause
    sleep 10
    sample "$label: paused" "$kobri" "$driver" "$pa_pid"
    "$b/pmp" --stop >/dev/null
    # The meters' hook is called until the work areas have been quiet for 512 ticks.
    sleep 10
    sample "$label: stopped" "$kobri" "$driver" "$pa_pid"
    tmux -L sound-bench kill-server 2>/dev/null || true
    "$b/pmd" --remove --force >/dev/null
    sleep 1
done

# The references, with the tune as a WAV.
"${builds[0]}/pmp" --render "$work/tune.wav" --seconds $((rounds * secs + 30)) "$tune" >/dev/null
if command -v pacat >/dev/null; then
    pacat --file-format=wav "$work/tune.wav" &
    player=$!
    sleep 3
    sample "pacat playing the WAV (pacat, server)" "$player" "$pa_pid"
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    sleep 1
fi
if command -v nnn >/dev/null; then
    tmux -L sound-bench -f /dev/null new-session -d -x 80 -y 25 "nnn '$here/demo'; sleep 600"
    sleep 2
    pane=$(tmux -L sound-bench display -p '#{pane_pid}')
    nnn=$(pgrep -P "$pane" -x nnn || true)
    [ -n "$nnn" ] && sample "nnn idle (nnn)" "$nnn" || echo "nnn: did not start"
    tmux -L sound-bench kill-server 2>/dev/null || true
fi
