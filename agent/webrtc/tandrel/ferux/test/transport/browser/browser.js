// Real-browser check of the DTLS-SRTP transport, driving headless Chromium
// (Debian's package, through playwright-core) and transport-tool:
//   publish: Chromium sends fake camera and microphone to the tool, which
//            answers as DTLS client, unprotects the media and asks for a key
//            frame; Chromium's own statistics must show the PLI.
//   offer:   Chromium answers the tool's offer; the tool, DTLS server, must
//            become ready.
//   node browser.js <transport-tool> [publish|offer|all]
// Run inside a loopback-only network namespace (see TransportBrowser.cmake).
'use strict';
const assert = require('assert');
const readline = require('readline');
const { spawn } = require('child_process');
const { evaluate, withPage, makeOffer, applyAnswer, answerOffer } = require('../../sdp/browser/chromium');

// Host candidates as addresses, not mDNS names: libnice resolves no names.
const EXTRA_FLAGS = ['--disable-features=WebRtcHideLocalIpsWithMdns'];

const [tool, which = 'all'] = process.argv.slice(2);

// The tool as a child process: lines in, lines out, each awaitable.
class Tool {
  constructor(mode, seconds) {
    this.proc = spawn(tool, [mode, '--seconds', String(seconds)], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    this.waiters = [];
    this.exited = new Promise((resolve) => this.proc.on('exit', (code) => resolve(code)));
    readline.createInterface({ input: this.proc.stdout }).on('line', (line) => {
      this.lines.push(line);
      this.waiters = this.waiters.filter((w) => !(w.test(line) && (w.resolve(line), true)));
    });
  }
  send(text) { this.proc.stdin.write(text); }
  // Resolves with the first line (seen or to come) that matches, or rejects.
  waitLine(re, ms, what) {
    const seen = this.lines.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
      this.waiters.push({ test: (l) => re.test(l), resolve: (l) => { clearTimeout(timer); resolve(l); } });
    });
  }
  async sdp() {
    await this.waitLine(/^sdp-end$/, 15000, 'the tool\'s SDP');
    const start = this.lines.indexOf('sdp-begin');
    return this.lines.slice(start + 1, this.lines.indexOf('sdp-end')).join('\r\n') + '\r\n';
  }
  async finish() {
    this.send('quit\n');
    this.proc.stdin.end();
    const code = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r('timeout'), 15000))]);
    if (code === 'timeout') this.proc.kill('SIGKILL');
    return code;
  }
}

// What an offer announces: its SSRCs and payload types.
function announced(sdp) {
  const ssrcs = new Set([...sdp.matchAll(/^a=ssrc:(\d+) /gm)].map((m) => Number(m[1])));
  const pts = new Set([...sdp.matchAll(/^a=rtpmap:(\d+) /gm)].map((m) => Number(m[1])));
  return { ssrcs, pts };
}

async function publish(page) {
  const offer = await makeOffer(page, 'av-bundle');
  const t = new Tool('answer', 60);
  try {
    t.send(offer.replace(/\r/g, '') + 'end\n');
    const answer = await t.sdp();
    const error = await applyAnswer(page, answer);
    assert.strictEqual(error, '', `Chromium refused the answer:\n${error}`);
    console.log('Chromium accepted the answer of the transport tool.');
    await t.waitLine(/^state: ready$/, 20000, 'the transport to become ready');
    console.log('ICE connected and the DTLS handshake completed: the transport is ready (DTLS client).');
    const pli = await t.waitLine(/^pli: /, 10000, 'the PLI');
    console.log(`The tool saw video and sent a key-frame request (${pli}).`);
    const pliCount = await evaluate(page, 'the PLI count', async () => {
      for (let i = 0; i < 100; ++i) {
        const stats = await window.pc.getStats();
        for (const s of stats.values()) {
          if (s.type === 'outbound-rtp' && s.kind === 'video' && s.pliCount >= 1) return s.pliCount;
        }
        await new Promise((r) => setTimeout(r, 100));
      }
      return 0;
    });
    assert.ok(pliCount >= 1, 'Chromium\'s statistics show no PLI');
    console.log(`Chromium's own statistics count ${pliCount} PLI received.`);
    await new Promise((r) => setTimeout(r, 2000));
    assert.strictEqual(await t.finish(), 0, 'the tool did not end ready');
  } finally {
    t.proc.kill('SIGKILL');
  }
  const { ssrcs, pts } = announced(offer);
  let matching = 0;
  for (const line of t.lines.filter((l) => l.startsWith('rtp: '))) {
    const [, ssrc, pt, count] = line.match(/^rtp: ssrc (\d+) pt (\d+) count (\d+)$/).map(Number);
    assert.ok(ssrcs.has(ssrc), `SSRC ${ssrc} is not in Chromium's offer`);
    assert.ok(pts.has(pt), `payload type ${pt} is not in Chromium's offer`);
    matching += count;
    console.log(`  unprotected ${count} RTP packets of SSRC ${ssrc}, payload type ${pt}`);
  }
  assert.ok(matching > 50, `only ${matching} RTP packets were unprotected`);
  console.log(`The tool unprotected ${matching} RTP packets, all with SSRCs and payload types of Chromium's offer.`);
}

async function offer(page) {
  const t = new Tool('offer', 60);
  try {
    const ours = await t.sdp();
    const { error, answer } = await answerOffer(page, ours);
    assert.strictEqual(error, '', `Chromium refused the tool's offer:\n${error}`);
    assert.match(answer, /^a=setup:active\r$/m, 'Chromium did not take the DTLS client role');
    console.log('Chromium accepted the offer of the transport tool and answered as DTLS client.');
    t.send(answer.replace(/\r/g, '') + 'end\n');
    await t.waitLine(/^state: ready$/, 20000, 'the transport to become ready');
    console.log('The transport became ready as DTLS server.');
    assert.strictEqual(await t.finish(), 0, 'the tool did not end ready');
  } finally {
    t.proc.kill('SIGKILL');
  }
}

withPage(async (page) => {
  if (which === 'publish' || which === 'all') await publish(page);
  if (which === 'offer' || which === 'all') await offer(page);
}, EXTRA_FLAGS).catch((e) => {
  console.error(`FAILED: ${e.message || e}`);
  process.exit(1);
});
