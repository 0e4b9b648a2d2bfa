#!/usr/bin/env bash
# A private PipeWire stack for the tests (a D-Bus session bus, pipewire, wireplumber and
# pipewire-pulse), started and stopped by PID.
#
#   pipewire_server.sh start DIR          starts it with everything (sockets, config, state)
#                                         inside DIR, waits until `pactl info` answers and the
#                                         devices are listed, writes the PIDs to DIR/pids
#   pipewire_server.sh stop DIR           kills exactly those PIDs
#   pipewire_server.sh restart-pulse DIR  kills pipewire-pulse and starts it again (what a
#                                         desktop's `systemctl --user restart pipewire-pulse`
#                                         does), waiting until it answers with the devices
#   pipewire_server.sh env DIR            prints the environment a client needs (NAME=VALUE)
#
# Devices, with the names and roles of the private PulseAudio server (pulse_server.sh), so the
# same tests run on both: "Speakers" (sink "speakers", stereo, 48 kHz, the default output; its
# monitor is what the computer plays) and "Microphone" (source "microphone", mono, the default
# input), fed by the mono sink "mic_feed": play into mic_feed to speak into the microphone.
# They are pipewire's own objects (a pipewire.conf.d drop-in), not pipewire-pulse modules, so
# they outlive a pipewire-pulse restart as a desktop's sound cards do.
#
# Nothing of a desktop's setup is used: HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and the runtime
# folder are DIR's own, WirePlumber looks for no hardware (ALSA, Bluetooth, cameras) and its
# remembered defaults are cleared at each start.
set -euo pipefail
action=${1:-}
dir=${2:-}
usage="usage: $0 start|stop|restart-pulse|env DIR"
[ -n "$action" ] && [ -n "$dir" ] || { echo "$usage" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
runtime=$dir/runtime

client_env() {
    cat <<ENV
PULSE_SERVER=unix:$runtime/pulse/native
PULSE_CLIENTCONFIG=$dir/client.conf
PIPEWIRE_RUNTIME_DIR=$runtime
DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus
ENV
}

# The environment of the daemons (and of this script's own pactl calls).
daemon_env() {
    client_env
    cat <<ENV
XDG_RUNTIME_DIR=$runtime
PULSE_RUNTIME_PATH=$runtime/pulse
HOME=$dir/home
XDG_CONFIG_HOME=$dir/config
XDG_STATE_HOME=$dir/state
XDG_DATA_HOME=$dir/data
ENV
}

# True while the process runs. An ended daemon stays a zombie until init reaps it (it is not
# this script's child), which may take seconds; it counts as gone.
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Kills the given PIDs, waiting up to 5 s for them to go before SIGKILL.
kill_pids() {
    local pids=$*
    [ -n "$pids" ] || return 0
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local alive=0
        for pid in $pids; do running "$pid" && alive=1; done
        [ "$alive" = 0 ] && return 0
        sleep 0.1
    done
    for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
}

stop_stack() {
    [ -f "$dir/pids" ] || return 0
    # The reverse order of the start: the pulse server, the session manager, pipewire, the bus.
    kill_pids "$(awk '{print $2}' "$dir/pids" | tac)"
    rm -f "$dir/pids"
    rm -rf "$runtime"
}

# Starts one daemon in the background with its log in DIR and records its PID under `role`.
launch() {
    local role=$1
    shift
    "$@" </dev/null >>"$dir/$role.log" 2>&1 &
    echo "$role $!" >>"$dir/pids"
}

pid_of() { awk -v role="$1" '$1 == role {print $2}' "$dir/pids"; }

# Waits until `check...` succeeds, for at most 5 s and only while the daemon `pid` runs (none:
# "-"); fails naming `what` when it does not.
wait_for() {
    local what=$1 pid=$2
    shift 2
    local end=$(($(date +%s%N) + 5000000000))
    until "$@" >/dev/null 2>&1; do
        if [ "$pid" != - ] && ! running "$pid"; then
            what="$what (it exited)"
            break
        fi
        [ "$(date +%s%N)" -lt "$end" ] || break
        sleep 0.05
    done
    "$@" >/dev/null 2>&1 && return 0
    echo "the test PipeWire stack: $what; see the logs in $dir" >&2
    return 1
}

# A server that takes the connection but never answers must not hang the script (timeout runs
# the pactl program, not this function).
pactl() { timeout 5 pactl "$@"; }

devices_listed() {
    local sinks sources
    sinks=$(pactl list short sinks) && sources=$(pactl list short sources) || return 1
    grep -qw speakers <<<"$sinks" && grep -qw mic_feed <<<"$sinks" &&
        grep -qw microphone <<<"$sources"
}

defaults_set() {
    local info
    info=$(pactl info) || return 1
    grep -qx 'Default Sink: speakers' <<<"$info" && grep -qx 'Default Source: microphone' <<<"$info"
}

start_pulse() {
    launch pipewire-pulse pipewire-pulse
    wait_for "pipewire-pulse does not answer" "$(pid_of pipewire-pulse)" pactl info
    wait_for "the devices are not listed" - devices_listed
}

write_config() {
    rm -rf "$dir/config" "$dir/state" "$runtime"
    mkdir -p "$dir/home" "$dir/data" "$dir/state" "$runtime/pulse" \
        "$dir/config/pipewire/pipewire.conf.d" "$dir/config/wireplumber/main.lua.d" \
        "$dir/config/wireplumber/bluetooth.lua.d"
    chmod 700 "$runtime"
    printf 'autospawn = no\n' >"$dir/client.conf"
    # The devices. The microphone is a loopback that captures mic_feed's monitor and plays it
    # into a virtual source. The priorities make the speakers and the microphone the defaults
    # before anyone chooses.
    cat >"$dir/config/pipewire/pipewire.conf.d/pelicap-test-devices.conf" <<'CONF'
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = speakers
            node.description = Speakers
            media.class      = Audio/Sink
            audio.rate       = 48000
            audio.position   = [ FL FR ]
            priority.session = 2000
            priority.driver  = 2000
        }
    }
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = mic_feed
            node.description = MicFeed
            media.class      = Audio/Sink
            audio.rate       = 48000
            audio.position   = [ MONO ]
            priority.session = 100
            priority.driver  = 100
        }
    }
]
context.modules = [
    { name = libpipewire-module-loopback
        args = {
            node.description = Microphone
            audio.position   = [ MONO ]
            capture.props = {
                node.name           = microphone.feed
                stream.capture.sink = true
                target.object       = mic_feed
                node.dont-reconnect = true
                node.passive        = true
            }
            playback.props = {
                node.name        = microphone
                node.description = Microphone
                media.class      = Audio/Source
                audio.rate       = 48000
                priority.session = 2000
            }
        }
    }
]
CONF
    # No hardware: only the devices above exist.
    cat >"$dir/config/wireplumber/main.lua.d/51-pelicap-test-no-hardware.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
    printf 'bluez_monitor.enabled = false\n' \
        >"$dir/config/wireplumber/bluetooth.lua.d/51-pelicap-test-no-hardware.lua"
}

