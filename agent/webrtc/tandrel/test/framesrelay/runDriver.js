// Runs a headless driver script in a loopback-only network namespace under a
// watchdog and returns the JSON summary that it prints as its last line.
// Fails the calling test when the driver timed out, failed or printed none.
'use strict';
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');

function runDriver(script, args, limitS) {
  const quoted = args.map((a) => `"${a}"`).join(' ');
  const result = spawnSync('timeout', ['-k', '5', String(limitS), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec "${process.execPath}" "${script}" ${quoted}`], { env: process.env, encoding: 'utf8' });
  const where = `exit ${result.status} (124: timed out):\n${result.stdout.slice(-3000)}\n${result.stderr.slice(-2000)}`;
  let summary;
  try {
    summary = JSON.parse(result.stdout.trim().split('\n').pop());
  } catch (e) {
    assert.fail(`no summary: ${where}`);
  }
  assert.strictEqual(result.status, 0, where);
  assert.strictEqual(summary.error, undefined, summary.error);
  return summary;
}

module.exports = { runDriver };
