'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { addon, MEDIA_CONFIG, pools, connection, runIsolated, turns } = require('./script');

test('WebRtcConnection construction: bad arguments throw, never abort', (t) => {
  const p = pools();
  t.after(() => p.close());
  const { threadPool: tp, ioThreadPool: io } = p;
  const cases = [
    [() => new addon.WebRtcConnection(), Error, /^Wrong number of arguments$/],
    [() => new addon.WebRtcConnection(tp, io, 'c', '', 0, 0), Error, /^Wrong number of arguments$/],
    // Seven or eight arguments: the configuration is the text "undefined".
    [() => new addon.WebRtcConnection(tp, io, 'c', '', 0, 0, 0), Error, /media configuration/],
    [() => new addon.WebRtcConnection(tp, io, 'c', '', 0, 0, 0, true, '{"rtpMappings": 5}'), Error, /media configuration/],
    [() => new addon.WebRtcConnection({}, io, 'c', '', 0, 0, 0, true, MEDIA_CONFIG), TypeError, /threadPool/],
    [() => new addon.WebRtcConnection(tp, tp, 'c', '', 0, 0, 0, true, MEDIA_CONFIG), TypeError, /ioThreadPool/],
    [() => new addon.WebRtcConnection(5, 'x', 'c', '', 0, 0, 0, true, MEDIA_CONFIG), TypeError, /threadPool/],
    [() => new addon.WebRtcConnection(tp, io, 'c', '', 0, 0, 0, true, MEDIA_CONFIG, false, '', 0, '', '', '', 'x'),
      TypeError, /ipAddresses/],
  ];
  for (const [make, type, message] of cases) {
    assert.throws(make, (err) => err instanceof type && message.test(err.message), make.toString());
  }
  // Positions 10 and up are read only in the sixteen-argument form.
  for (const extra of [['a', 1, 'u', 'p', 'lo'], ['a', 1, 'u', 'p', 'lo', 'x', 'y']]) {
    const conn = new addon.WebRtcConnection(tp, io, 'c', '', 0, 0, 0, true, MEDIA_CONFIG, false, ...extra);
    conn.close();
  }
  assert.strictEqual(addon.WebRtcConnection(tp, io, 'c', '', 0, 0, 0, true, MEDIA_CONFIG), undefined);
});

test('init reports the current state once, on a later turn, and returns true', async (t) => {
  const p = pools();
  t.after(() => p.close());
  const conn = connection(p);
  const events = [];
  assert.strictEqual(conn.init((...args) => events.push(args)), true);
  assert.deepStrictEqual(events, [], 'not inside init');
  await turns();
  assert.deepStrictEqual(events, [[101, '', '']]);
  assert.strictEqual(conn.getCurrentState(), 101);
  assert.throws(() => conn.init('not a function'), TypeError);
  conn.close();
});

test('callbacks may call back into the connection: init again, then close', async (t) => {
  const p = pools();
  t.after(() => p.close());
  const conn = connection(p);
  const events = [];
  conn.init((code) => {
    events.push(code);
    if (events.length === 1) {
      // Replaces the running callback; the core reports again on this thread.
      conn.init((again) => {
        events.push(`again ${again}`);
        conn.close();
        assert.strictEqual(conn.getCurrentState(), undefined);
      });
    }
  });
  await turns(100);
  assert.deepStrictEqual(events, [101, 'again 101']);
});

test('close twice; every method after close does nothing and returns undefined', async (t) => {
  const p = pools();
  t.after(() => p.close());
  const conn = connection(p);
  const stream = new addon.MediaStream(p.threadPool, conn, 's', 'l');
  const events = [];
  conn.init((code) => events.push(code));
  conn.close();
  assert.strictEqual(conn.close(), undefined);
  const calls = {
    init: [() => {}], stop: [], setRemoteSdp: ['v=0', 's'], addRemoteCandidate: ['video', 0, 'a=candidate:x'],
    removeRemoteCandidate: ['video', 0, 'a=candidate:x'], getLocalSdp: [], getCurrentState: [], createOffer: [],
    addMediaStream: [stream], removeMediaStream: ['s'], setAudioSsrc: ['s', 1], getAudioSsrcMap: [],
    setVideoSsrcList: ['s', [1]], getVideoSsrcMap: [],
  };
  for (const [name, args] of Object.entries(calls)) {
    assert.strictEqual(conn[name](...args), undefined, name);
  }
  await turns();
  assert.deepStrictEqual(events, [], 'queued events are dropped at close');
  stream.close();
});

