// Real-browser check of the peer connection, with headless Chromium
// (Debian's package, through playwright-core). Mode "answer" (default):
// Chromium offers audio and video in one BUNDLE group; connection-tool
// applies the offer to a connection, whose answer Chromium must accept.
// Mode "offer": the connection makes its own bundled audio and video offer,
// Chromium answers it receive-only and must bundle both mids, and the
// connection applies the answer on its single transport. Mode "relay": as
// "offer", after a second peer connection of the page has published its
// camera and microphone to a publishing connection of the tool, which
// relays them to the offering one: Chromium must decode them. Either way
// both ends must connect (the connection reports CONN_READY, Chromium's
// peer connection "connected").
//   node connection.js <connection-tool> [answer|offer|relay]
// Run inside a loopback-only network namespace (see ConnBrowser.cmake).
'use strict';
const assert = require('assert');
const readline = require('readline');
const { spawn } = require('child_process');
const { evaluate, withPage, makeOffer, applyAnswer } = require('../../sdp/browser/chromium');

// Host candidates as addresses, not mDNS names: libnice resolves no names.
const EXTRA_FLAGS = ['--disable-features=WebRtcHideLocalIpsWithMdns'];
const [tool, mode = 'answer'] = process.argv.slice(2);

function startTool(args = []) {
  const proc = spawn(tool, args.concat(['--seconds', '60']), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let waiters = [];
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    lines.push(line);
    waiters = waiters.filter((w) => !(w.re.test(line) && (w.resolve(line), true)));
  });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const waitLine = (re, ms, what) => {
    if (lines.some((l) => re.test(l))) return Promise.resolve(lines.find((l) => re.test(l)));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
      waiters.push({ re, resolve: (l) => { clearTimeout(timer); resolve(l); } });
    });
  };
  return { proc, lines, exited, waitLine };
}

// The SDP the tool printed between "sdp-begin" and "sdp-end" (with the
// prefix of the publishing connection when given).
function printedSdp(lines, prefix = '') {
  const from = lines.indexOf(`${prefix}sdp-begin`) + 1;
  return lines.slice(from, lines.indexOf(`${prefix}sdp-end`, from)).join('\r\n') + '\r\n';
}

// Both ends connected, the tool's events as expected, the tool ends ready
// and names the transports it ran.
async function expectConnected(page, t, expectedEvents, transports, whileConnected = async () => {}) {
  await t.waitLine(/^state: (ready|failed)$/, 20000, 'the connection to become ready');
  assert.ok(t.lines.includes('state: ready'), `the connection failed: ${t.lines.join(' | ')}`);
  console.log('The connection reported CONN_READY.');
  const state = await evaluate(page, 'the connection state', async () => {
    for (let i = 0; i < 100 && window.pc.connectionState !== 'connected'; ++i) {
      await new Promise((r) => setTimeout(r, 100));
    }
    return window.pc.connectionState;
  });
  assert.strictEqual(state, 'connected', 'Chromium\'s peer connection did not connect');
  console.log('Chromium\'s peer connection is connected.');
  const events = t.lines.filter((l) => l.startsWith('event: ')).map((l) => l.split(' ')[1]);
  assert.deepStrictEqual(events.filter((e) => e !== '203'), expectedEvents, `events: ${events}`);
  assert.ok(events.includes('203'), 'no CONN_SDP_PROCESSED');
  await whileConnected();
  t.proc.stdin.write('quit\n');
  t.proc.stdin.end();
  const names = await t.waitLine(/^transports:/, 15000, 'the names of the transports');
  assert.strictEqual(names, `transports: ${transports}`);
  const code = await Promise.race([t.exited, new Promise((r) => setTimeout(() => r('timeout'), 15000))]);
  assert.strictEqual(code, 0, 'the tool did not end ready');
}

// In the page: a new peer connection (window.pc) takes the offer with its
// transceivers receive-only and resolves with { error, answer } once its
// gathering is complete (or after 5 s), so the answer holds its candidates.
async function answerGathered(page, sdp) {
  return evaluate(page, 'answer to the connection\'s offer', async (text) => {
    try {
      const pc = new RTCPeerConnection();
      window.pc = pc;
      await pc.setRemoteDescription({ type: 'offer', sdp: text });
      for (const t of pc.getTransceivers()) t.direction = 'recvonly';
      const gathered = new Promise((resolve) => {
        pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve());
        setTimeout(resolve, 5000);
      });
      await pc.setLocalDescription(await pc.createAnswer());
      await gathered;
      return { error: '', answer: pc.localDescription.sdp };
    } catch (e) {
      return { error: String(e), answer: '' };
    }
  }, sdp);
}

