// Shut-down of the whole road while a browser's media flows through it: the
// add-ons of one node process closed in each order that the script layer may
// use, and process.exit with everything open. In an AddressSanitizer build
// the child node runs with the sanitizer runtime preloaded, and any report
// (memory error, undefined behaviour, a leak at the clean exit) fails.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { ASAN, runIsolated, sanitizerReports } = require('../isolated');

const fixture = (name) => path.join(__dirname, 'fixtures', `${name}.js`);
// The bound from the issue of the road: a process with live media exits in it.
const EXIT_LIMIT_MS = 2500;

function where(run) {
  return `status ${run.status} signal ${run.signal} (124: watchdog)\n${run.stdout.slice(-2000)}\n` +
    `${run.stderr.slice(-6000)}`;
}

test('every close order while media flows leaves the process sound', async () => {
  const run = await runIsolated(fixture('closeorders'), [], { seconds: ASAN ? 400 : 200 });
  assert.deepStrictEqual(sanitizerReports(run.stderr), [], where(run));
  assert.ok(run.json, where(run));
  assert.strictEqual(run.json.error, undefined, run.json.error);
  assert.strictEqual(run.status, 0, where(run));
  const { cases } = run.json;
  assert.ok(cases.length >= 2);
  for (const c of cases) {
    // The road was complete when the closing began: video through the frame
    // add-ons, audio through the ranking object onto its packetizer output.
    assert.ok(c.received.framesDecoded >= 10, `${c.name}: ${JSON.stringify(c.received)}`);
    assert.ok(c.received.audioPackets >= 25, `${c.name}: ${JSON.stringify(c.received)}`);
    assert.match(c.videoInfo.join(), /"width":640/, c.name);
    assert.ok(c.ranks.some((r) => JSON.parse(r)[0][0].endsWith('-pub')), `${c.name}: ${c.ranks}`);
  }
  // Each road's threads (its ranking thread, its own pools) are joined once
  // it is closed: none pile up from road to road. The libraries' own lazy
  // thread pools may add one or two.
  const threads = cases.map((c) => c.threads);
  assert.ok(Math.max(...threads.slice(1)) - threads[1] <= 2, JSON.stringify(threads));
});

test('process.exit during media gives status 0 in time', async () => {
  for (const from of ['timer', 'callback']) {
    // process.exit skips node's own teardown, so node's memory stays
    // reachable-but-unfreed: no leak check here.
    const run = await runIsolated(fixture('exitduring'), [from], { seconds: 120, leaks: false });
    assert.deepStrictEqual(sanitizerReports(run.stderr), [], `${from}: ${where(run)}`);
    const exiting = run.lineTimes.find((l) => l.line.startsWith('{"exiting"'));
    assert.ok(exiting, `${from}: ${where(run)}`);
    assert.strictEqual(run.status, 0, `${from}: ${where(run)}`);
    const took = run.exitTime - exiting.at;
    assert.ok(took < EXIT_LIMIT_MS, `${from}: exit took ${took} ms`);
    const { received } = JSON.parse(exiting.line);
    assert.ok(received.framesDecoded >= 10 && received.audioPackets >= 25, `${from}: ${JSON.stringify(received)}`);
  }
});
