'use strict';
// The audio frame classes of glavin as the script layer drives them:
// registration, construction shapes, the owner request through a frame
// source, arguments of the wrong kind, and methods after close.
const test = require('node:test');
const assert = require('node:assert');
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
