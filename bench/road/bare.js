// The bare forwarder's side of the whole-road benchmark: the clip of RTP
// packets it is fed, its processes (bench_BareForwarder forward and peers)
// and one measured run.
'use strict';
const path = require('node:path');
const { spawn } = require('node:child_process');
const { writeBareClip } = require('./clip');
const { BUILD_DIR, load, loadKit } = require('./media');
const { cpuReading, cpuSeconds, loadAverage } = require('./procstat');

const BARE = path.join(BUILD_DIR, 'bench', 'bench_BareForwarder');
const sleep = (s) => new Promise((resolve) => setTimeout(resolve, s * 1000));

// The RTP packets of one loop of the clip as the video packetizer makes
// them (recorded from a kit stream), for the bare forwarder's feeder.
function bareClip(clip, file) {
  const glavin = load('glavin');
  const kit = loadKit();
  const source = new kit.TestFrameSource();
  const stream = new kit.TestStream();
  const packetizer = new glavin.VideoFramePacketizer(false, false);
  source.addDestination('video', packetizer);
  packetizer.bindTransport(stream);
  const isRtcp = (p) => p[1] >= 194 && p[1] <= 223;
  const count = writeBareClip(file, clip, (frame) => {
    source.pushFrame(frame);
    return stream.takePackets().filter((p) => !isRtcp(p));
  });
  source.removeDestination('video', packetizer);
  stream.close();
  packetizer.close();
  source.close();
  return { file, packets: count };
}


// A bench_BareForwarder process: JSON lines from its stdout, commands to its stdin.
function bareProcess(args) {
  const proc = spawn(BARE, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  let partial = '';
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (chunk) => {
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    for (const line of parts) {
      const waiter = waiters.shift();
      if (waiter) waiter(JSON.parse(line));
      else lines.push(JSON.parse(line));
    }
  });
  const next = () => new Promise((resolve) => (lines.length ? resolve(lines.shift()) : waiters.push(resolve)));
  return {
    proc,
    next,
    command(text) {
      proc.stdin.write(`${text}\n`);
      return text === 'stats' ? next() : Promise.resolve();
    },
    kill() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    },
  };
}

// One run of `n` receivers: `warmup` seconds, then a window of `window`
// seconds; loss and failures over the whole run.
async function measureBare(n, clipFile, { window, warmup }) {
  const peers = bareProcess(['peers', String(n), clipFile]);
  let forwarder = null;
  try {
    const { ports } = await peers.next();
    forwarder = bareProcess(['forward', ...ports.map(String)]);
    const { port } = await forwarder.next();
    await peers.command(`feed ${port}`);
    await sleep(warmup);
    const load = loadAverage();
    const snapshot = async () => ({ cpu: cpuReading(forwarder.proc.pid), forwarder: await forwarder.command('stats'),
      peers: await peers.command('stats'), at: process.hrtime.bigint() });
    const before = await snapshot();
    await sleep(window);
    const after = await snapshot();
    const seconds = Number(after.at - before.at) / 1e9;
    const forwarded = after.forwarder.sent - before.forwarder.sent;
    const received = after.peers.received - before.peers.received;
    const cpu = cpuSeconds(before.cpu, after.cpu);
    await peers.command('stop');
    await sleep(0.5);
    const end = await snapshot();
    return {
      n, load, seconds, forwarded, received, runLoss: end.forwarder.sent - end.peers.received,
      cpuUsPerPacket: (cpu * 1e6) / forwarded,
      cores: cpu / seconds, failed: end.peers.failed + end.forwarder.unprotectFailed + end.forwarder.sendFailed,
      bytesPerPacket: (after.peers.bytes - before.peers.bytes) / received,
    };
  } finally {
    if (forwarder) forwarder.kill();
    peers.kill();
  }
}

// The two bare runs of one N as one: CPU over both windows, and each run's figure.
function bothBare(a, b) {
  return { n: a.n, load: `${a.load} / ${b.load}`, cpuUsPerPacket: (a.cpuUsPerPacket * a.forwarded +
    b.cpuUsPerPacket * b.forwarded) / (a.forwarded + b.forwarded), runs: [a.cpuUsPerPacket, b.cpuUsPerPacket],
  runLoss: a.runLoss + b.runLoss, failed: a.failed + b.failed, cores: (a.cores + b.cores) / 2,
  bytesPerPacket: (a.bytesPerPacket + b.bytesPerPacket) / 2 };
}

module.exports = { bareClip, measureBare, bothBare };