case "$action" in
env) client_env ;;
stop) stop_stack ;;
restart-pulse)
    [ -f "$dir/pids" ] || { echo "the test PipeWire stack is not running in $dir" >&2; exit 1; }
    set -a
    eval "$(daemon_env)"
    set +a
    kill_pids "$(pid_of pipewire-pulse)"
    sed -i '/^pipewire-pulse /d' "$dir/pids"
    start_pulse
    ;;
start)
    stop_stack
    write_config
    : >"$dir/pids"
    for log in dbus pipewire wireplumber pipewire-pulse; do : >"$dir/$log.log"; done
    set -a
    eval "$(daemon_env)"
    set +a
    # Whatever fails from here on (set -e ends the script) takes the started daemons with it.
    trap stop_stack EXIT
    # The bus prints its address (with its GUID) into DIR/bus-address once it listens.
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
        --print-address=3 </dev/null >>"$dir/dbus.log" 2>&1 3>"$dir/bus-address" &
    echo "dbus $!" >>"$dir/pids"
    wait_for "the session bus does not start" "$(pid_of dbus)" test -s "$dir/bus-address"
    launch pipewire pipewire
    wait_for "pipewire does not start" "$(pid_of pipewire)" test -S "$runtime/pipewire-0"
    launch wireplumber wireplumber
    start_pulse
    pactl set-default-sink speakers
    pactl set-default-source microphone
    wait_for "the default devices are not set" - defaults_set
    trap - EXIT
    ;;
*) echo "$usage" >&2; exit 2 ;;
esac
