// Drives headless Chromium (Debian's package, through playwright-core) for
// the SDP tests: the page makes real offers of a few kinds and takes answers.
// Run inside a loopback-only network namespace (see SdpBrowser.cmake).
'use strict';
const http = require('http');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const FLAGS = [
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const SCENARIOS = ['av-bundle', 'video-first', 'datachannel', 'simulcast'];
const PAGE_STEP_MS = 20000;

// page.evaluate has no timeout of its own: every in-page step gets one.
function evaluate(page, what, fn, arg) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result after ${PAGE_STEP_MS} ms`)), PAGE_STEP_MS);
  });
  return Promise.race([page.evaluate(fn, arg), timeout]).finally(() => clearTimeout(timer));
}

// Runs fn(page) on a page served from 127.0.0.1 (a secure context, so
// getUserMedia works), with extra Chromium flags if given.
async function withPage(fn, extraFlags = []) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>sdp</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = await chromium.launch({ executablePath, headless: true, args: FLAGS.concat(extraFlags), timeout: 30000 });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(PAGE_STEP_MS);
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    return await fn(page);
  } finally {
    await browser.close();
    server.close();
  }
}

// In the page: a new peer connection (window.pc) offering the scenario's
// media; resolves with the offer once gathering is complete (or after 5 s).
async function makeOffer(page, scenario) {
  return evaluate(page, `offer ${scenario}`, async (name) => {
    const pc = new RTCPeerConnection();
    window.pc = pc;
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 640, height: 480 } });
    const [audio] = stream.getAudioTracks();
    const [video] = stream.getVideoTracks();
    if (name === 'video-first') {
      pc.addTrack(video, stream);
      pc.addTrack(audio, stream);
    } else if (name === 'simulcast') {
      pc.addTrack(audio, stream);
      pc.addTransceiver(video, {
        streams: [stream],
        sendEncodings: [{ rid: 'h' }, { rid: 'm', scaleResolutionDownBy: 2 }, { rid: 'l', scaleResolutionDownBy: 4 }],
      });
    } else {
      pc.addTrack(audio, stream);
      pc.addTrack(video, stream);
      if (name === 'datachannel') pc.createDataChannel('chat');
    }
    const gathered = new Promise((resolve) => {
      pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve());
      setTimeout(resolve, 5000);
    });
    await pc.setLocalDescription(await pc.createOffer());
    await gathered;
    return pc.localDescription.sdp;
  }, scenario);
}

// In the page: applies an answer to window.pc; resolves with '' or the error.
async function applyAnswer(page, sdp) {
  return evaluate(page, 'answer', async (text) => {
    try {
      await window.pc.setRemoteDescription({ type: 'answer', sdp: text });
      return '';
    } catch (e) {
      return String(e);
    }
  }, sdp);
}

// In the page: takes an offer on a new peer connection, receive-only, and
// resolves with { error, answer }.
async function answerOffer(page, sdp) {
  return evaluate(page, 'offer', async (text) => {
    try {
      const pc = new RTCPeerConnection();
      await pc.setRemoteDescription({ type: 'offer', sdp: text });
      for (const t of pc.getTransceivers()) t.direction = 'recvonly';
      await pc.setLocalDescription(await pc.createAnswer());
      return { error: '', answer: pc.localDescription.sdp };
    } catch (e) {
      return { error: String(e), answer: '' };
    }
  }, sdp);
}

module.exports = { SCENARIOS, evaluate, withPage, makeOffer, applyAnswer, answerOffer };
