// Whole-road benchmark: what a relay of this system costs per forwarded
// packet and per subscriber, against the floor of a bare forwarder measured
// in the same invocation. Run inside a loopback-only network namespace (by
// run-road.sh).
//
// System, for each subscriber count N:
//   peers.js: feeder (clip -> kit sources -> packetizers -> connection) ---ICE/DTLS/SRTP on 127.0.0.1--->
//   relay.js: publisher connection -> constructors -> N packetizers -> N subscriber connections --->
//   peers.js: N receiver connections, each counting what its stream receives
// Bare, for the same N: bench_BareForwarder peers (feeder of the same RTP
// packets at the same times, N receivers) and bench_BareForwarder forward.
//
// Figures per N, over a window of real-time media:
//   CPU per packet  CPU time of the relaying process (every thread, procstat.js) / packets
//                   forwarded to the subscribers (numbered by the subscriber packetizers, as the
//                   receivers see their RTP sequence numbers); the same for the bare forwarder
//   RSS/subscriber  (RSS with N subscribers - RSS with the publisher alone) / N
//   loss            packets forwarded - packets received by the receivers
//
// Usage: node road.js [--counts 10,50,100,200] [--window 20] [--warmup 10] [--profile N] [--out file]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { child, linkSignals } = require('./ipc');
const { loadClip } = require('./clip');
const { ROOT } = require('./media');
const { bareClip, measureBare, bothBare } = require('./bare');
const { profile } = require('./profile');
const { cpuReading, cpuSeconds, statusValue, rssMb, loadAverage } = require('./procstat');

const options = parseArgs(process.argv.slice(2));
const RESULTS = path.join(ROOT, 'bench/results');
const WORKERS = Number(process.env.ROAD_WORKERS || 2);
const IO_WORKERS = Number(process.env.ROAD_IO_WORKERS || 1);
// The receivers' process (peers.js reads the same variables).
const PEERS_WORKERS = Number(process.env.PEERS_WORKERS || 4);
const PEERS_IO_WORKERS = Number(process.env.PEERS_IO_WORKERS || 1);
const BATCH = 20;  // subscribers connected at a time
// Seconds to keep the relay running after the measurement, for tools that
// attach to it (its pid is logged).
const HOLD = Number(process.env.ROAD_HOLD || 0);
// Warnings only, as a media server runs; ROAD_LOG4CXX names another configuration.
const LOGGING = process.env.ROAD_LOG4CXX || path.join(__dirname, 'log4cxx.properties');

function parseArgs(args) {
  const o = { counts: [10, 50, 100, 200], window: 20, warmup: 10, profile: [], out: null };
  for (let i = 0; i < args.length; i += 2) {
    const [key, value] = [args[i].replace(/^--/, ''), args[i + 1]];
    if (value === undefined) throw new Error(`${args[i]} needs a value`);
    const positive = (text) => {
      const n = Number(text);
      if (!(n > 0)) throw new Error(`${args[i]} needs positive numbers, not "${text}"`);
      return n;
    };
    if (key === 'counts' || key === 'profile') o[key] = value.split(',').map(positive);
    else if (key === 'window' || key === 'warmup') o[key] = positive(value);
    else if (key === 'out') o.out = value;
    else throw new Error(`unknown option ${args[i]}`);
  }
  return o;
}

const sleep = (s) => new Promise((resolve) => setTimeout(resolve, s * 1000));
const log = (text) => process.stderr.write(`road: ${text}\n`);

const totalPackets = (c) => c.audio.numbered + c.video.numbered;
const totalReceived = (c) => c.audio.packets + c.video.packets;
const totalBytes = (c) => c.audio.bytes + c.video.bytes;

