'use strict';
// The audio frame classes of glavin as the script layer drives them:
// registration, construction shapes, the owner request through a frame
// source, arguments of the wrong kind, and methods after close.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const kit = require('./kit');
const { load } = require('../../../webrtc/tandrel/test/addon');

const glavin = load('glavin');
const { AudioFrameConstructor, AudioFramePacketizer } = glavin;

const OPUS = 902;
const AUDIO_FEEDBACK = 1;
const REQUEST_OWNER_ID = 2;

// An RTP packet (version 2, payload type 120, no extension) as a frame.
function rtpFrame(seq) {
  const packet = Buffer.from([0x80, 120, seq >> 8, seq & 0xFF, 0, 0, 0, 0, 1, 2, 3, 4, 0xAA]);
  return { format: OPUS, payload: packet, audio: { isRtpPacket: 1, sampleRate: 48000, channels: 2 } };
}

test('glavin registers the audio classes first, the video ones after them', () => {
  const names = Object.keys(glavin);
  assert.deepStrictEqual(names.slice(0, 2), ['AudioFrameConstructor', 'AudioFramePacketizer']);
  assert.deepStrictEqual(names.slice(2), ['VideoFrameConstructor', 'VideoFramePacketizer'].slice(0, names.length - 2));
});

test('packetizers of every constructor shape draw their own SSRC, kept for life', () => {
  const shapes = [[], ['mid'], ['mid', 3], ['mid', 3, 4], [5, 'x'], ['a'.repeat(100), -1], [undefined, undefined],
    [{ toString() { throw new Error('boom'); } }, { valueOf() { throw new Error('boom'); } }]];
  const ssrcs = new Set();
  for (const args of shapes) {
    const packetizer = new AudioFramePacketizer(...args);
    const ssrc = packetizer.ssrc();
    assert.ok(Number.isInteger(ssrc) && ssrc > 0 && ssrc <= 0xFFFFFFFF, `${args.length} arguments: ${ssrc}`);
    packetizer.enable(false);
    assert.strictEqual(packetizer.ssrc(), ssrc);
    ssrcs.add(ssrc);
    packetizer.close();
  }
  assert.strictEqual(ssrcs.size, shapes.length);
});

test('the first frame, and the first after each setOwner, asks the source for its owner', () => {
  const source = new kit.TestFrameSource();
  const packetizer = new AudioFramePacketizer();
  source.addDestination('audio', packetizer);
  const request = { type: AUDIO_FEEDBACK, cmd: REQUEST_OWNER_ID };
  source.pushFrame(rtpFrame(1));
  source.pushFrame(rtpFrame(2));
  assert.deepStrictEqual(source.takeFeedback(), [request]);
  packetizer.setOwner('owner-1');
  source.pushMetaData(0, Buffer.from('owner-1'));
  source.pushFrame(rtpFrame(3));
  source.pushFrame(rtpFrame(4));
  assert.deepStrictEqual(source.takeFeedback(), [request]);
  packetizer.enable(false);
  packetizer.setOwner();  // "undefined"
  source.pushFrame(rtpFrame(5));  // disabled: no request
  assert.deepStrictEqual(source.takeFeedback(), []);
  source.removeDestination('audio', packetizer);
  packetizer.close();
  source.close();
});

test('a constructor feeds packetizers and kit destinations added to it', () => {
  const constructor = new AudioFrameConstructor('ignored', 1);
  const dest = new kit.TestFrameDestination();
  const packetizer = new AudioFramePacketizer();
  constructor.addDestination(dest);
  constructor.addDestination(packetizer);
  assert.ok(dest.hasSource('audio'));
  // Feedback from a destination with no stream bound goes nowhere.
  dest.sendFeedback({ type: AUDIO_FEEDBACK, cmd: 3, rtcp: Buffer.alloc(8) });
  constructor.removeDestination(dest);
  constructor.removeDestination(packetizer);
  assert.strictEqual(dest.hasSource('audio'), false);
  constructor.close();
  dest.close();
  packetizer.close();
});

test('arguments of the wrong kind are ignored and never abort', () => {
  const constructor = new AudioFrameConstructor();
  const packetizer = new AudioFramePacketizer();
  const closed = new AudioFramePacketizer();
  closed.close();
  const dest = new kit.TestFrameDestination();
  const source = new kit.TestFrameSource();
  const wrong = [undefined, null, 0, 'stream', {}, [], Buffer.alloc(64), () => {}, constructor, packetizer, dest,
    source, closed, new (load('tandrel').ThreadPool)(1)];
  for (const value of wrong) {
    constructor.bindTransport(value);
    packetizer.bindTransport(value);
    constructor.enable(value);
    packetizer.enable(value);
  }
  for (const value of wrong.filter((v) => v !== packetizer && v !== dest)) {
    constructor.addDestination(value);
    constructor.removeDestination(value);
  }
  assert.strictEqual(constructor.bindTransport(), undefined);
  assert.strictEqual(constructor.addDestination(), undefined);
  constructor.enable();  // missing: false
  // A receiver of another class is refused by the engine.
  assert.throws(() => packetizer.ssrc.call(constructor), TypeError);
  assert.throws(() => constructor.close.call({}), TypeError);
  // A string conversion that throws leaves the owner; the error reaches the caller.
  assert.throws(() => packetizer.setOwner({ toString() { throw new Error('boom'); } }), /boom/);
  // Called without new: nothing is made.
  assert.strictEqual(AudioFrameConstructor(), undefined);
  assert.strictEqual(AudioFramePacketizer('mid', 1), undefined);
  for (const object of [constructor, packetizer, dest, source]) object.close();
});

