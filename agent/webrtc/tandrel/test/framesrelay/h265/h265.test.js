// End to end with real WebRTC peers on the relay's frame road for H.265,
// which this machine's Chromium neither encodes nor decodes: GStreamer
// webrtcbin A publishes at 640x480 and switches to 1280x720; A -> tandrel
// -> VideoFrameConstructor -> VideoFramePacketizer -> tandrel -> webrtcbin
// B, which decodes both sizes, in that order. B's key-frame request (a FIR)
// must reach A's encoder, and the constructor's video-information callback
// must report exactly the two sizes. The run is the driver beside this
// file in a loopback-only network namespace under a watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runDriver } = require('../../fixtures/headless');

const LIMIT_S = 90;
const WANT_FRAMES = 60;
const infoText = (w, h) => `{"video": {"parameters": {"resolution": {"width":${w}, "height":${h}}}}}`;

test('H.265 from webrtcbin A reaches webrtcbin B at 640x480 and then at 1280x720', () => {
  const { status, summary: s, where } = runDriver(path.join(__dirname, 'driver.js'), [], LIMIT_S);
  assert.ok(s, `no summary: ${where}`);
  assert.strictEqual(status, 0, where);
  const brief = JSON.stringify({ ...s, sessions: undefined });
  assert.strictEqual(s.error, undefined, brief);
  for (const peer of s.peers) assert.deepStrictEqual(peer.errors, [], `${peer.role}: ${peer.stderr}`);

  // H.265 is what both sides negotiated: A's offer with the add-on's answer,
  // the add-on's offer (payload type 121) with B's answer.
  const sdpOf = (role, code) => s.sessions.find((x) => x.role === role).log.find((e) => e.code === code && e.message)
    .message;
  assert.match(sdpOf('publish', 203), /^a=rtpmap:96 H265\/90000$/m);
  assert.match(sdpOf('subscribe', 101), /^m=video 1 UDP\/TLS\/RTP\/SAVPF 121$/m);
  assert.match(s.peers.find((p) => p.role === 'subscribe').last.answer.sdp, /^a=rtpmap:121 H265\/90000\r$/m);

  // First size, then B's key-frame request: it reached A, which sent a key frame.
  assert.deepStrictEqual([s.before.width, s.before.height], [640, 480], brief);
  assert.ok(s.before.frames >= WANT_FRAMES, brief);
  assert.ok(s.requestsAtA >= 1, `B's key-frame request did not reach A: ${brief}`);
  assert.ok(s.keyFramesAtA >= 1, brief);

  // Second size: A encodes at it, B decodes at it.
  assert.deepStrictEqual([s.encodedAfter.width, s.encodedAfter.height], [1280, 720], brief);
  assert.deepStrictEqual([s.after.width, s.after.height], [1280, 720], brief);
  assert.ok(s.framesAtSecond >= WANT_FRAMES, brief);
  assert.deepStrictEqual(s.sizesSeen, ['640x480', '1280x720'], brief);

  // One video-information text per size, nothing else.
  assert.deepStrictEqual(s.videoInfo, [infoText(640, 480), infoText(1280, 720)]);
});
