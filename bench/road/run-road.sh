#!/usr/bin/env bash
# Whole-road benchmark: the relay (ICE, DTLS-SRTP, streams, frame objects)
# from one publisher to N subscribers in another process, and the bare
# forwarder beside it, for N = 10, 50, 100 and 200 (about ten minutes).
# Writes the table to bench/results/road.txt (and road.json); extra
# arguments go to road.js (--counts 10,100 --window 20 --warmup 10
# --profile 100 --out file). Environment:
#   ROAD_WORKERS, ROAD_IO_WORKERS   the relay's pools (default 2 and 1, as the relay example)
#   PEERS_WORKERS, PEERS_IO_WORKERS the receivers' pools (default 4 and 1: one receiving
#                                   thread, as the bare forwarder's receivers)
#   ROAD_LOG4CXX                    logging configuration of relay and peers (default: warnings)
#   ROAD_PERF_ARGS, ROAD_PERF_EVENTS  perf record options and extra perf stat events of --profile
#   ROAD_HOLD                       seconds to keep the relay up after measuring (pid logged)
#
#   bash bench/road/run-road.sh [road.js arguments]
#
# Builds what it needs in build/plain (or BUILD_DIR) first. Runs in a
# loopback-only network namespace (root). The figures are those of this
# machine under its current load: the table gives the load average.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build/plain}"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE= >/dev/null
fi
cmake --build "$BUILD" -j 4 --target tandrel glavin framekit bench_BareForwarder >/dev/null
mkdir -p "$ROOT/bench/results"

quoted=""
for a in "$@"; do quoted="$quoted \"$a\""; done
export BUILD_DIR="$BUILD" ADDON_DIR="$BUILD/addons"
exec timeout -k 5 3600 unshare -n sh -c \
  "ip link set lo up && exec \"$(command -v node)\" \"$ROOT/bench/road/road.js\" $quoted"
