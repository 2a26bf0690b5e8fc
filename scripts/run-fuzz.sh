#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and runs each one, one after the other, for the
# given number of seconds, starting from its seed corpus in fuzz/corpus/<target>/.
#   scripts/run-fuzz.sh [SECONDS] [TARGET...]        (default: 600 s, every target)
# Per target it prints the executions, the executions per second and the crashes. New inputs
# that reach new code are kept in build-fuzz/fuzz-corpus/<target>/ (the seeds in the tree are
# never changed); an input that crashes, leaks, runs out of memory or hangs is written to
# build-fuzz/fuzz-crashes/<target>/, with the target's log beside it.
set -euo pipefail

cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true

bash scripts/install-deps.sh
bash scripts/install-fuzz-deps.sh
cmake --preset fuzz >/dev/null
jobs="${JOBS:-2}"
cmake --build --preset fuzz --target fuzzers -j "$jobs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

build=build-fuzz
printf '\n%-26s %12s %10s %8s  %s\n' target executions exec/s faults "crash inputs"
summary=()
failed=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  if [ ! -x "$bin" ]; then
    # A target whose code is not in the tree yet (see fuzz/CMakeLists.txt).
    printf '%-26s %12s %10s %8s  %s\n' "$t" - - - "not built"
    continue
  fi
  corpus="$build/fuzz-corpus/$t"
  crashes="$build/fuzz-crashes/$t"
  mkdir -p "$corpus" "$crashes"
  log="$crashes/fuzz.log"
  # Fork mode keeps fuzzing after a crash, so that one fault does not hide the others; each
  # crash, leak, memory exhaustion or hang leaves its input in $crashes.
  before=$(find "$crashes" -maxdepth 1 -type f ! -name fuzz.log | wc -l)
  set +e
  OMP_WAIT_POLICY=passive OMP_NUM_THREADS=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$bin" "$corpus" "fuzz/corpus/$t" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$crashes/" >"$log" 2>&1
  rc=$?
  set -e
  after=$(find "$crashes" -maxdepth 1 -type f ! -name fuzz.log | wc -l)
  # The last status line: "#EXECS: cov: ... oom/timeout/crash: O/T/C time: Ss ..."
  status=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$status")
  took=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$status")
  rate="?"
  if [ -n "$execs" ] && [ -n "$took" ] && [ "$took" -gt 0 ]; then rate=$((execs / took)); fi
  # Faults seen, counted by the fuzzer (an input that crashes again is written only once).
  new=$(sed -nE 's|.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*|\1 \2 \3|p' <<<"$status" |
        awk '{print $1 + $2 + $3}')
  new=${new:-0}
  if [ "$new" -eq 0 ] && [ "$after" -gt "$before" ]; then new=$((after - before)); fi
  if [ "$rc" -ne 0 ] && [ "$new" -eq 0 ]; then new=1; fi  # the fuzzer itself failed: see the log
  where="-"
  if [ "$new" -gt 0 ]; then
    where="$crashes/ (log: $log)"
    failed=1
  fi
  printf '%-26s %12s %10s %8s  %s\n' "$t" "${execs:-?}" "$rate" "$new" "$where"
done
exit "$failed"
