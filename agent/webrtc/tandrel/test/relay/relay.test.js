// End to end through real browsers: headless Chromium A publishes its fake
// camera and microphone, the add-on relays A's stream to a subscriber stream,
// and Chromium B receives it, once with its own offer and once with the
// add-on's. Runs the example's headless driver in a loopback-only network
// namespace under a watchdog.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../../../../..');
const LIMIT_S = 170;

function runRelay() {
  const driver = path.join(ROOT, 'examples/relay/headless.js');
  const result = spawnSync('timeout', ['-k', '5', String(LIMIT_S), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec "${process.execPath}" "${driver}" --json`], { env: process.env, encoding: 'utf8' });
  const lines = result.stdout.trim().split('\n');
  let summary = {};
  try {
    summary = JSON.parse(lines.pop());
  } catch (e) {
    summary = { error: 'no summary' };
  }
  return { status: result.status, stdout: result.stdout, stderr: result.stderr, summary };
}

// The connection's events are exactly the states and events that the add-on
// defines, with their messages: the initial state (and the offer, when the
// add-on offers), the processed remote SDP with the local description,
// trickled candidates for "audio" and "video", and the ready state.
function checkEvents(session, addonOffers) {
  const log = session.log;
  const where = `${session.id}: ${JSON.stringify(log.map((e) => e.code))}`;
  assert.deepStrictEqual(log[0], { code: 101, message: '', streamId: '' }, where);
  let rest = log.slice(1);
  if (addonOffers) {
    assert.strictEqual(rest[0].code, 101, where);
    assert.match(rest[0].message, /^v=0\n[\s\S]*a=group:BUNDLE /, where);
    assert.strictEqual(rest[0].streamId, '', where);
    rest = rest.slice(1);
  }
  assert.deepStrictEqual(rest[rest.length - 1], { code: 104, message: '', streamId: '' }, where);
  const processed = rest.filter((e) => e.code === 203);
  assert.strictEqual(processed.length, 1, where);
  assert.strictEqual(processed[0].streamId, session.id, where);
  assert.match(processed[0].message, /^v=0\n[\s\S]*a=fingerprint:sha-256 /, where);
  const candidates = rest.filter((e) => e.code === 201);
  assert.ok(candidates.length >= 2, where);
  for (const e of candidates) {
    assert.strictEqual(e.streamId, '', where);
    const c = JSON.parse(e.message);
    assert.deepStrictEqual(Object.keys(c).sort(), ['candidate', 'sdpMLineIndex', 'sdpMid'], where);
    assert.ok(['audio', 'video'].includes(c.sdpMid), where);
    assert.match(c.candidate, /^a=candidate:\S+ 1 udp \d+ 127\.0\.0\.1 \d+ typ host/, where);
  }
  assert.strictEqual(rest.length, processed.length + candidates.length + 1, `nothing else: ${where}`);
}

test('a published stream reaches a subscribing browser through the add-on', () => {
  const run = runRelay();
  assert.strictEqual(run.status, 0, `exit ${run.status} (124: timed out):\n${run.stdout.slice(0, 3000)}\n${run.stderr.slice(-2000)}`);
  const { summary } = run;
  assert.strictEqual(summary.error, undefined, summary.error);
  const width = summary.publisher.width;
  assert.strictEqual(width, 640);

  assert.deepStrictEqual(summary.subscriptions.map((s) => s.mode), ['browser', 'addon']);
  for (const sub of summary.subscriptions) {
    assert.strictEqual(sub.error, '', `${sub.mode}: ${sub.error}`);
    const { video, audio } = sub.received;
    assert.ok(video.framesDecoded >= 60, `${sub.mode}: ${JSON.stringify(video)}`);
    assert.strictEqual(video.frameWidth, width, sub.mode);
    assert.ok(audio.packetsReceived >= 100, `${sub.mode}: ${JSON.stringify(audio)}`);
    // getStats gives the stream's statistics tree: an object keyed by SSRC.
    assert.ok(Object.keys(sub.subscriberStats).length > 0, sub.mode);
  }
  assert.ok(Object.keys(summary.publisherStats).length > 0);

  const roles = summary.sessions.map((s) => s.role);
  assert.deepStrictEqual(roles, ['publish', 'subscribe', 'subscribe']);
  checkEvents(summary.sessions[0], false);
  checkEvents(summary.sessions[1], false);
  checkEvents(summary.sessions[2], true);
});
