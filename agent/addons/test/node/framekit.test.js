'use strict';
const test = require('node:test');
const assert = require('node:assert');
const kit = require('./kit');
const { load } = require('../../../webrtc/tandrel/test/addon');

// Frame formats and feedback values of the shared frame records.
const VP8 = 200;
const OPUS = 902;
const DATA = 912;
const VIDEO_FEEDBACK = 0;
const AUDIO_FEEDBACK = 1;
const REQUEST_KEY_FRAME = 0;
const SET_BITRATE = 1;
const RTCP_PACKET = 3;

function linked(kind) {
  const source = new kit.TestFrameSource();
  const dest = new kit.TestFrameDestination();
  source.addDestination(kind, dest);
  return { source, dest };
}

test('frames pushed into the source arrive at the destination with every field intact', () => {
  const cases = [
    ['video', { format: VP8, timeStamp: 0xFFFFFFFF, payload: Buffer.from([1, 2, 3, 0, 255]),
      video: { width: 1920, height: 65535, isKeyFrame: true } }],
    ['video', { format: VP8, timeStamp: 0, payload: Buffer.alloc(0), video: { width: 0, height: 0, isKeyFrame: false } }],
    ['audio', { format: OPUS, timeStamp: 960, payload: Buffer.alloc(1500, 0xAB),
      audio: { isRtpPacket: 1, nbSamples: 0, sampleRate: 48000, channels: 2, voice: 1, audioLevel: 127 } }],
    ['data', { format: DATA, timeStamp: 7, payload: Buffer.from('text') }],
  ];
  for (const [kind, frame] of cases) {
    const { source, dest } = linked(kind);
    assert.ok(dest.hasSource(kind), kind);
    source.pushFrame(frame);
    const [got, ...rest] = dest.takeFrames();
    assert.strictEqual(rest.length, 0);
    assert.deepStrictEqual(got, { ...frame, length: frame.payload.length }, `${kind} ${frame.format}`);
    source.close();
    dest.close();
  }
});

test('a frame goes only to the destinations of its class, once per entry', () => {
  const source = new kit.TestFrameSource();
  const audio = new kit.TestFrameDestination();
  const video = new kit.TestFrameDestination();
  source.addDestination('audio', audio);
  source.addDestination('video', video);
  source.addDestination('video', video);  // added twice: delivered twice
  source.pushFrame({ format: VP8, payload: Buffer.from([9]) });
  source.pushFrame({ format: OPUS, payload: Buffer.from([8]) });
  source.pushFrame({ format: 0, payload: Buffer.from([7]) });  // no class: dropped
  assert.deepStrictEqual(video.takeFrames().map((f) => f.format), [VP8, VP8]);
  assert.deepStrictEqual(audio.takeFrames().map((f) => f.format), [OPUS]);
  source.removeDestination('video', video);  // every entry goes
  assert.strictEqual(video.hasSource('video'), false);
  source.pushFrame({ format: VP8 });
  assert.deepStrictEqual(video.takeFrames(), []);
  source.close();
  // A closed source clears the source pointers of its destinations.
  assert.strictEqual(audio.hasSource('audio'), false);
  audio.close();
  video.close();
});

test('metadata reaches audio and video destinations', () => {
  const source = new kit.TestFrameSource();
  const audio = new kit.TestFrameDestination();
  const video = new kit.TestFrameDestination();
  source.addDestination('audio', audio);
  source.addDestination('video', video);
  source.pushMetaData(0, Buffer.from('owner-1'));
  for (const dest of [audio, video]) {
    assert.deepStrictEqual(dest.takeMetaData(), [{ type: 0, payload: Buffer.from('owner-1') }]);
  }
  source.close();
  audio.close();
  video.close();
});

