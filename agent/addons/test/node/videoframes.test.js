'use strict';
// The video frame classes of glavin as the script layer drives them:
// construction shapes of both classes, the packetizer's key-frame requests
// through a frame source, the constructor's base argument, destinations,
// methods after close, and an open constructor left to the collector.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const kit = require('./kit');
const { load } = require('../../../webrtc/tandrel/test/addon');

const glavin = load('glavin');
const { VideoFrameConstructor, VideoFramePacketizer, AudioFrameConstructor, AudioFramePacketizer } = glavin;

const VP8 = 200;
const VIDEO_FEEDBACK = 0;
const REQUEST_KEY_FRAME = 0;

function vp8Frame(n, key) {
  return { format: VP8, payload: Buffer.alloc(200, n & 0xFF), timeStamp: 3000 * n, video: { width: 640, height: 480, isKeyFrame: key } };
}

// Frames after the first key frame that made the packetizer ask its source
// for a key frame by itself (the sender asks for none once it has a key frame).
function selfRequestsOver(packetizer, frames) {
  const source = new kit.TestFrameSource();
  source.addDestination('video', packetizer);
  const at = [];
  for (let n = 1; n <= frames; ++n) {
    source.pushFrame(vp8Frame(n, n === 1));
    const requests = source.takeFeedback().filter((f) => f.type === VIDEO_FEEDBACK && f.cmd === REQUEST_KEY_FRAME);
    if (requests.length) at.push(n);
  }
  source.removeDestination('video', packetizer);
  source.close();
  return at;
}

test('glavin registers the four frame classes in order', () => {
  assert.deepStrictEqual(Object.keys(glavin),
    ['AudioFrameConstructor', 'AudioFramePacketizer', 'VideoFrameConstructor', 'VideoFramePacketizer']);
});

test('packetizer shapes: own SSRC for life, self requests only in the long shape without transport-wide numbers', () => {
  const mid = 'video-mid';
  const shapes = [
    [[true, false], []],
    [[true, false, 5], []],
    [[false, false, 0], []],
    [[false, false, -3], []],
    [[true, true, 5, mid, 1, true], [11, 31, 61]],  // the third argument is not read in this shape
    [[false, false, 5, mid, 1], []],
    [[false, false, 5, mid], []],  // four arguments read only the first two
    [[], []],
    [[{ valueOf() { throw new Error('boom'); } }, 1, { valueOf() { throw new Error('boom'); } }], []],
  ];
  const ssrcs = new Set();
  for (const [args, expected] of shapes) {
    const packetizer = new VideoFramePacketizer(...args);
    const ssrc = packetizer.ssrc();
    assert.ok(Number.isInteger(ssrc) && ssrc > 0 && ssrc <= 0xFFFFFFFF, `${JSON.stringify(args)}: ${ssrc}`);
    assert.deepStrictEqual(selfRequestsOver(packetizer, 70), expected, JSON.stringify(args));
    assert.strictEqual(packetizer.ssrc(), ssrc);
    ssrcs.add(ssrc);
    packetizer.close();
  }
  assert.strictEqual(ssrcs.size, shapes.length);
});

test('a packetizer asks its source for a key frame until one arrives, again after enable(true), never while disabled', () => {
  const packetizer = new VideoFramePacketizer(false, false);
  const source = new kit.TestFrameSource();
  source.addDestination('video', packetizer);
  const requests = () => source.takeFeedback().filter((f) => f.cmd === REQUEST_KEY_FRAME).length;
  const steps = [
    [() => source.pushFrame(vp8Frame(1, false)), 1],
    [() => source.pushFrame(vp8Frame(2, false)), 1],
    [() => source.pushFrame(vp8Frame(3, true)), 0],
    [() => source.pushFrame(vp8Frame(4, false)), 0],
    [() => packetizer.enable(false), 0],
    [() => source.pushFrame(vp8Frame(5, false)), 0],
    [() => packetizer.enable(true), 0],
    [() => source.pushFrame(vp8Frame(6, false)), 1],
  ];
  for (const [index, [step, expected]] of steps.entries()) {
    step();
    assert.strictEqual(requests(), expected, `step ${index}`);
  }
  source.removeDestination('video', packetizer);
  packetizer.close();
  source.close();
});

test('constructor shapes: the third argument must be a VideoFrameConstructor', () => {
  const open = new VideoFrameConstructor(() => {});
  const closed = new VideoFrameConstructor(() => {});
  closed.close();
  const made = [
    new VideoFrameConstructor(),
    new VideoFrameConstructor(() => {}, 0),
    new VideoFrameConstructor(() => {}, -5),
    new VideoFrameConstructor(() => {}, 3, open),
    new VideoFrameConstructor(() => {}, 3, closed),  // a closed base lends nothing
    new VideoFrameConstructor(() => {}, 3, undefined),
    new VideoFrameConstructor(() => {}, 3, null),
    new VideoFrameConstructor(() => {}, 3, 'ignored', 'with four arguments'),
    new VideoFrameConstructor('not a function', { valueOf() { throw new Error('boom'); } }),
  ];
  const audio = new AudioFrameConstructor();
  const packetizer = new VideoFramePacketizer(false, false);
  for (const wrong of [{}, 7, 'base', [], () => {}, audio, packetizer, new kit.TestFrameDestination()]) {
    assert.throws(() => new VideoFrameConstructor(() => {}, 3, wrong), TypeError);
  }
  assert.strictEqual(VideoFrameConstructor(() => {}), undefined);  // without new: nothing is made
  assert.strictEqual(VideoFramePacketizer(true, true), undefined);
  // The base may go first: the one sharing its adapter object lives on.
  open.close();
  made[3].requestKeyFrame();
  made[3].enable(false);
  made[3].enable(true);
  for (const object of [...made, audio, packetizer]) object.close();
});

