// End to end through real browsers: three headless Chromium pages publish
// steady tones of different loudness (Chromium writes the audio-level header
// extension from the real level), a fourth subscribes, and the relay ranks
// the publishers' audio with a Sonvex onto the subscriber's audio
// packetizer. The rank-change texts that reach the subscriber's page must
// follow the loudest publisher: at the start, after two gains change, and
// after the loudest leaves; a second subscription starts from the current
// ranking. The loudest at the start was neither added first nor last, so a
// ranking that ignores the levels fails. The subscriber's page shows what it
// receives in words and numbers, and the loudest by name; the relay gives
// log4cxx its configuration, so log4cxx has no complaint. Runs the example's
// headless driver in a loopback-only network namespace under a watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { runHeadless } = require('../fixtures/headless');

const LIMIT_S = 150;

test('rank changes follow the loudest of three publishers', () => {
  const { status, summary, stderr, where } = runHeadless(['--ranking'], LIMIT_S);
  assert.ok(summary, `no summary: ${where}`);
  assert.strictEqual(summary.error, undefined, summary.error);
  assert.strictEqual(status, 0, where);
  assert.doesNotMatch(stderr, /log4cxx: No appender|Please initialize the log4cxx system/);

  const text = (id) => JSON.stringify([[id, id]]);
  assert.deepStrictEqual(summary.steps.map((s) => [s.what, s.last, s.shown.loudest]), [
    ['start', text('publish-2'), 'publish-2'],
    ['gains change', text('publish-1'), 'publish-1'],
    ['the loudest leaves', text('publish-3'), 'publish-3'],
    ['subscribes again', text('publish-3'), 'publish-3'],
  ]);
  // Counts with thousands separators, the frame size, each loss with its share.
  const COUNT = /^\d{1,3}(,\d{3})*$/;
  const count = (shown) => (COUNT.test(shown) ? Number(shown.replace(/,/g, '')) : NaN);
  for (const { what, shown } of summary.steps) {
    const at = `${what}: ${JSON.stringify(shown)}`;
    assert.ok(count(shown.videoFrames) > 0, at);
    assert.match(shown.videoSize, /^[1-9]\d* × [1-9]\d*$/, at);
    assert.ok(count(shown.videoPackets) >= count(shown.videoFrames), at);
    assert.ok(count(shown.audioPackets) >= 50, at);
    for (const lost of [shown.videoLost, shown.audioLost]) {
      assert.match(lost, /^\d{1,3}(,\d{3})* \(\d+\.\d %\)$/, at);
    }
  }
  // Every text of the server's Sonvex reached the first subscription's page,
  // in order; the second one's page got the current ranking once.
  const [again] = summary.steps.splice(-1);
  assert.deepStrictEqual(summary.steps.flatMap((s) => s.arrived), summary.rankChanges);
  assert.deepStrictEqual(again.arrived, [text('publish-3')]);
  // Both subscriptions hear the ranked audio (the second on the reused output).
  for (const step of [...summary.steps, again]) {
    assert.ok(step.audioPackets >= 50, `${step.what}: audio packets ${step.audioPackets}`);
  }
});