test('feedback sent by the destination comes back to its source of that type', () => {
  const { source, dest } = linked('video');
  const audioSource = new kit.TestFrameSource();
  audioSource.addDestination('audio', dest);
  const rtcp = Buffer.alloc(128, 0x81);
  const messages = [
    [source, { type: VIDEO_FEEDBACK, cmd: REQUEST_KEY_FRAME }],
    [source, { type: VIDEO_FEEDBACK, cmd: SET_BITRATE, kbps: 65535 }],
    [source, { type: VIDEO_FEEDBACK, cmd: RTCP_PACKET, rtcp }],
    [audioSource, { type: AUDIO_FEEDBACK, cmd: RTCP_PACKET, rtcp: Buffer.from([0x80, 200]) }],
  ];
  for (const [, msg] of messages) dest.sendFeedback(msg);
  assert.ok(source.waitFeedback(3, 1000));
  assert.deepStrictEqual(source.takeFeedback(), messages.filter(([s]) => s === source).map(([, m]) => m));
  assert.deepStrictEqual(audioSource.takeFeedback(), [messages[3][1]]);
  source.close();
  // No video source now: the feedback is dropped.
  dest.sendFeedback({ type: VIDEO_FEEDBACK, cmd: REQUEST_KEY_FRAME });
  audioSource.removeDestination('audio', dest);
  audioSource.close();
  dest.close();
});

test('bad arguments throw script errors and never abort', () => {
  const source = new kit.TestFrameSource();
  const dest = new kit.TestFrameDestination();
  // An object of another add-on with one internal field and no tag.
  const pool = new (load('tandrel').ThreadPool)(1);
  const foreign = [undefined, null, 1, 'x', {}, Promise.resolve(), new ArrayBuffer(8), Buffer.alloc(8),
    new Map(), new Proxy({}, {}), source, pool];
  for (const value of foreign) {
    assert.throws(() => source.addDestination('video', value), TypeError, String(value));
  }
  const cases = [
    [() => source.addDestination('screen', dest), TypeError],
    [() => source.addDestination(undefined, dest), TypeError],
    [() => source.pushFrame(), TypeError],
    [() => source.pushFrame({ format: VP8, payload: 'bytes' }), TypeError],
    [() => source.pushMetaData(0, [1, 2]), TypeError],
    [() => dest.sendFeedback({ type: 0, cmd: RTCP_PACKET, rtcp: Buffer.alloc(129) }), RangeError],
    [() => dest.sendFeedback(5), TypeError],
    [() => dest.hasSource('nothing'), TypeError],
    [() => source.pushFrame.call(dest, {}), TypeError],  // a receiver of another class
    [() => source.pushFrame({ format: { valueOf() { throw new Error('boom'); } } }), Error],
  ];
  for (const [call, type] of cases) assert.throws(call, type, call.toString());
  assert.strictEqual(kit.TestFrameSource(), undefined);  // without `new` nothing is made
  const closed = new kit.TestFrameDestination();
  closed.close();
  assert.throws(() => source.addDestination('audio', closed), /closed/);
  pool.close();
  source.close();
  dest.close();
});

test('after close every method does nothing, a second close included', () => {
  const { source, dest } = linked('audio');
  source.removeDestination('audio', dest);
  source.close();
  dest.close();
  for (const obj of [source, dest]) obj.close();
  assert.strictEqual(source.pushFrame({ format: OPUS }), undefined);
  assert.strictEqual(source.takeFeedback(), undefined);
  assert.strictEqual(dest.takeFrames(), undefined);
  assert.strictEqual(dest.hasSource('audio'), undefined);
});

test('the shared unwrapping reads only objects of the expected wrapper layout', () => {
  const source = new kit.TestFrameSource();
  const dest = new kit.TestFrameDestination();
  const closed = new kit.TestFrameSource();
  closed.close();
  const pool = new (load('tandrel').ThreadPool)(1);  // another add-on's object: one field, no tag
  const { TCP, constants } = process.binding('tcp_wrap');
  const tcp = new TCP(constants.SOCKET);  // a node object with four internal fields
  // [value, found]: only an object tagged with the frame-source layout
  const cases = [
    [source, true],
    [closed, true],  // the wrapper is found; its pointer is null
    [dest, false],  // tagged with another layout
    [pool, false],
    [tcp, false],
    [Promise.resolve(), false],  // one field, holding nothing
    [Buffer.alloc(4), false],
    [new ArrayBuffer(4), false],
    [{}, false],
    [new Proxy({}, {}), false],
    [undefined, false],
    [7, false],
  ];
  for (const [value, found] of cases) assert.strictEqual(kit.readsAsFrameSource(value), found, String(value));
  tcp.close();
  pool.close();
  source.close();
  dest.close();
});
