#!/bin/bash
# Our runtime against its reference on one file, side by side: the two run alternately (ours,
# reference, ours, ...) so both see the same machine load, and the medians of wall time, CPU time
# (user + system), peak resident memory and the model's load time (wall and CPU) are printed
# with their ratios (ours / reference). Wall and CPU time include loading the model; both read
# the same model.
#
# usage: compare_reference.sh MEDIA [--engine faster-whisper] [--model base] [--compute int8]
#                                   [--threads 2] [--runs 3] [--python PATH] [--ours PATH]
#                                   [--wait default|passive]
#   --engine  faster-whisper (against faster-whisper 1.2.1, a model folder) or openai-whisper
#             (against openai-whisper 20250625, --model a .pt checkpoint; float32)
#   --python  the Python of a virtual environment with the reference (default
#             $VP_REFERENCE_PYTHON), e.g. python3 -m venv /tmp/fw && /tmp/fw/bin/pip install faster-whisper==1.2.1
#   --ours    the bench_transcribe program (default: build/bench/transcribe/bench_transcribe)
#   --wait    how OpenMP threads wait: "default" runs each program as it runs for its users (ours
#             restarts itself with a short spin, the reference keeps its runtime's default);
#             "passive" starts both with OMP_WAIT_POLICY=passive
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 1 ] || { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
media="$1"; shift
engine=faster-whisper model=base compute=int8 threads=2 runs=3 wait=default
python="${VP_REFERENCE_PYTHON:-}"
ours="$root/build/bench/transcribe/bench_transcribe"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
  case "$1" in
    --engine) engine="$2" ;;
    --model) model="$2" ;;
    --compute) compute="$2" ;;
    --threads) threads="$2" ;;
    --runs) runs="$2" ;;
    --python) python="$2" ;;
    --ours) ours="$2" ;;
    --wait) wait="$2" ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -f "$media" ] || { echo "no such file: $media" >&2; exit 2; }
[ -x "$ours" ] || { echo "build bench_transcribe first (cmake --build build --target bench_transcribe)" >&2; exit 2; }
[ -n "$python" ] && [ -x "$python" ] || { echo "give the reference's Python with --python or VP_REFERENCE_PYTHON" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
case "$engine" in
  faster-whisper)
    "$python" -c 'import faster_whisper' 2>/dev/null || { echo "$python has no faster_whisper" >&2; exit 2; }
    # The model folder both runtimes read.
    if [ -d "$model" ]; then
      model_dir="$model"
    else
      model_dir="${VP_MODELS_DIR:-$HOME/.vocalune-pro/models}/$model"
    fi
    [ -f "$model_dir/model.bin" ] || { echo "no model folder at $model_dir" >&2; exit 2; }
    ours_args=(--model "$model_dir" --compute "$compute")
    reference=("$here/reference_bench.py" "$media" "$model_dir" "$compute" "$threads") ;;
  openai-whisper)
    "$python" -c 'import whisper' 2>/dev/null || { echo "$python has no whisper (openai-whisper)" >&2; exit 2; }
    [ -f "$model" ] || { echo "give the .pt checkpoint with --model" >&2; exit 2; }
    model_dir="$model" compute=float32
    ours_args=(--engine openai-whisper --model "$model")
    reference=("$here/reference_openai_bench.py" "$media" "$model" "$threads") ;;
  *) echo "unknown engine $engine" >&2; exit 2 ;;
esac

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Runs a command under GNU time; appends "wall cpu peak_MiB load load_cpu" to the file named
# first (the model's load time, wall and CPU, as the program itself reports them:
# "load=1.23s load_cpu=0.45s").
measure() {
  local out="$1"; shift
  if ! /usr/bin/time -f '%e %U %S %M' -o "$tmp/time" "$@" > /dev/null 2> "$tmp/log"; then
    cat "$tmp/log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
  local load load_cpu
  load="$(tail -n 1 "$tmp/log" | sed -n 's/.* load=\([0-9.]*\)s.*/\1/p')"
  load_cpu="$(tail -n 1 "$tmp/log" | sed -n 's/.* load_cpu=\([0-9.]*\)s.*/\1/p')"
  awk -v load="${load:-0}" -v load_cpu="${load_cpu:-0}" \
    '{ printf "%.3f %.3f %.1f %.3f %.3f\n", $1, $2 + $3, $4 / 1024, load, load_cpu }' "$tmp/time" >> "$out"
  tail -n 1 "$tmp/log" >&2
}

case "$wait" in
  default) wait_env=(env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT) ;;
  passive) wait_env=(env -u GOMP_SPINCOUNT OMP_WAIT_POLICY=passive) ;;
  *) echo "--wait is default or passive" >&2; exit 2 ;;
esac
echo "$(basename "$media"): $engine, model $model ($model_dir), $compute, $threads threads, $runs runs each, OpenMP wait $wait, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= runs; ++i)); do
  measure "$tmp/ours" "${wait_env[@]}" "$ours" "$media" "${ours_args[@]}" --threads "$threads"
  measure "$tmp/reference" "${wait_env[@]}" "$python" "${reference[@]}"
done

# Median of column $2 of file $1.
median() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-16s %12s %12s %8s\n' "" "ours" "reference" "ratio"
col=1
for name in "wall (s)" "CPU (s)" "peak (MiB)" "model load (s)" "model load CPU (s)"; do
  a="$(median "$tmp/ours" $col)"
  b="$(median "$tmp/reference" $col)"
  printf '%-16s %12.2f %12.2f %7.2fx\n' "$name" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
  col=$((col + 1))
done
echo "(load average afterwards $(cut -d' ' -f1-3 /proc/loadavg))"