test('destinations: packetizers and kit destinations, a closed one ignored, wrong kinds never abort', () => {
  const constructor = new VideoFrameConstructor(() => {}, 1);
  const dest = new kit.TestFrameDestination();
  const packetizer = new VideoFramePacketizer(true, true);
  const closed = new VideoFramePacketizer(false, false);
  closed.close();
  constructor.addDestination(dest);
  constructor.addDestination(packetizer);
  constructor.addDestination(closed);
  assert.ok(dest.hasSource('video'));
  // Feedback from a destination reaches the constructor, which has no receiver yet.
  dest.sendFeedback({ type: VIDEO_FEEDBACK, cmd: REQUEST_KEY_FRAME });
  constructor.removeDestination(closed);
  constructor.removeDestination(dest);
  constructor.removeDestination(packetizer);
  assert.strictEqual(dest.hasSource('video'), false);

  const source = new kit.TestFrameSource();
  const wrong = [undefined, null, 0, 'stream', {}, [], Buffer.alloc(64), () => {}, source, new AudioFramePacketizer()];
  for (const value of wrong) {
    constructor.bindTransport(value);
    packetizer.bindTransport(value);
    constructor.addDestination(value);
    constructor.removeDestination(value);
    constructor.setBitrate(value);
    constructor.enable(value);
    packetizer.enable(value);
  }
  constructor.setBitrate({ valueOf() { throw new Error('boom'); } });
  constructor.enable();  // missing: false
  assert.throws(() => packetizer.ssrc.call(constructor), TypeError);
  assert.throws(() => constructor.requestKeyFrame.call({}), TypeError);
  for (const object of [constructor, packetizer, dest, source, wrong.at(-1)]) object.close();
});

test('after close every method does nothing', () => {
  const constructor = new VideoFrameConstructor(() => assert.fail('no text after close'));
  const packetizer = new VideoFramePacketizer(true, false, 5);
  const dest = new kit.TestFrameDestination();
  constructor.close();
  packetizer.close();
  for (const object of [constructor, packetizer]) {
    assert.strictEqual(object.close(), undefined);
    assert.strictEqual(object.bindTransport(dest), undefined);
    assert.strictEqual(object.unbindTransport(), undefined);
    assert.strictEqual(object.enable(true), undefined);
  }
  for (const method of ['addDestination', 'removeDestination', 'setBitrate', 'requestKeyFrame']) {
    assert.strictEqual(constructor[method](dest), undefined);
  }
  assert.strictEqual(dest.hasSource('video'), false);
  assert.strictEqual(packetizer.ssrc(), undefined);
  const source = new kit.TestFrameSource();
  assert.throws(() => source.addDestination('video', packetizer), /destination is closed/);
  source.close();
  dest.close();
});

test('open objects left to the collector neither crash the process nor keep it alive', () => {
  const script = `
    const glavin = require(${JSON.stringify(path.join(process.env.ADDON_DIR || path.resolve(__dirname, '../../../../build/plain/addons'), 'glavin.node'))});
    for (let i = 0; i < 20; ++i) {
      new glavin.VideoFrameConstructor(() => {}, 1);
      new glavin.VideoFramePacketizer(true, true);
    }
    const closed = new glavin.VideoFrameConstructor(() => {});
    closed.close();
    global.gc();
    setTimeout(() => { global.gc(); console.log('done'); }, 100);
  `;
  const run = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 30000 });
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(run.stdout.trim(), 'done');
});

test('bound to the connection add-on streams: a publisher feeds the constructor, a subscriber takes the packetizer', (t) => {
  const { addon: tandrel, pools, connection } = require('../../../webrtc/tandrel/test/script');
  const p = pools();
  const conn = connection(p);
  t.after(() => {
    conn.close();
    p.close();
  });
  const publisher = new tandrel.MediaStream(p.threadPool, conn, 'pub', 'pub', undefined, 'publisher');
  const subscriber = new tandrel.MediaStream(p.threadPool, conn, 'sub', 'sub');
  const constructor = new VideoFrameConstructor(() => {}, 3);
  const packetizer = new VideoFramePacketizer(true, true, 5);
  const ssrc = packetizer.ssrc();
  constructor.bindTransport(publisher);
  publisher.setVideoReceiver(constructor);  // read across add-ons as a media sink
  assert.throws(() => publisher.setVideoReceiver(packetizer), TypeError);
  packetizer.bindTransport(subscriber);
  constructor.addDestination(packetizer);
  publisher.generatePLIPacket();
  constructor.requestKeyFrame();
  assert.strictEqual(packetizer.ssrc(), ssrc);
  // The documented order: streams first, then the frame objects.
  publisher.close();
  subscriber.close();
  constructor.removeDestination(packetizer);
  constructor.close();
  packetizer.close();
});

