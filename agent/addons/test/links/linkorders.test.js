// Every pair of linked frame objects (constructor -> packetizer, constructor
// -> kit destination, kit source -> packetizer, a ranking input's source, a
// ranking output packetizer, an output added twice, a packetizer listed by
// two constructors) closed and unlinked in every order while media from real
// connections flows, with one frame through what is left after each step; a
// constructor, and a packetizer fed the subscriber's key-frame requests,
// unbound, rebound and closed in every order while their stream calls into
// them, with no stream closed first; and every class of the add-ons passed
// where another is expected. In an AddressSanitizer build the child runs the
// sanitized add-ons: a touch of a freed object is reported and fails the
// test.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { ASAN, runChecked } = require('../isolated');

test('linked frame objects closed and unlinked in every order while media flows', async () => {
  const r = await runChecked(path.join(__dirname, 'fixtures', 'linkorders.js'), [], { seconds: ASAN ? 400 : 200 });

  // Seven kinds of pair (two in an audio and a video form, the ranking input
  // from a kit source and from a constructor) and three of leaving, each in
  // every order of its steps: 3! orders of three steps, 2 of two.
  const orders = {};
  for (const c of r.cases) (orders[c.name] ||= new Set()).add(c.order.join(' '));
  assert.deepStrictEqual(Object.fromEntries(Object.entries(orders).map(([name, set]) => [name, set.size])), {
    'audio constructor -> audio packetizer': 6,
    'video constructor -> video packetizer': 6,
    'audio constructor -> kit destination': 6,
    'kit source -> audio packetizer': 6,
    'kit source -> video packetizer': 6,
    'kit source as a ranking input': 6,
    'audio constructor as a ranking input': 6,
    'ranking output packetizer': 2,
    'ranking output added twice': 6,
    'packetizer listed by two constructors': 6,
    'audio constructor leaving its live stream': 6,
    'video constructor leaving its live stream': 6,
    'video packetizer leaving its stream while feedback flows': 6,
  });
  for (const c of r.cases) {
    const name = `${c.name}: ${c.order.join(', ')}`;
    assert.ok(c.ready && c.flowed, `${name}: no media before the steps`);
    // A frame after each step exactly when its source is still linked to
    // the witness: a source that listed a closed destination delivered on.
    // For a leaving object: media, or key-frame requests, exactly until it
    // is rebound or closed.
    assert.deepStrictEqual(c.after.map((a) => a.got), c.after.map((a) => a.expected), name);
  }

  const kinds = r.wrongKinds;
  assert.deepStrictEqual(kinds.unexpected, []);
  assert.ok(kinds.calls > 300 && kinds.refused > 100, JSON.stringify(kinds));
  assert.ok(kinds.flowed, 'media went on through the calls');
});