async function measureSystem(n) {
  const env = { ROAD_WORKERS: String(WORKERS), ROAD_IO_WORKERS: String(IO_WORKERS), PEERS_WORKERS: String(PEERS_WORKERS),
    PEERS_IO_WORKERS: String(PEERS_IO_WORKERS), LOG4CXX_CONFIGURATION: LOGGING };
  const relay = child(path.join(__dirname, 'relay.js'), { env });
  const peers = child(path.join(__dirname, 'peers.js'), { env });
  linkSignals(relay, peers);
  try {
    const ssrcs = await peers.call('prepareFeeder');
    await relay.call('publisher', ssrcs);
    await peers.call('startFeeder');
    const published = await Promise.all([relay.call('waitReady', { ids: ['pub'], ms: 20000 }),
      peers.call('waitReady', { ids: ['pub'], ms: 20000 })]);
    if (published.some((r) => r.ready !== 1)) throw new Error('the publisher did not connect');
    await peers.call('play');
    await sleep(options.warmup);
    // The publisher alone: its memory and CPU are the base.
    const baseCpu = cpuReading(relay.proc.pid);
    await sleep(5);
    const baseCores = cpuSeconds(baseCpu, cpuReading(relay.proc.pid)) / 5;
    const baseRss = rssMb(relay.proc.pid);

    const connectStart = Date.now();
    const ids = Array.from({ length: n }, (_, i) => `sub-${i}`);
    for (let i = 0; i < n; i += BATCH) {
      const batch = ids.slice(i, i + BATCH);
      const prepared = await relay.call('prepareSubscribers', batch);
      await peers.call('receivers', prepared);
      await relay.call('startSubscribers', batch);
      const ready = await Promise.all([relay.call('waitReady', { ids: batch, ms: 30000 }),
        peers.call('waitReady', { ids: batch, ms: 30000 })]);
      if (ready.some((r) => r.ready !== batch.length)) throw new Error(`subscribers did not connect: ${JSON.stringify(ready)}`);
    }
    const connectSeconds = (Date.now() - connectStart) / 1000;
    // Every receiver gets video (the packetizers wait for a key frame), then the warm-up.
    for (let waited = 0; (await peers.call('counts')).leastVideoPackets === 0; waited += 0.5) {
      if (waited > 30) throw new Error('a receiver got no video');
      await sleep(0.5);
    }
    await sleep(options.warmup);

    const load = loadAverage();
    const before = { cpu: cpuReading(relay.proc.pid), counts: await peers.call('counts'), at: process.hrtime.bigint() };
    await sleep(options.window);
    const after = { cpu: cpuReading(relay.proc.pid), counts: await peers.call('counts'), at: process.hrtime.bigint() };
    const rss = rssMb(relay.proc.pid);
    const perf = options.profile.includes(n) ? await profile({ pid: relay.proc.pid, seconds: options.window, n,
      results: RESULTS, forwarded: async () => totalPackets(await peers.call('counts')), log }) : null;
    if (HOLD) {
      log(`N=${n}: relay pid ${relay.proc.pid}, held for ${HOLD} s`);
      await sleep(HOLD);
    }

    const seconds = Number(after.at - before.at) / 1e9;
    const forwarded = totalPackets(after.counts) - totalPackets(before.counts);
    const received = totalReceived(after.counts) - totalReceived(before.counts);
    const cpu = cpuSeconds(before.cpu, after.cpu);
    await peers.call('stop');
    await sleep(0.5);
    const end = await peers.call('counts');
    return {
      n, load, seconds, forwarded, received, loss: forwarded - received, packetsPerSecond: forwarded / seconds,
      cpuUsPerPacket: (cpu * 1e6) / forwarded, cores: cpu / seconds, baseCores, baseRss, rss,
      rssPerSubscriber: (rss - baseRss) / n, bytesPerPacket: (totalBytes(after.counts) - totalBytes(before.counts)) / received,
      runLoss: totalPackets(end) - totalReceived(end), otherSsrc: end.audio.otherSsrc + end.video.otherSsrc,
      connectSeconds, threads: statusValue(relay.proc.pid, 'Threads'), perf,
    };
  } finally {
    relay.kill();
    peers.kill();
  }
}

