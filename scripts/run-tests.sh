#!/usr/bin/env bash
# Builds and runs every test in three configurations:
#   plain   - all tests (GoogleTest, node add-on tests, browser tests)
#   address - ASan + UBSan over the native tests, and over the add-ons in node
#             for the tests labelled sanitized-node
#   thread  - TSan over the threading tests (label "tsan")
# and runs every fuzz target of fuzz/ for a bounded time (scripts/run-fuzzers.sh).
# First of all it checks the sources' format (scripts/check-format.sh).
# Benchmarks are built in the plain configuration but not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"
CTEST_JOBS="${CTEST_JOBS:-8}"

export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

configure_and_build() {
  local name="$1" sanitize="$2"
  echo "=== build: $name"
  cmake -S . -B "build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE="$sanitize" >/dev/null
  cmake --build "build/$name" -j "$JOBS"
}

# Tests that drive real-time media through GStreamer or a browser are
# sensitive to a loaded machine: they run after the others, one at a time.
HEAVY_TESTS='Browser|Gstreamer|NackLoop|VideoReceiveStream|Relay|ConnectionSdp|ConnectionPair|BackToBack'

run_ctest() {
  local name="$1"; shift
  echo "=== tests: $name"
  (cd "build/$name" && ctest --output-on-failure -j "$CTEST_JOBS" -E "$HEAVY_TESTS" "$@")
  echo "=== tests: $name (real-time media, one at a time)"
  (cd "build/$name" && ctest --output-on-failure -R "$HEAVY_TESTS" --no-tests=ignore "$@")
}

echo "=== format"
bash scripts/check-format.sh

configure_and_build plain ""
run_ctest plain

configure_and_build asan address
run_ctest asan -LE "node|browser|nosan"
# Node tests that run their add-on code in a child node with the ASan build's
# add-ons and the sanitizer runtime preloaded (agent/addons/test/isolated.js).
echo "=== tests: asan (node children with the sanitized add-ons, one at a time)"
(cd build/asan && ctest --output-on-failure -L sanitized-node)

echo "=== fuzz (libFuzzer, ASan + UBSan, build/fuzz)"
bash scripts/run-fuzzers.sh

configure_and_build tsan thread
run_ctest tsan -L tsan -LE "node|browser|nosan"

echo "=== all configurations passed"
