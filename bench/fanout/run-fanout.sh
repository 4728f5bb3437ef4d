#!/usr/bin/env bash
# Fan-out benchmark: one published stream to 10, 50 and 100 subscribers
# through the frame objects (bench_FanoutBench), in real time: about a
# minute. Writes a results table (CPU per forwarded packet, hop latency
# p50 and p99) to the file given, by default bench/results/fanout.txt.
#
#   bash bench/fanout/run-fanout.sh [results-file]
#
# Builds the benchmark in build/plain (or BUILD_DIR) first. The figures are
# those of this machine under its current load: other work running at the
# same time shows in them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build/plain}"
OUT="${1:-$ROOT/bench/results/fanout.txt}"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target bench_FanoutBench >/dev/null

json="$(mktemp /tmp/fanout-XXXXXX.json)"
trap 'rm -f "$json"' EXIT
mkdir -p "$(dirname "$OUT")"
load="$(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/bench/bench_FanoutBench" --benchmark_out="$json" --benchmark_out_format=json >&2

commit="$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
node - "$json" "$commit" "$load" >"$OUT" <<'EOF'
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const [file, commit, load] = process.argv.slice(2);
const { benchmarks } = JSON.parse(fs.readFileSync(file, 'utf8'));
const lines = [
  'Fan-out through the frame objects: one publisher to N subscribers',
  `date ${new Date().toISOString()}, commit ${commit}, ${os.cpus().length} x ${os.cpus()[0].model}`,
  `load average before the run: ${load}`,
  '',
  'A hop: the publisher stream hands a packet to the frame constructor -> one subscriber',
  'stream receives it from its packetizer (video: a frame\'s last packet in -> its',
  'last packet out; audio: per packet). Stand-in streams at both ends; korvel and the',
  'media engine are the real ones. CPU: process CPU time of every thread / RTP packets',
  'forwarded to all subscribers. first p50: the subscriber that the frame source serves',
  'first (no wait behind the others). Each row is one 10 s real-time run.',
  '',
];
const head = ['media', 'subscribers', 'forwarded', 'missing', 'cpu us/packet', 'cpu cores', 'p50 ms', 'p99 ms', 'first p50 ms'];
const rows = benchmarks.filter((b) => !b.error_occurred).map((b) => {
  const [name, subscribers] = b.name.split('/');
  return [name.replace('Fanout', '').toLowerCase(), subscribers, String(b.forwarded), String(b.missing),
    b.cpu_us_per_packet.toFixed(2), b.cpu_cores.toFixed(2), b.p50_ms.toFixed(3), b.p99_ms.toFixed(3), b.first_p50_ms.toFixed(3)];
});
const width = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
for (const row of [head, ...rows]) lines.push(row.map((c, i) => c.padStart(width[i])).join('  '));
lines.push('');
// The cost of one more subscriber's packet, free of what every run pays
// whatever the count (the publisher's side, the threads' idle work).
for (const media of ['video', 'audio']) {
  const [small, large] = ['50', '100'].map((n) => benchmarks.find((b) => !b.error_occurred &&
    b.name.startsWith(`${media[0].toUpperCase()}${media.slice(1)}Fanout/${n}/`)));
  if (!small || !large || large.forwarded <= small.forwarded) continue;
  const cpu = (b) => b.cpu_us_per_packet * b.forwarded;
  const marginal = (cpu(large) - cpu(small)) / (large.forwarded - small.forwarded);
  lines.push(`${media}: ${marginal.toFixed(2)} us CPU per packet of each further subscriber (from 50 to 100)`);
}
for (const b of benchmarks.filter((b) => b.error_occurred)) lines.push(`${b.name}: ${b.error_message}`);
process.stdout.write(`${lines.join('\n')}\n`);
EOF
cat "$OUT"
