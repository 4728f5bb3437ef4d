'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runIsolated } = require('../isolated');

const PAIRS = 10;

test('ten connected pairs with media: remove by id and stop detach, then closing all lets node exit at once',
  async () => {
    const run = await runIsolated(path.join(__dirname, 'fixtures', 'pairs.js'), [], { seconds: 90 });
    const where = `exit ${run.status} (124: timed out), signal ${run.signal}: ${run.stderr.slice(-2000)}`;
    assert.strictEqual(run.status, 0, where);
    const lines = run.lineTimes.slice(-2).map(({ line, at }) => ({ ...JSON.parse(line), at }));
    const [result, closing] = lines.slice(-2);
    assert.strictEqual(result.error, undefined, result.error);
    assert.strictEqual(result.ready, PAIRS, 'every pair ready');
    const all = (n) => Array(PAIRS).fill(n);
    assert.deepStrictEqual(result.flowing, all(2), 'two frames reach every destination');
    assert.deepStrictEqual(result.afterRemovingNobody, all(2), 'an id no stream has detaches nothing');
    assert.deepStrictEqual(result.afterRemovingPair0, [0, ...all(2).slice(1)], 'only the stream of that id');
    assert.deepStrictEqual(result.afterStop, all(0), 'stop detaches every stream');
    assert.ok(closing.closing > 0, 'closed from its last callback');
    // Closing waits for nothing pending (not the streams' 30-second
    // statistics log), and nothing is left to keep node running.
    const exitMs = run.exitTime - closing.at;
    assert.ok(exitMs < 3000, `exited ${exitMs} ms after it began to close`);
  });
