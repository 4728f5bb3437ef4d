// End to end through real browsers on the frame road: headless Chromium A
// publishes its fake camera and microphone; the publisher stream's video goes
// through a VideoFrameConstructor and a VideoFramePacketizer, its audio
// through an AudioFrameConstructor and an AudioFramePacketizer, to the
// subscriber stream and Chromium B, which subscribes with its own offer (the
// stream maps the packetizers' payload types to B's numbers) and with the
// add-on's. Then C subscribes beside B on A's one pair of constructors, each
// with its own packetizers. Every key-frame request must come from the
// subscribers: the server sends none of its own on this road. Runs the
// example's headless driver in a loopback-only network namespace under a
// watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { runHeadless } = require('../fixtures/headless');

const LIMIT_S = 150;

function checkDecoded(what, received, width) {
  const { video, audio } = received;
  assert.ok(video.framesDecoded >= 60, `${what}: ${JSON.stringify(video)}`);
  assert.strictEqual(video.frameWidth, width, what);
  assert.ok(audio.packetsReceived >= 100, `${what}: ${JSON.stringify(audio)}`);
}

test('a published stream reaches subscribing browsers through the frame add-ons', async (t) => {
  const { status, summary, where } = runHeadless(['--frames'], LIMIT_S);
  assert.ok(summary, `no summary: ${where}`);
  assert.strictEqual(status, 0, where);
  assert.strictEqual(summary.error, undefined, summary.error);
  assert.strictEqual(summary.road, 'frames');
  const width = summary.publisher.width;
  assert.strictEqual(width, 640);

  await t.test('B subscribes with its own offer, then with the add-on\'s', () => {
    assert.deepStrictEqual(summary.subscriptions.map((s) => s.mode), ['browser', 'addon']);
    for (const sub of summary.subscriptions) {
      assert.strictEqual(sub.error, '', `${sub.mode}: ${sub.error}`);
      checkDecoded(sub.mode, sub.received, width);
      assert.ok(sub.pliToPublisher >= 1, `${sub.mode}: no key-frame request reached A`);
    }
    // The video-information callback reports the publisher's resolution.
    assert.ok(summary.videoInfo.length >= 1, 'no video-information text');
    assert.match(summary.videoInfo.join('\n'), new RegExp(`${width}`));
  });

  await t.test('two subscribers on one constructor both decode, and a PLI from either reaches A', () => {
    assert.deepStrictEqual(summary.shared.map((s) => [s.name, s.mode]), [['B', 'addon'], ['C', 'browser']]);
    assert.notStrictEqual(summary.shared[0].id, summary.shared[1].id);
    for (const sub of summary.shared) {
      checkDecoded(sub.name, sub.received, width);
      assert.ok(sub.pliSent >= 1, `${sub.name} sent no key-frame request in the gap of its video`);
      assert.ok(sub.pliToPublisher >= 1, `${sub.name}'s key-frame request did not reach A`);
    }
    // One pair of constructors: A's publisher session is the only one.
    assert.strictEqual(summary.sessions.filter((s) => s.role === 'publish').length, 1);
  });
});
