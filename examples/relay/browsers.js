// Headless Chromium for the relay's drivers: the flags the relay needs, a
// page at the relay's address, page.evaluate with a time limit, and a
// key-frame request of a subscriber made by a gap in its video.
'use strict';
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const FLAGS = [
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',  // tones play without a click
];
// The limit of every single step (launch, page load, one evaluate).
const STEP_MS = 30000;

// page.evaluate has no limit of its own.
function evaluate(page, what, fn, arg) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result after ${STEP_MS} ms`)), STEP_MS);
  });
  return Promise.race([page.evaluate(fn, arg), limit]).finally(() => clearTimeout(timer));
}

// A page open at url in a new headless Chromium (the one on PATH), or in
// `shared` when one is given.
async function openPage(url, shared = null) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = shared || await chromium.launch({ executablePath, headless: true, args: FLAGS, timeout: STEP_MS });
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP_MS);
  await page.goto(url);
  return { browser, page };
}

// Chromium asks for a key frame after about 3 s without a decodable frame.
const GAP_MS = 8000;

// A gap in one subscriber's video on the relay's frame road (its video
// packetizer disabled): the browser asks for a key frame, which must reach
// the publisher through that subscriber's stream and packetizer and the
// constructor. Returns { sent, reached }: the requests that the subscriber
// sent and that the publisher received during the gap.
async function keyFrameRequestThroughGap(relay, publisherPage, subscriberPage, subscriberId) {
  const sent = async () => {
    const got = await evaluate(subscriberPage, 'received', () => window.received());
    return got.video ? got.video.pliCount : 0;
  };
  const reached = () => evaluate(publisherPage, 'pli', () => window.publisherPli());
  const sentBefore = await sent();
  const reachedBefore = await reached();
  const video = relay.sessions.get(subscriberId).video;
  video.enable(false);
  const deadline = Date.now() + GAP_MS;
  let out;
  do {
    await new Promise((resolve) => setTimeout(resolve, 500));
    out = { sent: (await sent()) - sentBefore, reached: (await reached()) - reachedBefore };
  } while ((out.sent < 1 || out.reached < 1) && Date.now() < deadline);
  video.enable(true);
  return out;
}

module.exports = { FLAGS, STEP_MS, evaluate, openPage, keyFrameRequestThroughGap };
