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
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../../../../..');
const LIMIT_S = 150;

test('rank changes follow the loudest of three publishers', () => {
  const driver = path.join(ROOT, 'examples/relay/headless.js');
  const result = spawnSync('timeout', ['-k', '5', String(LIMIT_S), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec "${process.execPath}" "${driver}" --ranking --json`], { env: process.env, encoding: 'utf8' });
  const where = `exit ${result.status} (124: timed out):\n${result.stdout.slice(-3000)}\n${result.stderr.slice(-2000)}`;
  let summary;
  try {
    summary = JSON.parse(result.stdout.trim().split('\n').pop());
  } catch (e) {
    assert.fail(`no summary: ${where}`);
  }
  assert.strictEqual(summary.error, undefined, summary.error);
  assert.strictEqual(result.status, 0, where);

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
