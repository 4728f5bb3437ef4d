// End to end through real browsers on the relay's frame road, with a change
// of resolution while the media flows, for each video codec the road carries:
// Chromium A publishes at 640x480 and switches its camera to 1280x720;
// A -> tandrel -> VideoFrameConstructor -> VideoFramePacketizer -> tandrel ->
// Chromium B. B must decode at both sizes, in that order, a key-frame
// request of B must reach A, and the constructor's video-information
// callback must report exactly the two sizes. Each run is the driver beside
// this file in a loopback-only network namespace under a watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runDriver } = require('../../fixtures/headless');

const LIMIT_S = 120;
const WANT_FRAMES = 60;
const WANT_AUDIO_PACKETS = 100;
const infoText = (w, h) => `{"video": {"parameters": {"resolution": {"width":${w}, "height":${h}}}}}`;

const CODECS = [
  { videoCodec: 'vp8', mimeType: 'video/VP8' },
  { videoCodec: 'vp9', mimeType: 'video/VP9' },
  { videoCodec: 'h264', mimeType: 'video/H264' },
];

for (const { videoCodec, mimeType } of CODECS) {
  test(`${mimeType} from A reaches B at 640x480 and then at 1280x720`, () => {
    const { status, summary: s, where } = runDriver(path.join(__dirname, 'driver.js'), ['--video-codec', videoCodec],
      LIMIT_S);
    assert.ok(s, `no summary: ${where}`);
    assert.strictEqual(status, 0, where);
    assert.strictEqual(s.error, undefined, s.error);
    const brief = JSON.stringify({ ...s, sessions: undefined });
    assert.strictEqual(s.contentHint, 'detail', brief);
    // A really encodes the codec, and B really receives it.
    assert.strictEqual(s.publisherVideo.mimeType, mimeType, brief);
    assert.strictEqual(s.subscriberVideo.mimeType, mimeType, brief);

    // First size: enough video and audio, and the start-up key-frame
    // requests reach A; then B's own request (in a gap of its video) does.
    const { video, audio } = s.before;
    assert.deepStrictEqual([video.frameWidth, video.frameHeight], [640, 480], brief);
    assert.ok(video.framesDecoded >= WANT_FRAMES, brief);
    assert.ok(audio.packetsReceived >= WANT_AUDIO_PACKETS, brief);
    assert.ok(s.pliToPublisher >= 1, `no key-frame request reached A: ${brief}`);
    assert.ok(s.keyFrameRequest.sent >= 1 && s.keyFrameRequest.reached >= 1,
      `no key-frame request from B reached A: ${brief}`);

    // Second size: the camera switched, A encodes at it, B decodes at it.
    assert.deepStrictEqual(s.cameraAfter, { width: 1280, height: 720 }, brief);
    assert.deepStrictEqual([s.publisherVideoAfter.frameWidth, s.publisherVideoAfter.frameHeight], [1280, 720], brief);
    assert.deepStrictEqual([s.after.video.frameWidth, s.after.video.frameHeight], [1280, 720], brief);
    assert.ok(s.framesAtSecond >= WANT_FRAMES, brief);
    assert.deepStrictEqual(s.sizesSeen, ['640x480', '1280x720'], brief);

    // One video-information text per size, nothing else.
    assert.deepStrictEqual(s.videoInfo, [infoText(640, 480), infoText(1280, 720)]);
  });
}
