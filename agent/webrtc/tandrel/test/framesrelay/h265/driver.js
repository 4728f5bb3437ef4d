// Drives H.265 through the relay's frame road between two GStreamer
// webrtcbin peers (../../fixtures/gst_peer.py) and prints a JSON summary as
// its last line. Chromium here neither encodes nor decodes H.265.
//
// A publishes a 640x480 test pattern; B subscribes with the add-on's offer
// and decodes. Once B has decoded enough, B asks for a key frame (RTCP from
// B's RTP session), which must reach A's encoder through the packetizer and
// the constructor. Then A switches to 1280x720, and B must go on decoding
// at the new size. The driver does the signalling over the relay's HTTP
// interface, as the relay's page does.
//
// Run inside a loopback-only network namespace, under a time limit.
'use strict';
const http = require('node:http');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../../../../../..');
const relayServer = require(path.join(ROOT, 'examples/relay/server'));

const PEER = path.resolve(__dirname, '../../fixtures/gst_peer.py');
// Debian's interpreter, the one its GStreamer bindings are installed for.
const PYTHON = '/usr/bin/python3';
const STEP_MS = 20000;
const KEY_FRAME_MS = 5000;
const WANT_FRAMES = 60;
const FIRST = { width: 640, height: 480 };
const SECOND = { width: 1280, height: 720 };

// One peer process: commands in, events out; `last` keeps the latest event
// of each type, and waitFor(test) resolves with the first event that passes.
function startPeer(role) {
  const child = spawn(PYTHON, [PEER, role], { stdio: ['pipe', 'pipe', 'pipe'] });
  const peer = { role, child, last: {}, errors: [], stderr: '', waiters: new Set() };
  child.stderr.on('data', (chunk) => { peer.stderr = (peer.stderr + chunk).slice(-3000); });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let event;
    try {
      event = JSON.parse(line);
    } catch (e) {
      return;
    }
    peer.last[event.type] = event;
    if (event.type === 'error') peer.errors.push(event.message);
    for (const waiter of peer.waiters) waiter(event);
  });
  peer.exited = new Promise((resolve) => child.on('exit', resolve));
  peer.send = (command) => child.stdin.write(`${JSON.stringify(command)}\n`);
  peer.waitFor = (what, test, ms = STEP_MS) => new Promise((resolve, reject) => {
    let timer;
    const waiter = (event) => {
      if (!test(event)) return;
      clearTimeout(timer);
      peer.waiters.delete(waiter);
      resolve(event);
    };
    timer = setTimeout(() => {
      peer.waiters.delete(waiter);
      reject(new Error(`${role}: ${what}: nothing after ${ms} ms; errors: ${peer.errors.join('; ')}`));
    }, ms);
    peer.waiters.add(waiter);
  });
  return peer;
}

async function post(url, body) {
  const res = await fetch(url, { method: 'POST', body: JSON.stringify(body) });
  const json = await res.json();
  if (!res.ok) throw new Error(`POST ${url}: ${json.error}`);
  return json;
}

// The relay's events of one session (server-sent events) to a handler.
function follow(base, id, onMessage) {
  const req = http.get(`${base}events/${id}`, (res) => {
    let buffered = '';
    res.setEncoding('utf8');
    res.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\n\n')) >= 0) {
        const block = buffered.slice(0, end);
        buffered = buffered.slice(end + 2);
        if (block.startsWith('data: ')) onMessage(JSON.parse(block.slice(6)));
      }
    });
  });
  req.on('error', () => {});
  return req;
}

// Relay events to a peer: candidates always, the remote description by type.
function bridge(peer, message) {
  if (message.type === 'candidate') peer.send({ cmd: 'candidate', candidate: message.candidate, sdpMid: message.sdpMid });
  else if (message.type === 'answer' || message.type === 'offer') peer.send({ cmd: message.type, sdp: message.sdp });
}

const at = (event, size) => event.width === size.width && event.height === size.height;

async function main() {
  const relay = await relayServer.start({ quiet: true, road: 'frames', videoCodec: 'h265' });
  const summary = { sizesSeen: [] };
  const peers = [];
  const streams = [];
  try {
    const a = startPeer('publish');
    peers.push(a);
    const offer = await a.waitFor('offer', (e) => e.type === 'offer');
    const { id: aId } = await post(`${relay.url}publish`, { sdp: offer.sdp });
    streams.push(follow(relay.url, aId, (m) => bridge(a, m)));
    await a.waitFor('640x480 encoded', (e) => e.type === 'encoded' && at(e, FIRST) && e.frames >= 30);

    const b = startPeer('subscribe');
    peers.push(b);
    b.waiters.add((e) => {
      const size = `${e.width}x${e.height}`;
      if (e.type === 'decoded' && e.width && summary.sizesSeen[summary.sizesSeen.length - 1] !== size) {
        summary.sizesSeen.push(size);
      }
    });
    const { id: bId } = await post(`${relay.url}subscribe`, { mode: 'addon' });
    streams.push(follow(relay.url, bId, (m) => bridge(b, m)));
    const answer = await b.waitFor('answer', (e) => e.type === 'answer');
    await post(`${relay.url}answer`, { id: bId, sdp: answer.sdp });
    summary.before = await b.waitFor('640x480 decoded', (e) => e.type === 'decoded' && at(e, FIRST) &&
      e.frames >= WANT_FRAMES);

    // B's own key-frame request, once the start-up requests are over: the
    // requests and key frames at A from then on.
    const requestsAtA = () => (a.last['key-frame-requests'] ? a.last['key-frame-requests'].count : 0);
    const requestsBefore = requestsAtA();
    const keyFramesBefore = a.last.encoded.keyFrames;
    b.send({ cmd: 'request-key-frame' });
    await a.waitFor('key-frame request from B', () => requestsAtA() > requestsBefore, KEY_FRAME_MS).catch(() => {});
    await a.waitFor('key frame', () => a.last.encoded.keyFrames > keyFramesBefore, KEY_FRAME_MS).catch(() => {});
    summary.requestsAtA = requestsAtA() - requestsBefore;
    summary.keyFramesAtA = a.last.encoded.keyFrames - keyFramesBefore;

    a.send({ cmd: 'resize', ...SECOND });
    summary.encodedAfter = await a.waitFor('1280x720 encoded', (e) => e.type === 'encoded' && at(e, SECOND));
    const first = await b.waitFor('1280x720 decoded', (e) => e.type === 'decoded' && at(e, SECOND));
    summary.after = await b.waitFor('1280x720 decoded', (e) => e.type === 'decoded' && at(e, SECOND) &&
      e.frames >= first.frames + WANT_FRAMES);
    summary.framesAtSecond = summary.after.frames - first.frames;
  } catch (err) {
    summary.error = String(err.stack || err);
  } finally {
    for (const stream of streams) stream.destroy();
    for (const peer of peers) {
      peer.send({ cmd: 'quit' });
      peer.child.stdin.end();
    }
    await Promise.all(peers.map((p) => Promise.race([p.exited, new Promise((r) => setTimeout(r, 5000))])));
    for (const peer of peers) if (peer.child.exitCode === null) peer.child.kill('SIGKILL');
    await relay.close();
  }
  summary.peers = peers.map((p) => ({ role: p.role, last: p.last, errors: p.errors, exit: p.child.exitCode,
    stderr: p.stderr }));
  summary.videoInfo = relay.videoInfo;
  summary.sessions = [...relay.sessions.values()].map((s) => ({ id: s.id, role: s.role, log: s.log }));
  console.log(JSON.stringify(summary));
}

main();
