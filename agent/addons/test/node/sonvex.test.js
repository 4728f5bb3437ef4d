'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { setTimeout: delay } = require('node:timers/promises');
const kit = require('./kit');
const { load, threadCount } = require('../../../webrtc/tandrel/test/addon');

const { Sonvex } = load('sonvex');

const OPUS = 902;
const AUDIO_FEEDBACK = 1;
const REQUEST_OWNER_ID = 2;

// A voiced audio frame whose ranking key (127 - level) is `key`.
function voiced(key) {
  return { format: OPUS, payload: Buffer.from([0x80, 111]), audio: { isRtpPacket: 1, voice: 1, audioLevel: 127 - key } };
}

// A ranking object with kit sources (stream id "sN", owner "oN") and kit
// outputs, recording every rank-change text.
class Rig {
  constructor(...args) {
    this.texts = [];
    this.sonvex = new Sonvex((text) => this.texts.push(text), ...args);
    this.sources = new Map();
    this.outputs = new Map();
  }

  source(id) {
    if (!this.sources.has(id)) this.sources.set(id, new kit.TestFrameSource());
    return this.sources.get(id);
  }

  output(name) {
    if (!this.outputs.has(name)) this.outputs.set(name, new kit.TestFrameDestination());
    return this.outputs.get(name);
  }

  addOutput(name) { this.sonvex.addOutput(this.output(name)); }

  addInput(id) { this.sonvex.addInput(this.source(id), id, `o${id.slice(1)}`); }

  speak(id, key) { this.source(id).pushFrame(voiced(key)); }

  // Every task queued on the ranking thread before has run.
  settle() { assert.strictEqual(this.sonvex.removeInput('#barrier'), true); }

  // The texts delivered since the last call, once the queued work is done.
  async changes() {
    this.settle();
    await delay(30);
    return this.texts.splice(0);
  }

  close() {
    this.sonvex.close();  // the inputs leave their sources first
    for (const obj of [...this.sources.values(), ...this.outputs.values()]) obj.close();
  }
}

test('a scripted sequence gives exact rank-change texts and owner ids reach the outputs', async () => {
  const rig = new Rig(() => {}, false, 0);
  const steps = [
    [() => rig.addOutput('A'), ['[["",""]]']],
    [() => rig.addOutput('B'), ['[["",""],["",""]]']],
    [() => rig.addInput('s1'), ['[["",""],["s1","o1"]]']],  // the last output added goes first
    [() => rig.addInput('s2'), ['[["s2","o2"],["s1","o1"]]']],
    [() => rig.addInput('s3'), []],  // waits
    [() => rig.speak('s3', 40), ['[["s2","o2"],["s3","o3"]]']],  // takes the quietest holder's output
    [() => rig.speak('s1', 40), ['[["s1","o1"],["s3","o3"]]']],
    [() => rig.speak('s2', 40), []],  // a tie does not take an output
    [() => rig.speak('s2', 39), []],
    [() => assert.strictEqual(rig.sonvex.removeInput('s9'), true), []],  // unknown id
    [() => assert.strictEqual(rig.sonvex.removeInput('s3'), true), ['[["s1","o1"],["s2","o2"]]']],
    [() => rig.sonvex.addInput(rig.source('s4'), undefined, 'o4'), []],  // stream id "undefined"
    [() => assert.strictEqual(rig.sonvex.removeInput(), true), []],  // removes "undefined"
    [() => rig.speak('s4', 120), []],  // it has left its source
  ];
  for (const [index, [step, expected]] of steps.entries()) {
    step();
    assert.deepStrictEqual(await rig.changes(), expected, `step ${index}`);
  }
  const owners = (name) => rig.output(name).takeMetaData().map((md) => md.payload.toString());
  assert.deepStrictEqual(owners('A'), ['o2', 'o1']);
  assert.deepStrictEqual(owners('B'), ['o1', 'o3', 'o2']);
  // The output's own owner-id request is answered by its current input.
  rig.output('B').sendFeedback({ type: AUDIO_FEEDBACK, cmd: REQUEST_OWNER_ID });
  assert.deepStrictEqual(owners('B'), ['o2']);
  // Frames reach the output of the input that holds it, unchanged.
  rig.output('A').takeFrames();
  rig.speak('s1', 10);
  rig.speak('s2', 5);
  const [frame, ...rest] = rig.output('A').takeFrames();
  assert.strictEqual(rest.length, 0);
  assert.deepStrictEqual(frame.payload, Buffer.from([0x80, 111]));
  assert.strictEqual(frame.audio.audioLevel, 117);
  rig.close();
});

