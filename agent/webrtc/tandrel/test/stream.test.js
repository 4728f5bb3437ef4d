'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { addon, pools, connection, turns } = require('./script');
// The test frame kit: raiseStreamEvent makes a stream hear an event as its
// core raises one (the system raises none by itself).
const kit = require('../../../addons/test/node/kit');

function setup(t) {
  const p = pools();
  const conn = connection(p);
  t.after(() => {
    conn.close();
    p.close();
  });
  return { p, conn, stream: (id = 's', ...rest) => new addon.MediaStream(p.threadPool, conn, id, ...rest) };
}

// The statistics callback's text, or a failure after `ms`.
function stats(stream, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('getStats did not call back')), ms);
    stream.getStats((text) => {
      clearTimeout(timer);
      resolve(text);
    });
  });
}

test('MediaStream construction: bad arguments throw, never abort', (t) => {
  const { p, conn } = setup(t);
  const closed = connection(p, 'closed');
  closed.close();
  const cases = [
    [() => new addon.MediaStream(), Error, /^Wrong number of arguments$/],
    [() => new addon.MediaStream(p.threadPool, conn), Error, /^Wrong number of arguments$/],
    [() => new addon.MediaStream({}, conn, 's'), TypeError, /threadPool/],
    [() => new addon.MediaStream(p.ioThreadPool, conn, 's'), TypeError, /threadPool/],
    [() => new addon.MediaStream(p.threadPool, p.threadPool, 's'), TypeError, /connection/],
    [() => new addon.MediaStream(p.threadPool, null, 's'), TypeError, /connection/],
    [() => new addon.MediaStream(p.threadPool, closed, 's'), Error, /closed/],
  ];
  for (const [make, type, message] of cases) {
    assert.throws(make, (err) => err instanceof type && message.test(err.message), make.toString());
  }
  assert.strictEqual(addon.MediaStream(p.threadPool, conn, 's'), undefined);
  const minimal = new addon.MediaStream(p.threadPool, conn, 's');  // label "undefined", subscriber
  assert.strictEqual(minimal.init(), true);
  assert.strictEqual(minimal.getCurrentState(), 101);
  minimal.close();
});

test('getStats calls back once with the statistics JSON; wrong calls do nothing', async (t) => {
  const { stream } = setup(t);
  const s = stream('s', 'label', undefined, true);
  let calls = 0;
  assert.strictEqual(s.getStats(), undefined);
  assert.strictEqual(s.getStats(() => ++calls, 'extra'), undefined);
  assert.throws(() => s.getStats('not a function'), TypeError);
  const text = await stats(s);
  assert.strictEqual(typeof JSON.parse(text), 'object');
  await turns();
  assert.strictEqual(calls, 0);
  // Closed right after asking, and after closing: still answered.
  const pending = stats(s);
  s.close();
  assert.strictEqual(await pending, '{}');
  assert.strictEqual(await stats(s), '{}');
});

test('getStats on a stream whose worker is closed calls back instead of blocking a pool thread', async () => {
  const p = pools();
  const conn = connection(p);
  const s = new addon.MediaStream(p.threadPool, conn, 's', 'l');
  p.threadPool.close();
  const text = await new Promise((resolve) => s.getStats(resolve));
  assert.strictEqual(text, '{}');
  s.close();
  conn.close();
  p.ioThreadPool.close();
});

test('a statistics callback may call back into the stream, close it and ask again', async (t) => {
  const { stream } = setup(t);
  const s = stream('s', 'l');
  const seen = [];
  await new Promise((resolve) => {
    s.getStats((first) => {
      seen.push(first);
      s.close();
      s.getStats((second) => {
        seen.push(second);
        resolve();
      });
    });
  });
  assert.strictEqual(seen.length, 2);
  assert.strictEqual(seen[1], '{}');
});

test('setMetadata takes the JSON text of an object; other texts throw', (t) => {
  const { stream } = setup(t);
  const s = stream('s', 'l');
  for (const good of ['{"s": "x", "n": 5, "o": {}, "a": [1, 2]}', '{}', 'null', '[]']) {
    assert.strictEqual(s.setMetadata(good), true, good);
  }
  for (const bad of ['not json', '5', '"x"', '[1]', undefined]) {
    assert.throws(() => s.setMetadata(bad), TypeError, String(bad));
  }
  s.close();
});

// The flags that muteStream and setSlideShowMode record, read back from the
// statistics: what the arguments converted to.
async function recordedFlags(stream) {
  const flags = {};
  const walk = (node) => {
    for (const [key, value] of Object.entries(node)) {
      if (['feruxAudioMute', 'feruxVideoMute', 'feruxSlideShow'].includes(key)) flags[key] = value;
      else if (value && typeof value === 'object') walk(value);
    }
  };
  walk(JSON.parse(await stats(stream)));
  return flags;
}

