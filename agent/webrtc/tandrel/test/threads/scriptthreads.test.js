// Every script method of WebRtcConnection and MediaStream called while
// media flows between two connections. In an AddressSanitizer build the
// child node runs the sanitized add-ons, whose connection core checks the
// thread of every worker-only operation: a method that reaches one on the
// script thread aborts the child with the operation's name.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runIsolated, sanitizerReports } = require('../../../../addons/test/isolated');

test('every script method while audio flows: no thread check fires, audio flows until stop', async () => {
  const run = await runIsolated(path.join(__dirname, 'fixtures', 'everymethod.js'), [], { seconds: 120 });
  const where = `status ${run.status} signal ${run.signal}\n${run.stdout.slice(-2000)}\n${run.stderr.slice(-6000)}`;
  assert.doesNotMatch(run.stderr, /thread check failed/, where);
  assert.deepStrictEqual(sanitizerReports(run.stderr), [], where);
  assert.strictEqual(run.status, 0, where);
  const r = run.json;
  assert.strictEqual(r.error, undefined, r.error);
  assert.ok(r.ready, 'both connections ready');

  assert.ok(r.before > 0 && r.during > 0, `frames before ${r.before}, while the methods ran ${r.during}`);
  assert.strictEqual(r.afterStop, 0, 'a receiver got audio after stop');
  for (const side of ['send', 'recv']) {
    const c = r.connections[side];
    assert.deepStrictEqual([c.state, c.localSdp, c.init, c.remoteSdp, c.last], [104, true, true, true, true], side);
    assert.strictEqual(typeof c.added, 'boolean', side);
    assert.strictEqual(typeof c.removed, 'boolean', side);
    assert.strictEqual(c.audioSsrc, 1234, side);
    assert.deepStrictEqual(c.videoSsrcs, [5, 6], side);
    // init reports the current state again; the remote SDP applied again
    // comes back processed.
    assert.deepStrictEqual(r.events[side].filter((code) => code !== 201).slice(0, 2), [104, 203], side);
    const s = r.streams[side];
    assert.deepStrictEqual([s.init, s.state, s.slideShow, s.metadata, s.stats], [true, 104, false, true, true], side);
  }
  assert.strictEqual(r.offer, true);
});
