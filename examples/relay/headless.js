// Runs the relay with two headless Chromium instances: A publishes its fake
// camera and microphone, B subscribes, first with its own offer and then
// with the add-on's offer. Prints what B decoded each time; with --json the
// last line is a JSON summary (with the connections' event logs) for tests.
// With --frames the media goes through the frame add-ons, and the driver
// also prints the key-frame requests that reached A. With --ranking three
// publishers send tones of different loudness and the driver prints the
// rank changes that the subscriber's page shows (ranking-headless.js).
//
// Run inside a loopback-only network namespace, under a time limit:
//   timeout -k 5 150 unshare -n sh -c 'ip link set lo up; node examples/relay/headless.js'
'use strict';
const { STEP_MS, evaluate, openPage } = require('./browsers');
const relayServer = require('./server');

const WANT_FRAMES = 60;
const WANT_AUDIO_PACKETS = 100;

const json = process.argv.includes('--json');
const road = process.argv.includes('--frames') ? 'frames' : 'stream';
const MODES = road === 'frames' ? ['addon'] : ['browser', 'addon'];
const say = (text) => console.log(`demo: ${text}`);

// Polls B until it decoded enough, or the limit passes; returns the last figures.
async function waitForMedia(page) {
  const deadline = Date.now() + STEP_MS;
  let got = { video: null, audio: null };
  while (Date.now() < deadline) {
    got = await evaluate(page, 'received', () => window.received());
    const video = got.video || {};
    const audio = got.audio || {};
    if (video.framesDecoded >= WANT_FRAMES && audio.packetsReceived >= WANT_AUDIO_PACKETS) break;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  return got;
}

function describe(got) {
  const v = got.video || { framesDecoded: 0, frameWidth: 0, frameHeight: 0 };
  const a = got.audio || { packetsReceived: 0 };
  return `video ${v.framesDecoded} frames decoded at ${v.frameWidth}x${v.frameHeight}, audio ${a.packetsReceived} packets`;
}

async function main() {
  const relay = await relayServer.start({ quiet: true, road });
  const summary = { url: relay.url, road, publisher: null, subscriptions: [] };
  const browsers = [];
  try {
    say(`relay at ${relay.url}`);
    const a = await openPage(relay.url);
    browsers.push(a.browser);
    const b = await openPage(relay.url);
    browsers.push(b.browser);

    summary.publisher = await evaluate(a.page, 'publish', () => window.publish());
    say(`A published ${summary.publisher.id} at width ${summary.publisher.width}`);

    // The frame packetizers send the payload types of their codec tables,
    // which only the add-on's own offer names: on the frame road B answers.
    for (const mode of MODES) {
      const sub = await evaluate(b.page, `subscribe ${mode}`, (m) => window.subscribe(m), mode);
      const entry = { mode, id: sub.id, error: sub.error || '', received: null };
      if (sub.error) {
        say(`B subscribing with the ${mode === 'addon' ? "add-on's" : 'browser\'s'} offer failed: ${sub.error}`);
      } else {
        const pliBefore = await evaluate(a.page, 'pli', () => window.publisherPli());
        entry.received = await waitForMedia(b.page);
        entry.pliToPublisher = (await evaluate(a.page, 'pli', () => window.publisherPli())) - pliBefore;
        const stats = await new Promise((resolve) => relay.sessions.get(sub.id).stream.getStats(resolve));
        entry.subscriberStats = JSON.parse(stats);
        say(`B (${mode === 'addon' ? "add-on's offer" : 'own offer'}) decoded: ${describe(entry.received)}; ` +
          `${entry.pliToPublisher} key-frame requests reached A`);
      }
      summary.subscriptions.push(entry);
    }
    const pubStats = await new Promise((resolve) => relay.sessions.get(summary.publisher.id).stream.getStats(resolve));
    summary.publisherStats = JSON.parse(pubStats);
  } catch (err) {
    summary.error = String(err.stack || err);
    say(`error: ${summary.error}`);
  } finally {
    for (const browser of browsers) await browser.close().catch(() => {});
    await relay.close();
  }
  summary.videoInfo = relay.videoInfo;
  summary.sessions = [...relay.sessions.values()].map((s) => ({ id: s.id, role: s.role, log: s.log }));
  // Success only when B decoded enough both times.
  const decoded = (entry) => entry.received && entry.received.video && entry.received.audio &&
    entry.received.video.framesDecoded >= WANT_FRAMES && entry.received.audio.packetsReceived >= WANT_AUDIO_PACKETS;
  if (summary.error || summary.subscriptions.length !== MODES.length || !summary.subscriptions.every(decoded)) {
    say(`B did not decode ${WANT_FRAMES} video frames and ${WANT_AUDIO_PACKETS} audio packets each time`);
    process.exitCode = 1;
  }
  if (json) console.log(JSON.stringify(summary));
}

if (process.argv.includes('--ranking')) {
  require('./ranking-headless').main({ say, json });
} else {
  main();
}
