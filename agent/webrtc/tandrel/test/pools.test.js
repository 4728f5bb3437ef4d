'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { load, threadCount } = require('./addon');

const addon = load('tandrel');

test('exports the four script classes in order, with their prototype methods in order', () => {
  const classes = [
    ['WebRtcConnection', ['stop', 'close', 'init', 'setRemoteSdp', 'addRemoteCandidate', 'removeRemoteCandidate',
      'getLocalSdp', 'getCurrentState', 'createOffer', 'addMediaStream', 'removeMediaStream', 'setAudioSsrc',
      'getAudioSsrcMap', 'setVideoSsrcList', 'getVideoSsrcMap']],
    ['MediaStream', ['close', 'init', 'setAudioReceiver', 'setVideoReceiver', 'getCurrentState', 'generatePLIPacket',
      'getStats', 'getPeriodicStats', 'setFeedbackReports', 'setSlideShowMode', 'muteStream', 'setMaxVideoBW',
      'setQualityLayer', 'enableSlideShowBelowSpatialLayer', 'onMediaStreamEvent', 'setVideoConstraints',
      'setMetadata', 'enableHandler', 'disableHandler']],
    ['ThreadPool', ['close', 'start']],
    ['IOThreadPool', ['close', 'start']],
  ];
  assert.deepStrictEqual(Object.keys(addon), classes.map(([name]) => name));
  for (const [name, methods] of classes) {
    assert.strictEqual(typeof addon[name], 'function', name);
    assert.deepStrictEqual(Object.getOwnPropertyNames(addon[name].prototype).filter((m) => m !== 'constructor'),
      methods, name);
  }
});

test('ThreadPool starts its scheduler at construction and its workers at start', () => {
  const base = threadCount();
  const pool = new addon.ThreadPool(3);
  assert.strictEqual(threadCount(), base + 2);
  pool.start();
  assert.strictEqual(threadCount(), base + 5);
  pool.close();
  assert.strictEqual(threadCount(), base);
  pool.close();  // a second close returns at once
  assert.strictEqual(threadCount(), base);
});

test('IOThreadPool starts its threads only at start', () => {
  const base = threadCount();
  const pool = new addon.IOThreadPool(2);
  assert.strictEqual(threadCount(), base);
  pool.start();
  assert.strictEqual(threadCount(), base + 2);
  pool.close();
  assert.strictEqual(threadCount(), base);
  pool.close();
});

test('bad construction throws and never aborts', () => {
  const cases = [
    [() => new addon.ThreadPool(), Error, /^Wrong number of arguments$/],
    [() => new addon.IOThreadPool(), Error, /^Wrong number of arguments$/],
    [() => new addon.ThreadPool(0), RangeError, /thread count/],
    [() => new addon.ThreadPool(-1), RangeError, /thread count/],
    [() => new addon.IOThreadPool('many'), RangeError, /thread count/],
    [() => new addon.ThreadPool(1e9), RangeError, /thread count/],
  ];
  for (const [call, type, message] of cases) {
    assert.throws(call, (err) => err instanceof type && message.test(err.message), call.toString());
  }
  // Without `new` nothing is made.
  assert.strictEqual(addon.ThreadPool(2), undefined);
});

test('methods called on a foreign receiver throw instead of aborting', () => {
  const pool = new addon.ThreadPool(1);
  assert.throws(() => pool.start.call({}), TypeError);
  assert.throws(() => addon.IOThreadPool.prototype.close.call(pool), TypeError);
  pool.close();
});
