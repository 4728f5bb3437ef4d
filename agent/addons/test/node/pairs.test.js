'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawn } = require('node:child_process');

const PAIRS = 10;

// Runs fixtures/pairs.js inside its own loopback-only network namespace,
// under a watchdog. Resolves with its JSON lines and the time (on this
// process's clock) from its "closing" line to its exit.
function runPairs(seconds = 90) {
  const script = path.join(__dirname, 'fixtures', 'pairs.js');
  const child = spawn('timeout', ['-k', '5', String(seconds), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec "${process.execPath}" "${script}"`], { env: process.env });
  let stdout = '';
  let stderr = '';
  let closedAt;
  child.stdout.on('data', (chunk) => {
    stdout += chunk;
    if (closedAt === undefined && stdout.includes('"closing"')) closedAt = Date.now();
  });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve) => {
    child.on('exit', (status, signal) => {
      const lines = stdout.trim().split('\n').map((line) => {
        try {
          return JSON.parse(line);
        } catch (e) {
          return {};
        }
      });
      resolve({ status, signal, stderr, lines, exitMs: closedAt === undefined ? undefined : Date.now() - closedAt });
    });
  });
}

test('ten connected pairs with media: remove by id and stop detach, then closing all lets node exit at once',
  async () => {
    const run = await runPairs();
    const where = `exit ${run.status} (124: timed out), signal ${run.signal}: ${run.stderr.slice(-2000)}`;
    assert.strictEqual(run.status, 0, where);
    const [result, closing] = run.lines.slice(-2);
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
    assert.ok(run.exitMs < 3000, `exited ${run.exitMs} ms after it began to close`);
  });
