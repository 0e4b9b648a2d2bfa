#!/usr/bin/env bash
# Export speed against the standard tools, measured in the same run on the same recording:
# 10 minutes of 48 kHz stereo, six media formats at 128 kbit/s against ffmpeg, flac against
# `flac -8 --verify`, wav against sox. Prints per format the ratio of Pelicap's mean wall time
# to the peer's (the goal is at most 1.05) and the same ratio of CPU time (user + system), which
# a busy machine disturbs less.
#
#   run_bench.sh PELICAP [RUNS]
set -euo pipefail
pelicap=${1:?usage: run_bench.sh PELICAP [RUNS]}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data HOME=$work/home
mkdir -p "$HOME" "$work/out"

# Music-like content: two tones under pink noise, so the encoders work as on a real recording.
sox -q -n -r 48000 -c 2 -b 16 -e signed-integer "$work/in.raw" \
    synth 600 pinknoise synth 600 sine mix 440 synth 600 sine mix 660 vol 0.5
in=$work/in.raw
pcm_in=(-f s16le -ar 48000 -ac 2 -i "$in")

printf '%-5s %10s %10s %7s %9s  peer\n' format pelicap_s peer_s ratio cpu_ratio
for format in mp3 ogg mp2 m4a ac3 wma flac wav; do
    ours=("$pelicap" export --rate 48000 --channels 2 --kbps 128 --out "$work/out/p.$format" "$in")
    case $format in
    flac) peer=(flac -s -f -8 --verify --force-raw-format --endian=little --sign=signed
                --channels=2 --bps=16 --sample-rate=48000 -o "$work/out/f.flac" "$in")
          peer_name="flac -8 --verify" ;;
    wav) peer=(sox -q -t raw -r 48000 -c 2 -b 16 -e signed-integer "$in" "$work/out/s.wav")
         peer_name="sox" ;;
    *) peer=(ffmpeg -v error -y "${pcm_in[@]}" -b:a 128k "$work/out/f.$format")
       peer_name="ffmpeg" ;;
    esac
    csv=$work/$format.csv
    hyperfine -N --style none --runs "$runs" --warmup 1 --export-csv "$csv" \
        "$(printf '%q ' "${ours[@]}")" "$(printf '%q ' "${peer[@]}")" >/dev/null
    # CSV columns: command, mean, stddev, median, user, system, min, max.
    awk -F, -v f="$format" -v peer="$peer_name" '
        NR == 2 { ours = $2; oursCpu = $5 + $6 } NR == 3 { theirs = $2; theirCpu = $5 + $6 }
        END { printf "%-5s %10.3f %10.3f %7.3f %9.3f  %s\n", f, ours, theirs, ours / theirs,
                     oursCpu / theirCpu, peer }' "$csv"
done