function table(rows, clip, bare) {
  const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : '-');
  const head = ['N', 'packets/s', 'cpu us/pkt system', 'cpu us/pkt bare', 'ratio', 'relay cores', 'RSS MB',
    'RSS MB/sub', 'loss system', 'loss bare', 'B/pkt sys', 'B/pkt bare'];
  const body = rows.map(({ system: s, bare: b }) => [String(s.n), f(s.packetsPerSecond, 0), f(s.cpuUsPerPacket),
    f(b.cpuUsPerPacket), f(s.cpuUsPerPacket / b.cpuUsPerPacket), f(s.cores), f(s.rss, 1), f(s.rssPerSubscriber, 3),
    `${s.loss} (run ${s.runLoss})`, `${b.runLoss}${b.failed ? ` (${b.failed} failed)` : ''}`, f(s.bytesPerPacket, 0),
    f(b.bytesPerPacket, 0)]);
  const width = head.map((h, i) => Math.max(h.length, ...body.map((r) => r[i].length)));
  const cpus = os.cpus();
  const lines = [
    'Whole road: one publisher relayed to N subscribers over ICE/DTLS/SRTP on 127.0.0.1, against a bare forwarder',
    `date ${new Date().toISOString()}, commit ${commit()}, ${cpus.length} x ${cpus[0].model}`,
    `relay: ThreadPool(${WORKERS}), IOThreadPool(${IO_WORKERS}), logging ${LOGGING.startsWith(ROOT) ? path.relative(ROOT, LOGGING) : LOGGING}; ` +
      `window ${options.window} s, warm-up ${options.warmup} s`,
    `receivers: ThreadPool(${PEERS_WORKERS}), IOThreadPool(${PEERS_IO_WORKERS}) (the bare forwarder's receivers: one thread)`,
    `clip: VP8 ${clip.width}x${clip.height} ${clip.fps} fps ${clip.seconds} s loop, Opus 20 ms; bare clip ${bare.packets} RTP packets a loop`,
    '',
    'cpu us/pkt: CPU time of the process (every thread) / RTP packets forwarded to the subscribers.',
    'bare: one run right before and one right after the system, CPU over both windows.',
    'ratio: system / bare of the same N. RSS MB/sub: (RSS with N - RSS with the publisher alone) / N.',
    'loss system: forwarded - received in the window (run: over the whole run, connecting included);',
    'loss bare: over its whole run; failed: packets that did not unprotect or send, at either end.',
    '',
    ...[head, ...body].map((row) => row.map((c, i) => c.padStart(width[i])).join('  ')),
    '',
  ];
  for (const { system: s, bare: b } of rows) {
    lines.push(`N=${s.n}: load average ${s.load} (bare before / after ${b.load}); bare runs ` +
      `${b.runs.map((x) => f(x)).join(' / ')} us/pkt; publisher alone ${f(s.baseCores, 3)} cores, ` +
      `${f(s.baseRss, 1)} MB; relay threads ${s.threads}; connecting took ${f(s.connectSeconds, 1)} s` +
      `${s.otherSsrc ? `; ${s.otherSsrc} packets of unexpected SSRCs` : ''}`);
  }
  for (const { system: s } of rows.filter((r) => r.system.perf)) {
    const { data, counts, recordForwarded, statForwarded: forwarded } = s.perf;
    lines.push('', `N=${s.n} profile: ${data ? `perf data ${path.relative(ROOT, data)} over ${recordForwarded} ` +
      'packets forwarded; ' : ''}events over ${forwarded} packets forwarded (${f(forwarded / s.n, 0)} published):`,
    '  event  count  per forwarded packet  per published packet');
    for (const [event, count] of Object.entries(counts)) {
      lines.push(`  ${event}  ${count}  ${f(count / forwarded, 3)}  ${f((count * s.n) / forwarded, 2)}`);
    }
  }
  return `${lines.join('\n')}\n`;
}

function commit() {
  try {
    return execFileSync('git', ['-C', ROOT, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch (e) {
    return 'unknown';
  }
}

async function main() {
  fs.mkdirSync(RESULTS, { recursive: true });
  const clip = loadClip();
  const bare = bareClip(clip, path.join(RESULTS, 'road-bare.clip'));
  const bareOptions = { window: options.window, warmup: Math.min(options.warmup, 5) };
  const rows = [];
  for (const n of options.counts) {
    // The bare forwarder right before and right after the system, so that a
    // change of the machine's load shows in both.
    log(`N=${n}: bare (load ${loadAverage()})`);
    const bareBefore = await measureBare(n, bare.file, bareOptions);
    log(`N=${n}: bare ${bareBefore.cpuUsPerPacket.toFixed(2)} us/packet; system`);
    const system = await measureSystem(n);
    log(`N=${n}: system ${system.cpuUsPerPacket.toFixed(2)} us/packet, loss ${system.loss}; bare again`);
    const bareAfter = await measureBare(n, bare.file, bareOptions);
    log(`N=${n}: bare ${bareAfter.cpuUsPerPacket.toFixed(2)} us/packet`);
    rows.push({ system, bare: bothBare(bareBefore, bareAfter) });
  }
  const text = table(rows, clip, bare);
  const out = options.out || path.join(RESULTS, 'road.txt');
  fs.writeFileSync(out, text);
  fs.writeFileSync(out.replace(/\.txt$/, '') + '.json', JSON.stringify(rows, null, 2));
  process.stdout.write(text);
  process.exit(0);  // the add-ons loaded for the recording keep their threads
}

main().catch((error) => {
  log(error.stack);
  process.exit(1);
});
