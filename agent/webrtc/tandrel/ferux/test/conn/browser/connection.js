// Real-browser check of the peer connection: headless Chromium (Debian's
// package, through playwright-core) offers audio and video in one BUNDLE
// group; connection-tool applies the offer to a connection, whose answer
// Chromium must accept, and both ends must connect (the connection reports
// CONN_READY, Chromium's peer connection "connected").
//   node connection.js <connection-tool>
// Run inside a loopback-only network namespace (see ConnBrowser.cmake).
'use strict';
const assert = require('assert');
const readline = require('readline');
const { spawn } = require('child_process');
const { evaluate, withPage, makeOffer, applyAnswer } = require('../../sdp/browser/chromium');

// Host candidates as addresses, not mDNS names: libnice resolves no names.
const EXTRA_FLAGS = ['--disable-features=WebRtcHideLocalIpsWithMdns'];
const [tool] = process.argv.slice(2);

function startTool() {
  const proc = spawn(tool, ['--seconds', '60'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let waiters = [];
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    lines.push(line);
    waiters = waiters.filter((w) => !(w.re.test(line) && (w.resolve(line), true)));
  });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const waitLine = (re, ms, what) => {
    if (lines.some((l) => re.test(l))) return Promise.resolve(lines.find((l) => re.test(l)));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
      waiters.push({ re, resolve: (l) => { clearTimeout(timer); resolve(l); } });
    });
  };
  return { proc, lines, exited, waitLine };
}

withPage(async (page) => {
  const offer = await makeOffer(page, 'av-bundle');
  assert.match(offer, /^a=group:BUNDLE 0 1\r$/m, 'Chromium did not bundle audio and video');
  const t = startTool();
  try {
    t.proc.stdin.write(offer.replace(/\r/g, '') + 'end\n');
    await t.waitLine(/^sdp-end$/, 15000, 'the connection\'s answer');
    const answer = t.lines.slice(t.lines.indexOf('sdp-begin') + 1, t.lines.indexOf('sdp-end')).join('\r\n') + '\r\n';
    assert.match(answer, /^a=setup:active\r$/m, 'the answer does not take the DTLS client role');
    const error = await applyAnswer(page, answer);
    assert.strictEqual(error, '', `Chromium refused the connection's answer:\n${error}\n${answer}`);
    console.log('Chromium accepted the answer of the connection.');
    await t.waitLine(/^state: (ready|failed)$/, 20000, 'the connection to become ready');
    assert.ok(t.lines.includes('state: ready'), `the connection failed: ${t.lines.join(' | ')}`);
    console.log('The connection reported CONN_READY.');
    const state = await evaluate(page, 'the connection state', async () => {
      for (let i = 0; i < 100 && window.pc.connectionState !== 'connected'; ++i) {
        await new Promise((r) => setTimeout(r, 100));
      }
      return window.pc.connectionState;
    });
    assert.strictEqual(state, 'connected', 'Chromium\'s peer connection did not connect');
    console.log('Chromium\'s peer connection is connected.');
    const events = t.lines.filter((l) => l.startsWith('event: ')).map((l) => l.split(' ')[1]);
    assert.deepStrictEqual(events.filter((e) => e !== '203'), ['103', '104'], `events: ${events}`);
    assert.ok(events.includes('203'), 'no CONN_SDP_PROCESSED');
    t.proc.stdin.write('quit\n');
    t.proc.stdin.end();
    const code = await Promise.race([t.exited, new Promise((r) => setTimeout(() => r('timeout'), 15000))]);
    assert.strictEqual(code, 0, 'the tool did not end ready');
  } finally {
    t.proc.kill('SIGKILL');
  }
}, EXTRA_FLAGS).catch((e) => {
  console.error(`FAILED: ${e.message || e}`);
  process.exit(1);
});
