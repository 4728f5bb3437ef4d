// Loads the built tandrel add-on as a script layer would.
'use strict';
const path = require('node:path');
const fs = require('node:fs');

const addonDir = path.resolve(process.env.ADDON_DIR || path.join(__dirname, '../../../../build/plain/addons'));

function load(name) {
  return require(path.join(addonDir, `${name}.node`));
}

// Number of threads of this process, from the kernel's list.
function threadCount() {
  return fs.readdirSync('/proc/self/task').length;
}

module.exports = { load, threadCount };
