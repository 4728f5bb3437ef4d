// The end of a child fixture that isolated.js runs (node with --expose-gc):
// once `body` has resolved, the collector frees the wrappers of the closed
// script objects, so that a leak check at exit finds only memory that
// nothing frees; then the result goes out as one JSON line. A failure is
// printed as { error } and ends the child with status 1.
'use strict';

const turns = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function collect() {
  for (let i = 0; i < 5; ++i) {
    global.gc();
    await turns(20);
  }
}

async function runChild(body) {
  try {
    const result = await body();
    await collect();
    console.log(JSON.stringify(result));
  } catch (error) {
    console.log(JSON.stringify({ error: String(error && error.stack) }));
    process.exit(1);
  }
}

module.exports = { collect, runChild };
