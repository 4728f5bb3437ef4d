// Soak benchmark, the child process (run by run-soak.js inside a
// loopback-only network namespace, with the ASan build's add-ons when asked):
// `pairs` connection pairs back to back on 127.0.0.1 in this one process,
// each carrying the clip of the whole-road benchmark (VP8 and Opus):
//
//   kit sources -> VideoFramePacketizer, AudioFramePacketizer -> sender stream -> ICE/DTLS/SRTP ->
//   receiver stream -> VideoFrameConstructor, AudioFrameConstructor -> kit frame counter
//
// Every `sample` seconds it appends { t, rssMb, fds, threads, frames } to the
// samples file (JSON lines; follow it with tail -f). After `minutes` it stops
// the media, closes everything in the documented order (streams, then frame
// objects, then connections and pools), collects the script objects, and
// prints one JSON line: the samples and what was sent and delivered. It then
// exits normally, so that LeakSanitizer checks the process in an ASan run.
//
// Usage: node --expose-gc soak.js [--pairs 50] [--minutes 10] [--sample 10] [--samples file]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { loadClip, ClipPlayer } = require('../road/clip');
const { load, loadKit, startPools, connectionWithStream, ROOT } = require('../road/media');
const { connectBackToBack } = require('../../agent/addons/test/node/fixtures/backtoback');
const { processSample } = require('../road/procstat');

const options = { pairs: 50, minutes: 10, sample: 10, samples: path.join(ROOT, 'bench/results/soak-samples.jsonl') };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  if (!(key in options)) throw new Error(`unknown option ${process.argv[i]}`);
  const value = process.argv[i + 1];
  if (value === undefined) throw new Error(`${process.argv[i]} needs a value`);
  options[key] = key === 'samples' ? value : Number(value);
  if (key !== 'samples' && !(options[key] > 0)) throw new Error(`${process.argv[i]} needs a positive number`);
}

const tandrel = load('tandrel');
const glavin = load('glavin');
const kit = loadKit();
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One pair: the sender offers, the receiver's stream is told the
// packetizers' SSRCs before it takes the offer.
async function openPair(pools, n, sources) {
  const sender = connectionWithStream(tandrel, pools, `send-${n}`, { publisher: false });
  const receiver = connectionWithStream(tandrel, pools, `recv-${n}`, { publisher: true });
  sender.video = new glavin.VideoFramePacketizer(false, false);
  sender.audio = new glavin.AudioFramePacketizer();
  sources.video.addDestination('video', sender.video);
  sources.audio.addDestination('audio', sender.audio);
  sender.audio.bindTransport(sender.stream);
  sender.video.bindTransport(sender.stream);  // bound last: it takes the stream's RTCP
  sender.connection.setAudioSsrc(sender.label, sender.audio.ssrc());
  sender.connection.setVideoSsrcList(sender.label, [sender.video.ssrc()]);

  receiver.video = new glavin.VideoFrameConstructor(() => {});
  receiver.audio = new glavin.AudioFrameConstructor();
  receiver.counter = new kit.TestFrameCounter();
  receiver.stream.setVideoReceiver(receiver.video);
  receiver.video.bindTransport(receiver.stream);
  receiver.stream.setAudioReceiver(receiver.audio);
  receiver.audio.bindTransport(receiver.stream);
  receiver.video.addDestination(receiver.counter);
  receiver.audio.addDestination(receiver.counter);

  const ready = await connectBackToBack({ offerer: sender.connection, offererStreamId: sender.id,
    answerer: receiver.connection, answererStreamId: receiver.id, media: { video: true, audio: true },
    beforeOffer: () => {
      receiver.connection.setAudioSsrc(receiver.label, sender.audio.ssrc());
      receiver.connection.setVideoSsrcList(receiver.label, [sender.video.ssrc()]);
    } });
  if (!ready) throw new Error(`pair ${n} did not connect`);
  return { sender, receiver };
}

function delivered(pairs) {
  const total = { video: 0, audio: 0, keyFrames: 0 };
  for (const { receiver } of pairs) {
    const counts = receiver.counter.counts();
    total.video += counts.video.frames;
    total.audio += counts.audio.frames;
    total.keyFrames += counts.video.keyFrames;
  }
  return total;
}

// Streams first, then the frame objects bound to them, then the connections.
function closePair({ sender, receiver }, sources) {
  sources.video.removeDestination('video', sender.video);
  sources.audio.removeDestination('audio', sender.audio);
  receiver.video.removeDestination(receiver.counter);
  receiver.audio.removeDestination(receiver.counter);
  sender.stream.close();
  receiver.stream.close();
  for (const obj of [sender.video, sender.audio, receiver.video, receiver.audio, receiver.counter,
    sender.connection, receiver.connection]) obj.close();
}

// Runs the soak and closes everything; resolves with what it measured.
async function soak() {
  const clip = loadClip();
  const pools = startPools(tandrel, Number(process.env.SOAK_WORKERS || 2), Number(process.env.SOAK_IO_WORKERS || 1));
  const sources = { video: new kit.TestFrameSource(), audio: new kit.TestFrameSource() };
  const result = { pairs: options.pairs, minutes: options.minutes, start: processSample('self') };
  const pairs = [];
  for (let n = 0; n < options.pairs; ++n) pairs.push(await openPair(pools, n, sources));
  result.connected = processSample('self');

  fs.mkdirSync(path.dirname(options.samples), { recursive: true });
  fs.writeFileSync(options.samples, '');
  const player = new ClipPlayer(clip, sources);
  player.start();
  const t0 = Date.now();
  const samples = [];
  for (let t = options.sample; t <= options.minutes * 60; t += options.sample) {
    await delay(t0 + t * 1000 - Date.now());
    const sample = { t, ...processSample('self'), frames: delivered(pairs) };
    samples.push(sample);
    fs.appendFileSync(options.samples, `${JSON.stringify(sample)}\n`);
  }
  player.stop();
  await delay(1000);
  result.samples = samples;
  result.sent = { ...player.sent };
  result.delivered = delivered(pairs);
  result.beforeClose = processSample('self');

  for (const pair of pairs) closePair(pair, sources);
  sources.video.close();
  sources.audio.close();
  await delay(200);
  pools.threadPool.close();
  pools.ioThreadPool.close();
  return result;
}

async function main() {
  const result = await soak();
  // Collected script objects free their wrappers, so a leak check at exit
  // finds only memory that nothing frees: the soak's objects are out of
  // scope here.
  for (let i = 0; i < 5; ++i) {
    global.gc();
    await delay(50);
  }
  result.afterClose = processSample('self');
  console.log(JSON.stringify(result));
}

main().catch((error) => {
  console.log(JSON.stringify({ error: String(error && error.stack) }));
  process.exitCode = 1;
});
