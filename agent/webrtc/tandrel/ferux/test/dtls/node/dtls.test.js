// The DTLS engine and the SRTP channel inside node, on node's own OpenSSL.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');

const buildDir = path.resolve(process.env.BUILD_DIR || path.join(__dirname, '../../../../../../../build/plain'));
const probe = require(path.join(buildDir, 'tests', 'dtlsprobe.node'));

test('a handshake and an SRTP round trip run on the OpenSSL copy inside node', () => {
  const r = probe.handshakeAndSrtp();
  assert.strictEqual(r.done, true);
  assert.strictEqual(r.completions, 2);
  assert.strictEqual(r.failures, 0);
  assert.strictEqual(r.keysEqual, true);
  assert.strictEqual(r.keyLength, 40);
  assert.strictEqual(r.profile, 'SRTP_AES128_CM_SHA1_80');
  assert.match(r.fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
  assert.strictEqual(r.srtpRoundTrip, true);
  assert.strictEqual(r.openSslBackEnd, true);
  // The add-on's OpenSSL calls bind to node's copy, not to the system's.
  assert.strictEqual(fs.realpathSync(r.openSslObject), fs.realpathSync(process.execPath));
});
