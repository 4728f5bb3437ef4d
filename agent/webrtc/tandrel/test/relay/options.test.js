// The relay example's --ip option: a value that is no IPv4 address of a
// machine is refused with a clear message and exit code 1, before any
// add-on loads or any address is bound.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const SERVER = path.resolve(__dirname, '../../../../../examples/relay/server.js');

test('--ip refuses what is no IPv4 address of a machine', () => {
  for (const [args, got] of [
    [['--ip'], 'none'],
    [['--ip', 'relay.example'], '"relay.example"'],
    [['--ip', '0.0.0.0'], '"0.0.0.0"'],
    [['--ip', '::1'], '"::1"'],
    [['--ranking', '--ip', '127.0.0.1.1'], '"127.0.0.1.1"'],
  ]) {
    const result = spawnSync(process.execPath, [SERVER, '0', ...args], { encoding: 'utf8', timeout: 10000 });
    assert.strictEqual(result.status, 1, `${args.join(' ')}: ${result.stdout}${result.stderr}`);
    assert.strictEqual(result.stderr,
      `relay: --ip needs an IPv4 address of this machine, such as 192.168.1.20 (got ${got})\n`, args.join(' '));
  }
});
