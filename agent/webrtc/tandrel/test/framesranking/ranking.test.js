// End to end through real browsers: three headless Chromium pages publish
// steady tones of different loudness (Chromium writes the audio-level header
// extension from the real level), a fourth subscribes, and the relay ranks
// the publishers' audio with a Sonvex onto the subscriber's audio
// packetizer. The rank-change texts that reach the subscriber's page must
// follow the loudest publisher: at the start, after two gains change, and
// after the loudest leaves. The loudest at the start was neither added first
// nor last, so a ranking that ignores the levels fails. Runs the example's
// headless driver in a loopback-only network namespace under a watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { runHeadless } = require('../fixtures/headless');

const LIMIT_S = 150;

test('rank changes follow the loudest of three publishers', () => {
  const { status, summary, where } = runHeadless(['--ranking'], LIMIT_S);
  assert.ok(summary, `no summary: ${where}`);
  assert.strictEqual(summary.error, undefined, summary.error);
  assert.strictEqual(status, 0, where);

  const text = (id) => JSON.stringify([[id, id]]);
  assert.deepStrictEqual(summary.steps.map((s) => [s.what, s.last]), [
    ['start', text('publish-2')],
    ['gains change', text('publish-1')],
    ['the loudest leaves', text('publish-3')],
  ]);
  // Every text of the server's Sonvex reached the page, in order.
  assert.deepStrictEqual(summary.steps.flatMap((s) => s.arrived), summary.rankChanges);
  // The subscriber hears the ranked audio.
  assert.ok(summary.audioPackets >= 50, `audio packets: ${summary.audioPackets}`);
});