// The page publishes on window.pubPc to the tool's publishing connection.
async function publish(page, t) {
  const offer = await makeOffer(page, 'av-bundle');
  t.proc.stdin.write(offer.replace(/\r/g, '') + 'end\n');
  await t.waitLine(/^pub sdp-end$/, 15000, 'the publishing connection\'s answer');
  const error = await applyAnswer(page, printedSdp(t.lines, 'pub '));
  assert.strictEqual(error, '', `Chromium refused the publishing connection's answer:\n${error}`);
  await t.waitLine(/^pub state: (ready|failed)$/, 20000, 'the publishing connection to become ready');
  assert.ok(t.lines.includes('pub state: ready'), 'the publishing connection failed');
  await evaluate(page, 'keep the publisher', () => { window.pubPc = window.pc; });
  console.log('Chromium publishes to the tool.');
}

// Chromium decodes the relayed video and receives the relayed audio.
async function expectDecoded(page) {
  const got = await evaluate(page, 'the received media', async () => {
    let video = {};
    let audio = {};
    let transport = {};
    for (let i = 0; i < 30; ++i) {
      (await window.pc.getStats()).forEach((r) => {
        if (r.type === 'inbound-rtp' && r.kind === 'video') video = r;
        if (r.type === 'inbound-rtp' && r.kind === 'audio') audio = r;
        if (r.type === 'transport') transport = r;
      });
      if (video.framesDecoded >= 30 && audio.packetsReceived >= 50) break;
      await new Promise((r) => setTimeout(r, 500));
    }
    // The transport's count tells a relay that sent nothing from media dropped.
    return {
      frames: video.framesDecoded, width: video.frameWidth, audio: audio.packetsReceived,
      received: transport.packetsReceived,
    };
  });
  assert.ok(got.frames >= 30 && got.audio >= 50, `too little media decoded: ${JSON.stringify(got)}`);
  assert.strictEqual(got.width, 640, 'the relayed video has not the publisher\'s width');
  console.log(`Chromium decoded ${got.frames} relayed frames, ${got.width} wide, and ${got.audio} audio packets.`);
}

async function offering(page, relay = false) {
  const t = startTool([relay ? '--relay' : '--offer']);
  try {
    if (relay) await publish(page, t);
    await t.waitLine(/^sdp-end$/, 15000, 'the connection\'s offer');
    const offer = printedSdp(t.lines);
    assert.match(offer, /^a=group:BUNDLE audio video\r$/m, 'the offer does not bundle audio and video');
    const { error, answer } = await answerGathered(page, offer);
    assert.strictEqual(error, '', `Chromium refused the connection's offer:\n${error}\n${offer}`);
    console.log('Chromium accepted the offer of the connection.');
    assert.match(answer, /^a=group:BUNDLE audio video\r$/m, `Chromium did not bundle both mids:\n${answer}`);
    t.proc.stdin.write(answer.replace(/\r/g, '') + 'end\n');
    // The offer's state event, the gathered offer, ready on the one transport.
    await expectConnected(page, t, ['101', '103', '104'], 'video', relay ? () => expectDecoded(page) : undefined);
  } finally {
    t.proc.kill('SIGKILL');
  }
}

async function answering(page) {
  const offer = await makeOffer(page, 'av-bundle');
  assert.match(offer, /^a=group:BUNDLE 0 1\r$/m, 'Chromium did not bundle audio and video');
  const t = startTool();
  try {
    t.proc.stdin.write(offer.replace(/\r/g, '') + 'end\n');
    await t.waitLine(/^sdp-end$/, 15000, 'the connection\'s answer');
    const answer = printedSdp(t.lines);
    assert.match(answer, /^a=setup:active\r$/m, 'the answer does not take the DTLS client role');
    const error = await applyAnswer(page, answer);
    assert.strictEqual(error, '', `Chromium refused the connection's answer:\n${error}\n${answer}`);
    console.log('Chromium accepted the answer of the connection.');
    await expectConnected(page, t, ['103', '104'], 'video');
  } finally {
    t.proc.kill('SIGKILL');
  }
}

const MODES = { answer: answering, offer: (page) => offering(page), relay: (page) => offering(page, true) };
withPage(MODES[mode], EXTRA_FLAGS).catch((e) => {
  console.error(`FAILED: ${e.message || e}`);
  process.exit(1);
});
