#!/usr/bin/env bash
# A private PulseAudio server for the tests, started and stopped by PID.
#
#   pulse_server.sh start DIR   starts it with everything (socket, cookie, state) inside DIR,
#                               waits until `pactl info` answers, writes the PIDs to DIR/pids
#   pulse_server.sh stop DIR    kills exactly those PIDs
#   pulse_server.sh env DIR     prints the environment a client needs (NAME=VALUE lines)
#   pulse_server.sh restart DIR kills the server and starts a new one on the same socket, as
#                               when a desktop's sound server restarts
#
# Devices: "Speakers" (sink "speakers", stereo, 48 kHz, the default output; its monitor is what
# the computer plays) and "Microphone" (source "microphone", mono, the default input), fed by
# the mono sink "mic_feed": play into mic_feed to speak into the microphone.
#
# An idle null sink renders about 2 s ahead, so a new stream on its monitor would wait up to
# 2 s for data; a low-latency reader on each monitor and one suspend/resume of each sink keep
# the latency at a few milliseconds.
set -euo pipefail
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|restart|env DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

client_env() {
    cat <<ENV
PULSE_SERVER=unix:$dir/native
PULSE_RUNTIME_PATH=$dir/runtime
PULSE_STATE_PATH=$dir/state
PULSE_COOKIE=$dir/cookie
PULSE_CLIENTCONFIG=$dir/client.conf
ENV
}

stop_server() {
    [ -f "$dir/pids" ] || return 0
    local pids
    pids=$(cat "$dir/pids")
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local alive=0
        for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
    rm -f "$dir/pids" "$dir/native"
}

case "$action" in
env) client_env ;;
stop) stop_server ;;
start | restart)
    stop_server
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state"
    printf 'autospawn = no\n' >"$dir/client.conf"
    set -a
    eval "$(client_env)"
    HOME=$dir/home
    set +a
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --enable-memfd=no \
        --realtime=no --high-priority=no --log-target=file:"$dir/server.log" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        -L "module-null-sink sink_name=speakers channels=2 rate=48000 sink_properties=device.description=Speakers" \
        -L "module-null-sink sink_name=mic_feed channels=1 rate=48000 sink_properties=device.description=MicFeed" \
        -L "module-remap-source source_name=microphone master=mic_feed.monitor channels=1 channel_map=mono master_channel_map=mono source_properties=device.description=Microphone" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pids"
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$(head -1 "$dir/pids")" 2>/dev/null || { echo "pulseaudio exited; see $dir/server.log" >&2; exit 1; }
        sleep 0.05
    done
    pactl info >/dev/null 2>&1 || { echo "pulseaudio does not answer" >&2; stop_server; exit 1; }
    pactl set-default-sink speakers
    pactl set-default-source microphone
    for sink in speakers mic_feed; do
        parec --latency-msec=10 -d "$sink.monitor" >/dev/null 2>&1 </dev/null &
        echo $! >>"$dir/pids"
    done
    for sink in speakers mic_feed; do
        pactl suspend-sink "$sink" 1
        pactl suspend-sink "$sink" 0
    done
    ;;
*) echo "usage: $0 start|stop|env DIR" >&2; exit 2 ;;
esac