test('ids are written as JSON strings', async () => {
  const rig = new Rig(() => {}, false, 0);
  // Each input takes the output added last of those still free.
  const ids = [['plain-id', 'üñï €'], ['q"u\\o', 'tab\tnl\n'], ['', '\u0001'], ['cut\0here', 'o\0x']];
  for (const name of ['A', 'B', 'C', 'D']) rig.addOutput(name);
  for (const [streamId, ownerId] of ids) rig.sonvex.addInput(rig.source(streamId || 'empty'), streamId, ownerId);
  const texts = await rig.changes();
  assert.strictEqual(texts[3], '[["",""],["",""],["",""],["",""]]');
  // Taken up to the first zero byte.
  assert.deepStrictEqual(JSON.parse(texts.at(-1)), [['cut', 'o'], ids[2], ids[1], ids[0]]);
  assert.ok(texts.at(-1).endsWith(',["plain-id","üñï €"]]'), 'plain ids byte for byte');
  rig.close();
});

test('the constructor arguments choose mute detection and the throttle', async () => {
  // s1 and s2 hold A and B; the second evaluation is throttled or not. After
  // 700 ms of silence a report of s3 evaluates (stashed or not): with mute
  // detection s2 is muted and s3, still speaking, takes B.
  const muted = ['[["s1","o1"]]', '[["s1","o1"],["s3","o3"]]'];
  const kept = ['[["s1","o1"]]', '[["s1","o1"],["s2","o2"]]'];
  const cases = [
    [[], muted],  // defaults: mute detection, 200 ms
    [[false], muted],  // a second argument alone is ignored
    [[true, 200], muted],
    [[false, 200], kept],
    [[false, 0], kept],  // B's evaluation passes at once; the report evaluates nothing
    [[false, -1], ['[["s1","o1"]]']],  // 4294967295 ms: every later evaluation refused
  ];
  for (const [args, expected] of cases) {
    const rig = new Rig(...args);
    for (const id of ['s1', 's2', 's3']) rig.addInput(id);
    rig.settle();
    rig.speak('s1', 50);
    rig.speak('s2', 40);
    rig.speak('s3', 10);
    rig.addOutput('A');
    rig.addOutput('B');
    rig.settle();
    await delay(700);
    rig.speak('s3', 10);
    const texts = await rig.changes();
    rig.close();
    assert.deepStrictEqual(texts, expected, JSON.stringify(args));
  }
});

test('new Sonvex() throws, each object adds one thread and close removes it', async () => {
  const before = threadCount();
  assert.throws(() => new Sonvex(), { name: 'Error', message: 'Wrong number of arguments' });
  assert.strictEqual(Sonvex(() => {}), undefined);  // without new: nothing is made
  assert.strictEqual(threadCount(), before);
  const objects = [new Sonvex(() => {}), new Sonvex(() => {}, true, 10)];
  assert.strictEqual(threadCount(), before + 2);
  for (const obj of objects) obj.close();
  await delay(50);
  assert.strictEqual(threadCount(), before);
  const closed = objects[0];
  closed.close();  // a second close does nothing
  const dest = new kit.TestFrameDestination();
  const source = new kit.TestFrameSource();
  assert.strictEqual(closed.addOutput(dest), undefined);
  assert.strictEqual(closed.addInput(source, 'a', 'b'), undefined);
  assert.strictEqual(closed.removeInput('a'), undefined);
  assert.strictEqual(dest.hasSource('audio'), false);
  dest.close();
  source.close();
});

test('a callback may close the object; the remaining texts are dropped', async () => {
  const before = threadCount();
  const texts = [];
  const sonvex = new Sonvex((text) => {
    texts.push(text);
    sonvex.close();
  }, false, 0);
  const outputs = [0, 1, 2].map(() => new kit.TestFrameDestination());
  for (const output of outputs) sonvex.addOutput(output);  // three texts, probably in one run
  await delay(100);
  assert.deepStrictEqual(texts, ['[["",""]]']);
  assert.strictEqual(threadCount(), before);
  for (const output of outputs) output.close();
});

