// What the benchmarks' connections share: the add-ons of the build, the
// media configuration of the relay example's frame road, and connections
// that gather on 127.0.0.1 only.
'use strict';
const path = require('node:path');
const { framesConfig } = require('../../examples/relay/server');

const ROOT = path.resolve(__dirname, '../..');
const BUILD_DIR = path.resolve(process.env.BUILD_DIR || path.join(ROOT, 'build/plain'));
const ADDON_DIR = path.resolve(process.env.ADDON_DIR || path.join(BUILD_DIR, 'addons'));

function load(name) {
  return require(path.join(ADDON_DIR, `${name}.node`));
}

function loadKit() {
  return require(path.join(BUILD_DIR, 'tests', 'framekit.node'));
}

// The frame road's configuration of the relay example: VP8 and Opus under
// the frame add-ons' payload types (100, 120), the MID and the audio level
// as the first two header extensions.
const CONFIG = framesConfig('vp8');

// Started pools of `workers` workers and `ioWorkers` IO workers.
function startPools(tandrel, workers, ioWorkers) {
  const threadPool = new tandrel.ThreadPool(workers);
  threadPool.start();
  const ioThreadPool = new tandrel.IOThreadPool(ioWorkers);
  ioThreadPool.start();
  return { threadPool, ioThreadPool };
}

// A connection and its one stream, gathering on the loopback interface only.
function connectionWithStream(tandrel, pools, id, { publisher }) {
  const connection = new tandrel.WebRtcConnection(pools.threadPool, pools.ioThreadPool, id, '', 0, 0, 0, true,
    CONFIG, false, '', 0, '', '', 'lo', ['127.0.0.1']);
  const label = `${id}-label`;
  const stream = new tandrel.MediaStream(pools.threadPool, connection, id, label, undefined, publisher);
  connection.addMediaStream(stream);
  return { id, label, connection, stream };
}

module.exports = { ROOT, BUILD_DIR, ADDON_DIR, CONFIG, load, loadKit, startPools, connectionWithStream };
