'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { load } = require('../../../webrtc/tandrel/test/addon');

const addonDir = path.resolve(process.env.ADDON_DIR || path.join(__dirname, '../../../../build/plain/addons'));

// Thread names of this process, as the kernel lists them (15 characters at most).
function threadNames() {
  return fs.readdirSync('/proc/self/task')
    .map((tid) => fs.readFileSync(`/proc/self/task/${tid}/comm`, 'utf8').trim());
}

test('loading glavin loads korvel, whose two process threads appear once', () => {
  const names = ['ModuleProcessTh', 'PacerThread'];
  for (const name of names) assert.ok(!threadNames().includes(name), `${name} before the load`);
  const glavin = load('glavin');
  assert.strictEqual(typeof glavin, 'object');
  for (const name of names) {
    assert.strictEqual(threadNames().filter((n) => n === name).length, 1, name);
  }
  // A second require is node's cached module: no further threads.
  load('glavin');
  for (const name of names) assert.strictEqual(threadNames().filter((n) => n === name).length, 1, name);
});

test('sonvex loads beside glavin and tandrel, each under the module name "addon"', () => {
  const sonvex = load('sonvex');
  assert.strictEqual(typeof sonvex, 'object');
  assert.strictEqual(typeof load('tandrel').ThreadPool, 'function');
});

test('glavin finds korvel through its $ORIGIN run path from a copied layout', (t) => {
  // The deliverables side by side in a fresh folder, far from the build.
  const dir = fs.mkdtempSync('/tmp/addons-layout-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.copyFileSync(path.join(addonDir, 'glavin.node'), path.join(dir, 'glavin.node'));
  fs.copyFileSync(path.join(addonDir, '../lib/libkorvel.so'), path.join(dir, 'libkorvel.so'));
  const script = `require(${JSON.stringify(path.join(dir, 'glavin.node'))});
    const fs = require('fs');
    const names = fs.readdirSync('/proc/self/task').map((t) => fs.readFileSync('/proc/self/task/' + t + '/comm', 'utf8').trim());
    if (!names.includes('PacerThread')) process.exit(3);`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.strictEqual(child.status, 0, child.stderr);
});

test('a process that loads the add-ons and exits has status 0', () => {
  const script = `for (const name of ['glavin', 'sonvex', 'tandrel']) {
      require(${JSON.stringify(addonDir)} + '/' + name + '.node');
    }
    require(${JSON.stringify(path.join(__dirname, 'kit.js'))});`;
  for (const exit of ['', 'process.exit(0);']) {
    const child = spawnSync(process.execPath, ['-e', script + exit], { encoding: 'utf8', timeout: 20000 });
    assert.strictEqual(child.signal, null, `${exit}: ${child.stderr}`);
    assert.strictEqual(child.status, 0, `${exit}: ${child.stderr}`);
  }
});
