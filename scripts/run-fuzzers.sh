#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, ASan + UBSan) in build/fuzz
# and runs each for FUZZ_SECONDS (default 60) over its seed corpus, up to
# FUZZ_JOBS (default 4) targets at a time. Fails when any target finds a
# crash, leak, sanitizer report or timeout; the input that caused it is left
# in build/fuzz/artifacts and the target's output in build/fuzz/<target>.log.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
PARALLEL="${FUZZ_JOBS:-4}"
OUT="$ROOT/build/fuzz"

cmake -S fuzz -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$OUT" --target fuzzers -j "$JOBS"
mkdir -p "$OUT/artifacts"

# Runs one target; its exit status is the fuzzer's.
run_target() {
  local src="$1" name work log
  name="$(basename "$src" .cpp)"
  # New inputs go to a scratch corpus; the seed folders are only read.
  work="$OUT/corpus/$name"
  log="$OUT/$name.log"
  mkdir -p "$work"
  local seeds=()
  for dir in $(sed -n 's|^// fuzz-seeds:||p' "$src"); do seeds+=("$ROOT/$dir"); done
  timeout -k 10 "$((SECONDS_PER_TARGET + 120))" "$OUT/fuzzers/$name" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$OUT/artifacts/$name-" "$work" "${seeds[@]}" >"$log" 2>&1
}

names=()
pids=()
for src in fuzz/*Fuzzer.cpp; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do sleep 1; done
  echo "=== fuzz: $(basename "$src" .cpp) for $SECONDS_PER_TARGET s"
  run_target "$src" &
  names+=("$(basename "$src" .cpp)")
  pids+=("$!")
done

failed=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz: $name: $(grep -E '^Done' "$OUT/$name.log" || echo done)"
  else
    tail -n 60 "$OUT/$name.log"
    echo "fuzz: $name failed; the input is in $OUT/artifacts" >&2
    failed=1
  fi
done
exit "$failed"
