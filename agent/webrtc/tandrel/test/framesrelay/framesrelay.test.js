// End to end through real browsers on the frame road: headless Chromium A
// publishes its fake camera and microphone; the publisher stream's video goes
// through a VideoFrameConstructor and a VideoFramePacketizer, its audio
// through an AudioFrameConstructor and an AudioFramePacketizer, to the
// subscriber stream and Chromium B. B's key-frame requests must reach A: the
// server sends none of its own on this road. Runs the example's headless
// driver in a loopback-only network namespace under a watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { runHeadless } = require('../fixtures/headless');

const LIMIT_S = 120;

test('a published stream reaches a subscribing browser through the frame add-ons', () => {
  const { status, summary, where } = runHeadless(['--frames'], LIMIT_S);
  assert.ok(summary, `no summary: ${where}`);
  assert.strictEqual(status, 0, where);
  assert.strictEqual(summary.error, undefined, summary.error);
  assert.strictEqual(summary.road, 'frames');
  const width = summary.publisher.width;
  assert.strictEqual(width, 640);

  assert.strictEqual(summary.subscriptions.length, 1);
  const [sub] = summary.subscriptions;
  assert.strictEqual(sub.error, '', sub.error);
  const { video, audio } = sub.received;
  assert.ok(video.framesDecoded >= 60, JSON.stringify(video));
  assert.strictEqual(video.frameWidth, width);
  assert.ok(audio.packetsReceived >= 100, JSON.stringify(audio));
  assert.ok(sub.pliToPublisher >= 1, `no key-frame request from B reached A: ${sub.pliToPublisher}`);
  // The video-information callback reports the publisher's resolution.
  assert.ok(summary.videoInfo.length >= 1, 'no video-information text');
  assert.match(summary.videoInfo.join('\n'), new RegExp(`${width}`));
});