test('controls convert their arguments and return what the method reports', async (t) => {
  const { stream } = setup(t);
  const s = stream('s', 'l', undefined, 'publisher');
  assert.strictEqual(s.setSlideShowMode(1), true);
  assert.strictEqual(s.setSlideShowMode(0), false);
  assert.strictEqual(s.setSlideShowMode('yes'), true);
  assert.strictEqual(s.muteStream(1, 0), undefined);
  assert.deepStrictEqual(await recordedFlags(s), { feruxAudioMute: 0, feruxVideoMute: 1, feruxSlideShow: 1 });
  assert.strictEqual(s.muteStream('', 'x'), undefined);
  assert.strictEqual(s.setSlideShowMode(null), false);
  assert.deepStrictEqual(await recordedFlags(s), { feruxAudioMute: 1, feruxVideoMute: 0, feruxSlideShow: 0 });
  const calls = [
    ['generatePLIPacket', []], ['setFeedbackReports', [true, -1]], ['setMaxVideoBW', ['300']],
    ['setQualityLayer', [1, 2]], ['enableSlideShowBelowSpatialLayer', [true, 1]], ['setVideoConstraints', [640, 480, 30]],
    ['enableHandler', ['reader']], ['disableHandler', ['reader']], ['getPeriodicStats', [() => {}]],
    ['onMediaStreamEvent', [() => {}]],
  ];
  for (const [name, args] of calls) assert.strictEqual(s[name](...args), undefined, name);
  assert.throws(() => s.onMediaStreamEvent(5), TypeError);
  assert.throws(() => s.getPeriodicStats({}), TypeError);
  assert.strictEqual(s.getPeriodicStats(), undefined);  // wrong count: nothing
  s.close();
});

test('a stream event reaches the script callback on a later turn, in order; a new callback replaces the old', async (t) => {
  const { stream } = setup(t);
  const s = stream('s', 'l');
  const first = [];
  const second = [];
  assert.strictEqual(kit.raiseStreamEvent(s, 'before', 'a callback'), true);  // none yet: dropped
  s.onMediaStreamEvent((type, message) => first.push([type, message]));
  kit.raiseStreamEvent(s, 'slideshow_fallback_update', 'true');
  kit.raiseStreamEvent(s, 'slideshow_fallback_update', 'false');
  assert.deepStrictEqual(first, [], 'not on the raising thread');
  await turns();
  assert.deepStrictEqual(first, [['slideshow_fallback_update', 'true'], ['slideshow_fallback_update', 'false']]);
  s.onMediaStreamEvent((type, message) => second.push([type, message]));
  kit.raiseStreamEvent(s, 'x', 'y');
  await turns();
  assert.strictEqual(first.length, 2);
  assert.deepStrictEqual(second, [['x', 'y']]);
  // Only a connection add-on stream hears events.
  const testStream = new kit.TestStream();
  for (const other of [testStream, {}, 5, undefined]) assert.strictEqual(kit.raiseStreamEvent(other, 'x', 'y'), false);
  testStream.close();
  s.close();
});

test('receivers are frame objects or streams: anything else throws before a field is read', (t) => {
  const { stream, conn, p } = setup(t);
  const s = stream('s', 'l');
  const other = stream('o', 'l');
  for (const receiver of [undefined, 5, 'x', {}, [], () => {}, conn, p.threadPool, Object.create(s)]) {
    assert.throws(() => s.setAudioReceiver(receiver), TypeError);
    assert.throws(() => s.setVideoReceiver(receiver), TypeError);
  }
  // A stream relays to another stream; a closed one detaches (its msink is null).
  assert.strictEqual(s.setVideoReceiver(other), undefined);
  assert.strictEqual(s.setAudioReceiver(other), undefined);
  const closed = stream('c', 'l');
  closed.close();
  assert.strictEqual(s.setVideoReceiver(closed), undefined);
  // A method called on a foreign receiver throws too.
  assert.throws(() => s.setVideoReceiver.call({}, s), TypeError);
  s.close();
  other.close();
});

test('close twice; every method after close does nothing and returns undefined', async (t) => {
  const { stream } = setup(t);
  const s = stream('s', 'l');
  const events = [];
  s.onMediaStreamEvent((type) => events.push(type));
  kit.raiseStreamEvent(s, 'queued', 'before close');  // waits for the script thread
  assert.strictEqual(s.close(), undefined);
  assert.strictEqual(s.close(), undefined);
  const calls = {
    init: [], setAudioReceiver: [{}], setVideoReceiver: [{}], getCurrentState: [], generatePLIPacket: [],
    getPeriodicStats: [() => {}], setFeedbackReports: [true, 1], setSlideShowMode: [true], muteStream: [true, true],
    setMaxVideoBW: [1], setQualityLayer: [0, 0], enableSlideShowBelowSpatialLayer: [true, 0],
    onMediaStreamEvent: [() => {}], setVideoConstraints: [1, 1, 1], setMetadata: ['{}'], enableHandler: ['x'],
    disableHandler: ['x'],
  };
  for (const [name, args] of Object.entries(calls)) {
    assert.strictEqual(s[name](...args), undefined, name);
  }
  kit.raiseStreamEvent(s, 'after', 'close');
  await turns();
  assert.deepStrictEqual(events, [], 'no event after close, not even one queued before');
});
