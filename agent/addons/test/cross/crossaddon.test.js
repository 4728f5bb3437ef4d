// The script objects of one add-on read by another in one node process, with
// packets and frames flowing through each reading, so a layout that differs
// between the add-ons fails here: tandrel reads glavin's constructors as its
// receivers, glavin reads tandrel's streams, sonvex reads a glavin packetizer
// as its output and glavin audio constructors as its inputs. In an AddressSanitizer build the child node runs with the
// sanitizer runtime preloaded, so a read past a wrapper is reported.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runChecked } = require('../isolated');

const FRAMES = 30;

test('video and ranked audio cross two connections through every add-on hand-over', async () => {
  const r = await runChecked(path.join(__dirname, 'fixtures', 'crossroad.js'), [], { seconds: 90 });
  assert.ok(r.ready, 'both connections ready');

  // Every VP8 frame arrives byte for byte, in order, with its size and kind.
  const frames = [...Array(FRAMES).keys()];
  assert.deepStrictEqual(r.video.map((f) => f.index), frames);
  assert.deepStrictEqual(r.video.filter((f) => f.key).map((f) => f.index), r.keyFrames);
  for (const f of r.video) assert.deepStrictEqual([f.format, f.width, f.height], [200, 320, 240]);
  assert.deepStrictEqual(r.videoInfo, ['{"video": {"parameters": {"resolution": {"width":320, "height":240}}}}']);

  // The audio went through the ranking object onto the packetizer: under the
  // packetizer's SSRC, with each frame's level read back from the packet.
  assert.deepStrictEqual(r.audio, frames.map((n) => ({ level: 10 + n, voice: 1, ssrc: r.audioSsrc, tail: 'deadbeef' })));
  assert.strictEqual(r.ranks.at(-1), '[["speaker","owner-1"]]');

  // The receiving constructor's key-frame request reached the video source.
  assert.ok(r.keyFrameRequested, JSON.stringify(r.feedback));
  assert.ok(r.feedback.length >= 1 && r.feedback.every((f) => f.type === 0 && f.cmd === 0), JSON.stringify(r.feedback));
});

test('audio constructors fed by connections are ranking inputs with the exact rank changes', async () => {
  const r = await runChecked(path.join(__dirname, 'fixtures', 'rankedinputs.js'), [], { seconds: 90 });
  assert.ok(r.ready, 'both publishers connected');
  const a = '[["a","owner-a"]]';
  const b = '[["b","owner-b"]]';
  assert.deepStrictEqual(r.steps.map((s) => [s.name, s.texts]), [
    ['output', ['[["",""]]']],
    ['input a', [a]],  // takes the free output
    ['input b', []],  // waits
    ['a at 50, b at 20 dBov', [b]],  // louder than the holder: takes its output
    ['a at 5 dBov', [a]],
    ['b at 5 dBov: a tie', []],  // a tie takes no output
    ['a removed', [b]],  // its output goes to the waiting input
    ['both speak', []],
  ]);
  // The holder's frames reach the output; the removed input's go nowhere.
  assert.deepStrictEqual(r.steps.at(-1).from, ['b']);
});

test('frame objects still bound to streams whose connection and script objects are gone touch no freed memory', async () => {
  const result = await runChecked(path.join(__dirname, 'fixtures', 'boundafterclose.js'), [], { seconds: 60 });
  assert.deepStrictEqual(result, { done: true });
});
