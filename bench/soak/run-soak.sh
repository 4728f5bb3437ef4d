#!/usr/bin/env bash
# Soak benchmark: 50 connection pairs in one process with VP8 and Opus
# through packetizers and receiving constructors for 10 minutes, RSS sampled
# every 10 s; reports the slope after the first minute. With --asan the
# ASan build's add-ons run (build/asan, sanitizer runtime preloaded) and
# LeakSanitizer checks the normal exit; the RSS then includes the
# sanitizer's quarantine and shadow memory, so the slope is the plain
# build's figure.
#
#   bash bench/soak/run-soak.sh [--asan] [--pairs 50] [--minutes 10] [--sample 10] [--out file]
#
# Report in bench/results/soak.txt (soak-asan.txt), samples beside it
# (*-samples.jsonl, written as the run goes). Builds what it needs first.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SANITIZE=""
BUILD="${BUILD_DIR:-$ROOT/build/plain}"
if [ "${1:-}" = "--asan" ]; then
  shift
  SANITIZE=address
  BUILD="${BUILD_DIR:-$ROOT/build/asan}"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE="$SANITIZE" >/dev/null
fi
cmake --build "$BUILD" -j 4 --target tandrel glavin framekit >/dev/null
export BUILD_DIR="$BUILD" ADDON_DIR="$BUILD/addons"
export LOG4CXX_CONFIGURATION="${LOG4CXX_CONFIGURATION:-$ROOT/bench/road/log4cxx.properties}"
exec node "$ROOT/bench/soak/run-soak.js" "$@"