test('SSRC maps: unsigned 32-bit conversion, holes as 0, lists replaced', (t) => {
  const p = pools();
  t.after(() => p.close());
  const conn = connection(p);
  conn.setAudioSsrc('a', 2 ** 32 + 5);
  conn.setAudioSsrc('b', -1);
  conn.setAudioSsrc('a', 7);
  assert.deepStrictEqual({ ...conn.getAudioSsrcMap() }, { a: 7, b: 4294967295 });
  conn.setVideoSsrcList('v', [1, , 'x', 3.9]);  // eslint-disable-line no-sparse-arrays
  conn.setVideoSsrcList('e', [9]);
  conn.setVideoSsrcList('e', []);
  assert.deepStrictEqual({ ...conn.getVideoSsrcMap() }, { e: [], v: [1, 0, 0, 3] });
  assert.throws(() => conn.setVideoSsrcList('v', 5), TypeError);
  conn.close();
});

// That they detach the streams of that id, or all, is checked with media
// flowing (agent/addons/test/node/pairs.test.js).
test('streams: add takes open script streams only; remove by id and stop return', (t) => {
  const p = pools();
  t.after(() => p.close());
  const conn = connection(p);
  const streams = ['shared', 'shared', 'other'].map((id) => new addon.MediaStream(p.threadPool, conn, id, id));
  for (const s of streams) conn.addMediaStream(s);
  assert.throws(() => conn.addMediaStream({}), TypeError);
  assert.throws(() => conn.addMediaStream(conn), TypeError);
  const closed = new addon.MediaStream(p.threadPool, conn, 'closed', 'closed');
  closed.close();
  conn.addMediaStream(closed);  // adds nothing
  assert.strictEqual(conn.removeMediaStream('nobody'), undefined);
  assert.strictEqual(conn.removeMediaStream('shared'), undefined);
  assert.strictEqual(conn.stop(), undefined);
  for (const s of streams) s.close();
  conn.close();
});

// Every script method of a connection and a stream whose ThreadPool runs no
// task, in a child under a watchdog: a call that blocks ends it with 124.
function runWithoutWorker(mode) {
  const run = runIsolated('bounded', 20, [mode]);
  assert.strictEqual(run.status, 0, `${mode}: status ${run.status} (124: a call blocked): ${run.stderr}`);
  const calls = run.json;
  assert.ok(calls.slowestMs < 1000, `${mode}: the slowest call took ${calls.slowestMs} ms`);
  // What every call gives back, besides the two detaching ones.
  const answers = {
    init: true, createOffer: true, setRemoteSdp: true, removeRemoteCandidate: false, getLocalSdp: 'text',
    getCurrentState: 101, setAudioSsrc: 'undefined', getAudioSsrcMap: 5, setVideoSsrcList: 'undefined',
    getVideoSsrcMap: 6, 'stream.init': true, 'stream.getCurrentState': 101, setSlideShowMode: true, setMetadata: true,
  };
  for (const name of ['setAudioReceiver', 'setVideoReceiver', 'generatePLIPacket', 'getPeriodicStats',
    'setFeedbackReports', 'muteStream', 'setMaxVideoBW', 'setQualityLayer', 'enableSlideShowBelowSpatialLayer',
    'onMediaStreamEvent', 'setVideoConstraints', 'enableHandler', 'disableHandler', 'getStats', 'stream.close',
    'other.close', 'close', 'threadPool.close', 'ioThreadPool.close']) answers[name] = 'undefined';
  for (const [name, expected] of Object.entries(answers)) assert.strictEqual(calls[name], expected, `${mode}: ${name}`);
  assert.deepStrictEqual(calls.statsAnswers, ['{}'], `${mode}: every getStats answered "{}"`);
  assert.deepStrictEqual(calls.events.filter((code) => code !== 201), [101, 101], `${mode}: init and the offer`);
  return calls;
}

