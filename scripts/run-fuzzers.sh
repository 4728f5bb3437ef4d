#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, ASan + UBSan) in build/fuzz
# and runs each for FUZZ_SECONDS (default 60) over its seed corpus. Fails on
# the first crash, leak, sanitizer report or timeout; the input that caused
# it is left in build/fuzz/artifacts.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
OUT="$ROOT/build/fuzz"

cmake -S fuzz -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$OUT" --target fuzzers -j "$JOBS"

mkdir -p "$OUT/artifacts"
for src in fuzz/*Fuzzer.cpp; do
  name="$(basename "$src" .cpp)"
  # New inputs go to a scratch corpus; the seed folders are only read.
  work="$OUT/corpus/$name"
  mkdir -p "$work"
  seeds=()
  for dir in $(sed -n 's|^// fuzz-seeds:||p' "$src"); do seeds+=("$ROOT/$dir"); done
  log="$OUT/$name.log"
  echo "=== fuzz: $name for $SECONDS_PER_TARGET s"
  if ! timeout -k 10 "$((SECONDS_PER_TARGET + 120))" "$OUT/fuzzers/$name" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$OUT/artifacts/$name-" "$work" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $name failed; the input is in $OUT/artifacts" >&2
    exit 1
  fi
  grep -E "^(Done|stat::new_units_added)" "$log" || true
done
