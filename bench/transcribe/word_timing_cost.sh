#!/bin/bash
# What word timing costs: our runtime and faster-whisper 1.2.1 each transcribe one file without
# and with word timestamps, the four runs alternating (ours off, ours on, reference off, reference
# on, again ...) pinned to two cores, so all see the same machine load. Prints the median
# transcription time (model load excluded) of each and the added share, with the CPU model and
# the load average.
#
# usage: word_timing_cost.sh MEDIA --python VENV/bin/python [--model base] [--compute int8]
#                            [--threads 2] [--runs 3] [--cores 0,1] [--ours PATH]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 1 ] || { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
media="$1"; shift
model=base compute=int8 threads=2 runs=3 cores=0,1
python="${VP_REFERENCE_PYTHON:-}"
ours="$root/build/bench/transcribe/bench_transcribe"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
  case "$1" in
    --model) model="$2" ;;
    --compute) compute="$2" ;;
    --threads) threads="$2" ;;
    --runs) runs="$2" ;;
    --cores) cores="$2" ;;
    --python) python="$2" ;;
    --ours) ours="$2" ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -f "$media" ] || { echo "no such file: $media" >&2; exit 2; }
[ -x "$ours" ] || { echo "build bench_transcribe first" >&2; exit 2; }
[ -n "$python" ] && [ -x "$python" ] || { echo "give the reference's Python with --python" >&2; exit 2; }
if [ -d "$model" ]; then model_dir="$model"; else model_dir="${VP_MODELS_DIR:-$HOME/.vocalune-pro/models}/$model"; fi
[ -f "$model_dir/model.bin" ] || { echo "no model folder at $model_dir" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# Runs a command; appends its "transcribe=" seconds (and the word count) to the file named first.
measure() {
  local out="$1"; shift
  taskset -c "$cores" "$@" > /dev/null 2> "$tmp/log" || { cat "$tmp/log" >&2; exit 1; }
  local line; line="$(grep -E 'transcribe=' "$tmp/log" | tail -n 1)"
  echo "$(sed -E 's/.*transcribe=([0-9.]+)s.*/\1/' <<< "$line") $(sed -E 's/.*words=([0-9]+).*/\1/' <<< "$line")" >> "$out"
}
for i in $(seq "$runs"); do
  measure "$tmp/ours_off" "$ours" "$media" --model "$model_dir" --compute "$compute" --threads "$threads"
  measure "$tmp/ours_on" "$ours" "$media" --model "$model_dir" --compute "$compute" --threads "$threads" --word-timestamps
  measure "$tmp/ref_off" "$python" "$here/reference_bench.py" "$media" "$model_dir" "$compute" "$threads"
  measure "$tmp/ref_on" "$python" "$here/reference_bench.py" "$media" "$model_dir" "$compute" "$threads" words
  echo "run $i done" >&2
done
median() { cut -d' ' -f1 "$1" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
words() { cut -d' ' -f2 "$1" | tail -n 1; }
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $cores   threads: $threads   runs: $runs"
echo "file: $media   model: $model_dir ($compute)"
for side in ours ref; do
  off=$(median "$tmp/${side}_off"); on=$(median "$tmp/${side}_on")
  name=$([ "$side" = ours ] && echo "ours        " || echo "faster-whisper")
  awk -v n="$name" -v a="$off" -v b="$on" -v w="$(words "$tmp/${side}_on")" \
    'BEGIN {printf "%s  without words %.2fs  with words %.2fs  (%d words)  cost %+.1f %%\n", n, a, b, w, (b - a) / a * 100}'
done