// GStreamer's VP8 RTP of `frames` frames at one size, grouped by frame.
function vp8Rtp(width, height, frames) {
  const fs = require('node:fs');
  const os = require('node:os');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'videoframes-'));
  const file = path.join(dir, 'rtp.bin');
  const run = spawnSync('gst-launch-1.0', ['-q', 'videotestsrc', `num-buffers=${frames}`, 'pattern=smpte', '!',
    `video/x-raw,width=${width},height=${height},framerate=30/1`, '!', 'vp8enc', 'deadline=1', 'keyframe-max-dist=2', '!',
    'rtpvp8pay', 'pt=100', 'ssrc=4660', 'mtu=1200', 'picture-id-mode=15-bit', '!', 'rtpstreampay', '!', 'filesink',
    `location=${file}`], { encoding: 'utf8', timeout: 30000 });
  assert.strictEqual(run.status, 0, run.stderr);
  const stream = fs.readFileSync(file);
  fs.rmSync(dir, { recursive: true });
  const grouped = [];
  let lastTimestamp;
  for (let at = 0; at + 2 <= stream.length;) {
    const length = stream.readUInt16BE(at);
    const packet = Buffer.from(stream.subarray(at + 2, at + 2 + length));
    at += 2 + length;
    const timestamp = packet.readUInt32BE(4);
    if (timestamp !== lastTimestamp) grouped.push([]);
    lastTimestamp = timestamp;
    grouped.at(-1).push(packet);
  }
  return grouped;
}

// Feeds frames as one RTP stream: sequence numbers, time stamps and picture
// ids run on.
async function play(stream, clips) {
  let seq = 1;
  let timestamp = 90000;
  let pictureId = 0;
  for (const frames of clips) {
    for (const frame of frames) {
      for (const packet of frame) {
        packet.writeUInt16BE(seq++ & 0xFFFF, 2);
        packet.writeUInt32BE(timestamp >>> 0, 4);
        if ((packet[12] & 0x80) && (packet[13] & 0x80) && (packet[14] & 0x80)) packet.writeUInt16BE(0x8000 | (pictureId & 0x7FFF), 14);
        stream.feed(packet);
      }
      timestamp += 3000;
      pictureId += 1;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }
}

async function waitFor(condition, ms = 10000) {
  const end = Date.now() + ms;
  while (!condition() && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 20));
  return condition();
}

test('published VP8 at 640x480 then 1280x720: exactly two video-information texts, RTP out of the packetizer', async () => {
  const clips = [vp8Rtp(640, 480, 6), vp8Rtp(1280, 720, 4)];
  const texts = [];
  const publisher = new kit.TestStream();
  const subscriber = new kit.TestStream();
  const constructor = new VideoFrameConstructor((text) => texts.push(text));
  const packetizer = new VideoFramePacketizer(false, false);
  constructor.bindTransport(publisher);
  packetizer.bindTransport(subscriber);
  assert.strictEqual(subscriber.videoSinkSsrc(), packetizer.ssrc());
  constructor.addDestination(packetizer);
  await play(publisher, clips);
  assert.ok(await waitFor(() => texts.length >= 2), JSON.stringify(texts));
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepStrictEqual(texts, [
    '{"video": {"parameters": {"resolution": {"width":640, "height":480}}}}',
    '{"video": {"parameters": {"resolution": {"width":1280, "height":720}}}}',
  ]);
  const rtp = subscriber.takePackets().filter((p) => p[1] < 200 || p[1] > 206);
  assert.ok(rtp.length > 0);
  for (const packet of rtp) assert.strictEqual(packet.readUInt32BE(8), packetizer.ssrc());
  constructor.removeDestination(packetizer);
  constructor.close();
  packetizer.close();
  publisher.close();
  subscriber.close();
});

test('a callback that closes its constructor ends the texts cleanly', async () => {
  const clips = [vp8Rtp(640, 480, 4), vp8Rtp(1280, 720, 4)];
  const texts = [];
  const publisher = new kit.TestStream();
  const constructor = new VideoFrameConstructor((text) => {
    texts.push(text);
    publisher.close();  // the stream goes first, as the script layer does it
    constructor.enable(false);
    constructor.close();
    constructor.close();
  });
  constructor.bindTransport(publisher);
  await play(publisher, clips);  // feeding the closed stream does nothing
  assert.ok(await waitFor(() => texts.length >= 1));
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepStrictEqual(texts, ['{"video": {"parameters": {"resolution": {"width":640, "height":480}}}}']);
});