test('after close every method does nothing', () => {
  const constructor = new AudioFrameConstructor();
  const packetizer = new AudioFramePacketizer('mid', 2);
  const dest = new kit.TestFrameDestination();
  constructor.close();
  packetizer.close();
  for (const object of [constructor, packetizer]) {
    assert.strictEqual(object.close(), undefined);
    assert.strictEqual(object.bindTransport(dest), undefined);
    assert.strictEqual(object.unbindTransport(), undefined);
    assert.strictEqual(object.enable(true), undefined);
  }
  assert.strictEqual(constructor.addDestination(dest), undefined);
  assert.strictEqual(dest.hasSource('audio'), false);
  assert.strictEqual(constructor.removeDestination(dest), undefined);
  assert.strictEqual(packetizer.ssrc(), undefined);
  assert.strictEqual(packetizer.setOwner('x'), undefined);
  // A closed packetizer is no destination for a source either.
  const source = new kit.TestFrameSource();
  assert.throws(() => source.addDestination('audio', packetizer), /destination is closed/);
  source.close();
  dest.close();
});

// Runs fixtures/audioroad.js in a fresh node inside its own loopback-only
// network namespace, under a watchdog, once for the tests that read it;
// returns its JSON line.
let audioRoad;
function runAudioRoad(seconds = 90) {
  if (audioRoad) return audioRoad;
  const script = path.join(__dirname, 'fixtures', 'audioroad.js');
  const result = spawnSync('timeout', ['-k', '5', String(seconds), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec "${process.execPath}" "${script}"`], { env: process.env, encoding: 'utf8' });
  assert.strictEqual(result.status, 0, `exit ${result.status} (124: timed out): ${result.stderr.slice(-2000)}`);
  audioRoad = JSON.parse(result.stdout.trim().split('\n').pop());
  return audioRoad;
}

test('audio crosses two connections back to back: renumbered, with its level, and owner-filtered', () => {
  const run = runAudioRoad();
  assert.strictEqual(run.error, undefined, run.error);
  assert.ok(run.ready, 'both connections ready');
  const frame = (seq, voice, level) => ({ seq, ssrc: run.ssrc, voice, level, format: OPUS, tail: 'deadbeef' });
  // Source numbers 100, 101, 104, 104, 200, 199 leave the packetizer as
  // 0, 1, 4, 4, 5, 6 under its own SSRC; the receiver's SRTP replay check
  // discards the repeated 4. Level bytes 0xA5, 0x05, 0xFF, (0x00), 0x81, 0x7F.
  assert.deepStrictEqual(run.frames, [frame(0, 1, 37), frame(1, 0, 5), frame(4, 1, 127), frame(5, 1, 1),
    frame(6, 0, 127)]);
  assert.deepStrictEqual(run.requests, [{ type: AUDIO_FEEDBACK, cmd: REQUEST_OWNER_ID }]);
  // Frames of the packetizer's own owner never reach the sender; another
  // owner's continue the numbering. Each setOwner asked again.
  assert.deepStrictEqual(run.ownFrames, []);
  assert.deepStrictEqual(run.otherFrames, [frame(7, 0, 16), frame(8, 0, 16)]);
  assert.deepStrictEqual(run.requestsAfter, [{ type: AUDIO_FEEDBACK, cmd: REQUEST_OWNER_ID },
    { type: AUDIO_FEEDBACK, cmd: REQUEST_OWNER_ID }]);
});

test('a closed connection-add-on stream binds nothing; an open one takes the frame objects', () => {
  // On the road: bound to closed streams before the open ones and after them,
  // the frame objects carry the audio through the open ones all along.
  const run = runAudioRoad();
  assert.strictEqual(run.error, undefined, run.error);
  assert.ok(run.ready, 'both connections ready');
  assert.deepStrictEqual(run.frames.map((f) => f.seq), [0, 1, 4, 5, 6]);
  assert.deepStrictEqual(run.afterClosedBind.map((f) => [f.seq, f.ssrc]), [[9, run.ssrc], [10, run.ssrc]]);

  // In this process: the stream reads the constructor through its MediaSink
  // wrapper, and both objects bind, unbind and close with streams open and
  // closed in the documented order.
  const { pools, connection } = require('../../../webrtc/tandrel/test/script');
  const { addon: tandrel } = require('../../../webrtc/tandrel/test/script');
  const p = pools();
  const conn = connection(p, 'frames');
  const open = new tandrel.MediaStream(p.threadPool, conn, 'open', 'open', undefined, true);
  const closed = new tandrel.MediaStream(p.threadPool, conn, 'closed', 'closed', undefined, false);
  closed.close();
  const constructor = new AudioFrameConstructor();
  const packetizer = new AudioFramePacketizer();
  constructor.bindTransport(closed);
  packetizer.bindTransport(closed);
  assert.strictEqual(open.setAudioReceiver(constructor), undefined);
  constructor.bindTransport(open);
  packetizer.bindTransport(open);
  constructor.unbindTransport();
  packetizer.unbindTransport();
  // Streams first, then the frame objects they named.
  open.close();
  conn.close();
  constructor.close();
  packetizer.close();
  p.close();
});
