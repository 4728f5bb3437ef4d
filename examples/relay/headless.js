// Runs the relay with headless Chromium pages: A publishes its fake camera
// and microphone, B subscribes, first with its own offer and then with the
// add-on's offer. Prints what B decoded each time; with --json the last line
// is a JSON summary (with the connections' event logs) for tests.
// With --frames the media goes through the frame add-ons, and the driver
// also prints the key-frame requests that reached A; then C subscribes with
// its own offer beside B, both on A's one pair of frame constructors, and
// the driver prints what each decoded and whether a key-frame request of
// each reached A. With --ranking three
// publishers send tones of different loudness and the driver prints the
// rank changes that the subscriber's page shows (ranking-headless.js).
//
// Run inside a loopback-only network namespace, under a time limit:
//   timeout -k 5 150 unshare -n sh -c 'ip link set lo up; node examples/relay/headless.js'
'use strict';
const { STEP_MS, evaluate, keyFrameRequestThroughGap, openPage } = require('./browsers');
const relayServer = require('./server');

const WANT_FRAMES = 60;
const WANT_AUDIO_PACKETS = 100;

const json = process.argv.includes('--json');
const road = process.argv.includes('--frames') ? 'frames' : 'stream';
const MODES = ['browser', 'addon'];
const say = (text) => console.log(`demo: ${text}`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const NOTHING = {
  video: { framesDecoded: 0, frameWidth: 0, frameHeight: 0, packetsReceived: 0, pliCount: 0 },
  audio: { packetsReceived: 0 },
};

async function received(page) {
  const got = await evaluate(page, 'received', () => window.received());
  return { video: got.video || NOTHING.video, audio: got.audio || NOTHING.audio };
}

// What a subscriber received since `from` (frame size as it is now).
function since(got, from) {
  return {
    video: { ...got.video, framesDecoded: got.video.framesDecoded - from.video.framesDecoded,
      packetsReceived: got.video.packetsReceived - from.video.packetsReceived },
    audio: { packetsReceived: got.audio.packetsReceived - from.audio.packetsReceived },
  };
}

const enough = (got) => got.video.framesDecoded >= WANT_FRAMES && got.audio.packetsReceived >= WANT_AUDIO_PACKETS;

// Polls the subscribers' pages until each received enough since its figures
// in `from` (NOTHING: from the start), or the limit passes; returns what
// each received since then.
async function waitForMedia(pages, from = pages.map(() => NOTHING)) {
  const deadline = Date.now() + STEP_MS;
  let got = [];
  do {
    if (got.length) await sleep(500);
    got = [];
    for (const [i, page] of pages.entries()) got.push(since(await received(page), from[i]));
  } while (!got.every(enough) && Date.now() < deadline);
  return got;
}

// Two subscribers on one publisher's constructors: B stays subscribed (with
// the add-on's offer), C subscribes with its own offer; each has its own
// packetizers. Both must decode, and a key-frame request from each must
// reach A.
async function shareConstructors(relay, a, b, c, bId) {
  const sub = await evaluate(c.page, 'subscribe browser', (m) => window.subscribe(m), 'browser');
  if (sub.error) throw new Error(`C subscribing with its own offer failed: ${sub.error}`);
  const bFrom = await received(b.page);  // C's packetizers are on the constructors by now
  const subscribers = [{ name: 'B', page: b.page, id: bId, mode: 'addon' }, { name: 'C', page: c.page, id: sub.id, mode: 'browser' }];
  const got = await waitForMedia([b.page, c.page], [bFrom, NOTHING]);
  const out = [];
  for (const [i, s] of subscribers.entries()) {
    const pli = await keyFrameRequestThroughGap(relay, a.page, s.page, s.id);
    out.push({ name: s.name, id: s.id, mode: s.mode, received: got[i], pliSent: pli.sent, pliToPublisher: pli.reached });
    say(`${s.name} beside ${s.name === 'B' ? 'C' : 'B'} decoded: ${describe(got[i])}; in a gap of its video it sent ` +
      `${pli.sent} key-frame requests, ${pli.reached} reached A`);
  }
  return out;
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
    const b = await openPage(relay.url, a.browser);

    summary.publisher = await evaluate(a.page, 'publish', () => window.publish());
    say(`A published ${summary.publisher.id} at width ${summary.publisher.width}`);

    for (const mode of MODES) {
      const sub = await evaluate(b.page, `subscribe ${mode}`, (m) => window.subscribe(m), mode);
      const entry = { mode, id: sub.id, error: sub.error || '', received: null };
      if (sub.error) {
        say(`B subscribing with the ${mode === 'addon' ? "add-on's" : 'browser\'s'} offer failed: ${sub.error}`);
      } else {
        const pliBefore = await evaluate(a.page, 'pli', () => window.publisherPli());
        [entry.received] = await waitForMedia([b.page]);
        entry.pliToPublisher = (await evaluate(a.page, 'pli', () => window.publisherPli())) - pliBefore;
        const stats = await new Promise((resolve) => relay.sessions.get(sub.id).stream.getStats(resolve));
        entry.subscriberStats = JSON.parse(stats);
        say(`B (${mode === 'addon' ? "add-on's offer" : 'own offer'}) decoded: ${describe(entry.received)}; ` +
          `${entry.pliToPublisher} key-frame requests reached A`);
      }
      summary.subscriptions.push(entry);
    }
    const last = summary.subscriptions[summary.subscriptions.length - 1];
    if (road === 'frames' && !last.error) {
      const c = await openPage(relay.url, a.browser);
      summary.shared = await shareConstructors(relay, a, b, c, last.id);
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
  // Success only when every subscription decoded enough.
  const decoded = (entry) => entry.received && enough(entry.received);
  const shared = road !== 'frames' || (summary.shared && summary.shared.every(decoded));
  if (summary.error || summary.subscriptions.length !== MODES.length || !summary.subscriptions.every(decoded) || !shared) {
    say(`a subscriber did not decode ${WANT_FRAMES} video frames and ${WANT_AUDIO_PACKETS} audio packets`);
    process.exitCode = 1;
  }
  if (json) console.log(JSON.stringify(summary));
}

if (process.argv.includes('--ranking')) {
  require('./ranking-headless').main({ say, json });
} else {
  main();
}