test('a callback that is not a function drops the texts', async () => {
  // Beside one with a function, which shows the text that the others drop:
  // their value is never read nor called, no error reaches the script, and
  // each object goes on working.
  const touched = [];
  const watched = new Proxy({}, { get: (target, key) => touched.push(String(key)) });
  const errors = [];
  const onError = (error) => errors.push(error);
  process.on('uncaughtException', onError);
  const texts = [];
  const control = new Sonvex((text) => texts.push(text), false, 0);
  const dropping = [42, 'callback', watched].map((value) => new Sonvex(value, false, 0));
  const outputs = [];
  for (const sonvex of [control, ...dropping]) {
    const dest = new kit.TestFrameDestination();
    outputs.push(dest);
    sonvex.addOutput(dest);
    assert.strictEqual(sonvex.removeInput('x'), true);  // the text is queued
  }
  await delay(50);  // every delivery has run
  process.off('uncaughtException', onError);
  assert.deepStrictEqual(texts, ['[["",""]]']);
  assert.deepStrictEqual(errors, []);
  assert.deepStrictEqual(touched, []);
  const source = new kit.TestFrameSource();
  for (const sonvex of dropping) {
    sonvex.addInput(source, 's', 'o');
    assert.strictEqual(sonvex.removeInput('s'), true);
    sonvex.close();
  }
  control.close();
  for (const obj of [source, ...outputs]) obj.close();
});

test('bad arguments throw script errors or are ignored, and never abort', () => {
  const { pools, connection, addon: tandrel } = require('../../../webrtc/tandrel/test/script');
  const glavin = load('glavin');
  const sonvex = new Sonvex(() => {}, { valueOf() { throw new Error('no'); } }, Symbol('x'));
  const source = new kit.TestFrameSource();
  const dest = new kit.TestFrameDestination();
  const p = pools();
  const conn = connection(p, 'not-a-source');
  const stream = new tandrel.MediaStream(p.threadPool, conn, 'stream', 'stream');
  const videoConstructor = new glavin.VideoFrameConstructor(() => {});
  const packetizer = new glavin.AudioFramePacketizer();
  const kitStream = new kit.TestStream();
  class AudioFrameConstructor {}
  // Objects of every add-on that are no frame source, with one internal
  // field or two, are refused before any field is read.
  const notSources = [undefined, null, 7, 'src', {}, dest, p.threadPool, p.ioThreadPool, conn, stream, sonvex,
    videoConstructor, packetizer, kitStream, new Proxy({}, {}), new AudioFrameConstructor()];
  for (const value of notSources) {
    assert.throws(() => sonvex.addInput(value, 's', 'o'), TypeError, String(value));
  }
  for (const value of [undefined, 7, {}, source, p.threadPool, conn, stream, sonvex, videoConstructor]) {
    assert.throws(() => sonvex.addOutput(value), TypeError, String(value));
  }
  const throwing = { toString() { throw new Error('boom'); } };
  assert.throws(() => sonvex.addInput(source, Symbol('id'), 'o'), TypeError);
  assert.throws(() => sonvex.addInput(source, 's', throwing), /boom/);
  assert.throws(() => sonvex.removeInput(Symbol('id')), TypeError);
  assert.throws(() => Sonvex.prototype.close.call({}), TypeError);  // not a Sonvex
  // Closed kit objects are ignored.
  const closedSource = new kit.TestFrameSource();
  const closedDest = new kit.TestFrameDestination();
  closedSource.close();
  closedDest.close();
  assert.strictEqual(sonvex.addInput(closedSource, 's', 'o'), undefined);
  assert.strictEqual(sonvex.addOutput(closedDest), undefined);
  sonvex.close();
  for (const obj of [stream, conn, videoConstructor, packetizer, kitStream, source, dest]) obj.close();
  p.close();
});

test('an open object stays alive unreferenced; once closed it can be collected', () => {
  const { spawnSync } = require('node:child_process');
  const path = require('node:path');
  const addon = path.join(process.env.ADDON_DIR || path.join(__dirname, '../../../../build/plain/addons'), 'sonvex.node');
  const script = `
    const { Sonvex } = require(${JSON.stringify(addon)});
    const tick = () => new Promise((resolve) => setTimeout(resolve, 20));
    (async () => {
      const open = new WeakRef(new Sonvex(() => {}));
      const closed = new WeakRef(new Sonvex(() => {}));
      closed.deref().close();
      for (let i = 0; i < 5; ++i) { await tick(); gc(); }
      if (!open.deref()) process.exit(3);  // collected while open
      if (closed.deref()) process.exit(4);  // kept after close
      open.deref().close();
    })();`;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.strictEqual(child.signal, null, child.stderr);
  assert.strictEqual(child.status, 0, child.stderr);
});
