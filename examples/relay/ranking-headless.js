// The headless driver's ranking run (headless.js --ranking): three pages of
// one Chromium publish steady tones of different loudness, a fourth
// subscribes, and the relay ranks the publishers' audio onto the
// subscriber's audio. The driver prints each rank change the subscriber's
// page shows and checks the ranking after each step:
//
//   1. start: the loudest publisher is ranked first;
//   2. two gains change: the new loudest takes over;
//   3. the loudest leaves: the loudest of the others takes over;
//   4. the subscriber subscribes again: its new page shows the current
//      ranking, and it hears the ranked audio on the reused output.
//
// After each step it also prints the figures that the subscriber's page
// shows (frames, resolution, packets, loss, the loudest).
//
// With --json the last line is a JSON summary for tests.
'use strict';
const { STEP_MS, evaluate, openPage } = require('./browsers');
const relayServer = require('./server');

const GAINS = [0.05, 0.6, 0.2];  // tone amplitude of each publisher
const STEPS = [
  { what: 'start', loudest: 1 },
  { what: 'gains change', gains: [0.9, 0.02, 0.2], loudest: 0 },
  { what: 'the loudest leaves', leaves: 0, loudest: 2 },
  { what: 'subscribes again', resubscribe: true, loudest: 2 },
];
const SETTLE_MS = 1500;  // a ranking counts once no change came for this long
const WANT_AUDIO_PACKETS = 50;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The rank-change text of one output carrying publisher `id`.
function rankText(id) {
  return JSON.stringify([[id, id]]);
}

// Waits until the page's latest rank text is `want` and no change followed
// for SETTLE_MS; returns the texts that arrived meanwhile and the last one.
async function settle(page, seen, say, want) {
  const deadline = Date.now() + STEP_MS;
  let stableSince = Date.now();
  const arrived = [];
  while (Date.now() < deadline) {
    const ranks = await evaluate(page, 'ranks', () => window.ranks());
    const fresh = ranks.slice(seen.count);
    seen.count = ranks.length;
    for (const text of fresh) say(`the subscriber's page shows rank change ${text}`);
    arrived.push(...fresh);
    if (fresh.length) stableSince = Date.now();
    const last = ranks[ranks.length - 1];
    if (last === want && Date.now() - stableSince >= SETTLE_MS) return { arrived, last };
    await sleep(250);
  }
  const ranks = await evaluate(page, 'ranks', () => window.ranks());
  return { arrived, last: ranks[ranks.length - 1] || null };
}

// The figures that the page shows, by their data-figure names ('' for one
// hidden), once they count WANT_AUDIO_PACKETS audio packets (the page
// refreshes them once a second) or the limit passed.
async function shownFigures(page) {
  const deadline = Date.now() + STEP_MS;
  let shown = null;
  do {
    if (shown) await sleep(250);
    shown = await evaluate(page, 'figures', () => Object.fromEntries([...document.querySelectorAll('[data-figure]')]
      .map((e) => [e.dataset.figure, e.closest('[hidden]') ? '' : e.textContent])));
  } while (!(Number(shown.audioPackets.replace(/,/g, '')) >= WANT_AUDIO_PACKETS) && Date.now() < deadline);
  return shown;
}

// The subscriber's audio packets, once WANT_AUDIO_PACKETS arrived or the limit passed.
async function audioReceived(page) {
  const deadline = Date.now() + STEP_MS;
  let packets = 0;
  while (Date.now() < deadline) {
    const got = await evaluate(page, 'received', () => window.received());
    packets = got.audio ? got.audio.packetsReceived : 0;
    if (packets >= WANT_AUDIO_PACKETS) break;
    await sleep(250);
  }
  return packets;
}

async function main({ say, json }) {
  const relay = await relayServer.start({ quiet: true, road: 'frames', ranking: true });
  const summary = { url: relay.url, road: 'frames+ranking', publishers: [], steps: [] };
  let browser = null;
  try {
    say(`relay at ${relay.url}`);
    const pages = [];
    for (let i = 0; i <= GAINS.length; ++i) {
      const opened = await openPage(relay.url, browser);
      browser = opened.browser;
      pages.push(opened.page);
    }
    for (const [i, gain] of GAINS.entries()) {
      const pub = await evaluate(pages[i], 'publish', (tone) => window.publish({ tone }), gain);
      summary.publishers.push({ id: pub.id, gain });
      say(`publisher ${i + 1} published ${pub.id} with a tone at gain ${gain}`);
    }
    const subscriberPage = pages[GAINS.length];
    const subscribe = async () => {
      const sub = await evaluate(subscriberPage, 'subscribe', () => window.subscribe('addon'));
      if (sub.error) throw new Error(`subscribing failed: ${sub.error}`);
      say(`subscribed ${sub.id}`);
    };
    await subscribe();

    const seen = { count: 0 };
    for (const step of STEPS) {
      if (step.gains) {
        for (const [i, gain] of step.gains.entries()) {
          await evaluate(pages[i], 'setGain', (g) => window.setGain(g), gain);
          summary.publishers[i].gain = gain;
        }
        say(`gains now ${step.gains.join(', ')}`);
      }
      if (step.leaves !== undefined) {
        const { id } = summary.publishers[step.leaves];
        await fetch(new URL('close', relay.url), { method: 'POST', body: JSON.stringify({ id }) });
        say(`${id} left`);
      }
      if (step.resubscribe) {
        await subscribe();
        seen.count = 0;  // a new subscription's page starts a new list
      }
      const want = rankText(summary.publishers[step.loudest].id);
      const { arrived, last } = await settle(subscriberPage, seen, say, want);
      const audioPackets = await audioReceived(subscriberPage);
      const shown = await shownFigures(subscriberPage);
      summary.steps.push({ what: step.what, want, arrived, last, audioPackets, shown });
      say(`after "${step.what}": ${last === want ? 'ranked as expected' : `expected ${want}, last ${last}`}; ` +
        `the subscriber received ${audioPackets} audio packets through the ranking`);
      say(`  its page shows: video ${shown.videoFrames} frames decoded at ${shown.videoSize}, ` +
        `${shown.videoPackets} packets, ${shown.videoLost} lost; audio ${shown.audioPackets} packets, ` +
        `${shown.audioLost} lost; loudest now ${shown.loudest || '(not shown)'}`);
    }
  } catch (err) {
    summary.error = String(err.stack || err);
    say(`error: ${summary.error}`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    await relay.close();
  }
  summary.rankChanges = relay.rankChanges;
  const ranked = summary.steps.length === STEPS.length &&
    summary.steps.every((s) => s.last === s.want && s.audioPackets >= WANT_AUDIO_PACKETS);
  if (summary.error || !ranked) {
    say('the ranking did not follow the loudest publisher at every step');
    process.exitCode = 1;
  }
  if (json) console.log(JSON.stringify(summary));
}

module.exports = { main };