test('stop returns when the connection worker is already closed', () => {
  const calls = runWithoutWorker('closed');
  assert.strictEqual(calls.stop, 'undefined');
  assert.strictEqual(calls.removeMediaStream, 'undefined');
});

test('a ThreadPool never started: stop and removeMediaStream throw, every other method returns at once', () => {
  const calls = runWithoutWorker('unstarted');
  const error = 'throws Error: The thread pool of the connection has not been started';
  assert.strictEqual(calls.stop, error);
  assert.strictEqual(calls.removeMediaStream, error);
});

test('events before init: at most 100 wait for the callback, the newest ones', async (t) => {
  const p = pools();
  t.after(() => p.close());
  const conn = connection(p);
  // Each SDP (with credentials, without transports) raises CONN_SDP_PROCESSED.
  for (let i = 0; i < 150; ++i) conn.setRemoteSdp('v=0\r\na=ice-ufrag:u\r\na=ice-pwd:p\r\n', `s${i}`);
  // Each SDP's task posts its event: after a first stop every event is
  // posted, after the second every one is raised.
  conn.stop();
  conn.stop();
  const events = [];
  conn.init((code, message, streamId) => events.push([code, streamId]));
  await turns();
  const expected = Array.from({ length: 100 }, (_, i) => [203, `s${50 + i}`]);
  assert.deepStrictEqual(events, [...expected, [101, '']]);
  conn.close();
});

test('sixteen-argument form: offer, trickled candidates on the given address and port', () => {
  const run = runIsolated('offer');
  assert.strictEqual(run.status, 0, run.stderr);
  const { offered, events, sdp } = run.json;
  assert.strictEqual(offered, true);
  assert.deepStrictEqual(events[0], { code: 101, message: '', streamId: '' });
  assert.strictEqual(events[1].code, 101, 'createOffer reports the state with the offer');
  assert.match(events[1].message, /^v=0\n/);
  const candidates = events.filter((e) => e.code === 201).map((e) => JSON.parse(e.message));
  assert.ok(candidates.length >= 2);
  for (const c of candidates) {
    assert.deepStrictEqual(Object.keys(c).sort(), ['candidate', 'sdpMLineIndex', 'sdpMid']);
    assert.ok(['audio', 'video'].includes(c.sdpMid), c.sdpMid);
    const [, port] = c.candidate.match(/ 127\.0\.0\.1 (\d+) typ host/);
    assert.ok(port >= 4464 && port <= 4474, c.candidate);
  }
  assert.deepStrictEqual(events.map((e) => e.code).filter((c) => ![101, 201].includes(c)), []);
  assert.match(sdp, /a=ice-ufrag:/);
});

test('objects collected without close close their cores and handles: node exits by itself', () => {
  const run = runIsolated('collected');
  assert.strictEqual(run.status, 0, `status ${run.status}: ${run.stderr}`);
  assert.deepStrictEqual(run.json, { exited: true });
});

test('closed objects whose callbacks capture them can be collected', () => {
  const { spawnSync } = require('node:child_process');
  const script = `
    const { addon, pools, connection } = require(${JSON.stringify(require('node:path').join(__dirname, 'script.js'))});
    const tick = () => new Promise((resolve) => setTimeout(resolve, 20));
    (async () => {
      const p = pools();
      const refs = (() => {
        const conn = connection(p, 'c');
        const stream = new addon.MediaStream(p.threadPool, conn, 's', 'l');
        conn.addMediaStream(stream);
        // The usual script: callbacks that reach the objects themselves.
        conn.init(() => conn.getCurrentState());
        stream.onMediaStreamEvent(() => stream.getCurrentState());
        stream.getPeriodicStats(() => stream.getCurrentState());
        stream.close();
        conn.close();
        return [new WeakRef(conn), new WeakRef(stream)];
      })();
      for (let i = 0; i < 5; ++i) { await tick(); gc(); }
      p.close();
      if (refs.some((ref) => ref.deref())) process.exit(3);
    })();`;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 30000 });
  assert.strictEqual(child.signal, null, child.stderr);
  assert.strictEqual(child.status, 0, `kept after close: ${child.stderr}`);
});
