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
const http = require('http');
const readline = require('readline');
const { spawn, execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const FLAGS = [
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Host candidates as addresses, not mDNS names: libnice resolves no names.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
];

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

async function withPage(fn) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>transport</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = await chromium.launch({ executablePath, headless: true, args: FLAGS, timeout: 30000 });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(20000);
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    return await fn(page);
  } finally {
    await browser.close();
    server.close();
  }
}

// What an offer announces: its SSRCs and payload types.
function announced(sdp) {
  const ssrcs = new Set([...sdp.matchAll(/^a=ssrc:(\d+) /gm)].map((m) => Number(m[1])));
  const pts = new Set([...sdp.matchAll(/^a=rtpmap:(\d+) /gm)].map((m) => Number(m[1])));
  return { ssrcs, pts };
}

async function publish(page) {
  const offer = await page.evaluate(async () => {
    const pc = new RTCPeerConnection();
    window.pc = pc;
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 640, height: 480 } });
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
    const gathered = new Promise((resolve) => {
      pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve());
      setTimeout(resolve, 5000);
    });
    await pc.setLocalDescription(await pc.createOffer());
    await gathered;
    return pc.localDescription.sdp;
  });
  const t = new Tool('answer', 60);
  try {
    t.send(offer.replace(/\r/g, '') + 'end\n');
    const answer = await t.sdp();
    const error = await page.evaluate(async (sdp) => {
      try {
        await window.pc.setRemoteDescription({ type: 'answer', sdp });
        return '';
      } catch (e) {
        return String(e);
      }
    }, answer);
    assert.strictEqual(error, '', `Chromium refused the answer:\n${error}`);
    console.log('Chromium accepted the answer of the transport tool.');
    await t.waitLine(/^state: ready$/, 20000, 'the transport to become ready');
    console.log('ICE connected and the DTLS handshake completed: the transport is ready (DTLS client).');
    const pli = await t.waitLine(/^pli: /, 10000, 'the PLI');
    console.log(`The tool saw video and sent a key-frame request (${pli}).`);
    const pliCount = await page.evaluate(async () => {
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
    const { error, answer } = await page.evaluate(async (sdp) => {
      try {
        const pc = new RTCPeerConnection();
        window.pc2 = pc;
        await pc.setRemoteDescription({ type: 'offer', sdp });
        const gathered = new Promise((resolve) => {
          pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve());
          setTimeout(resolve, 5000);
        });
        await pc.setLocalDescription(await pc.createAnswer());
        await gathered;
        return { error: '', answer: pc.localDescription.sdp };
      } catch (e) {
        return { error: String(e), answer: '' };
      }
    }, ours);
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
}).catch((e) => {
  console.error(`FAILED: ${e.message || e}`);
  process.exit(1);
});
