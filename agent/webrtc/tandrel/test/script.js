// Fixtures of the script-class tests: a started pair of pools, a small media
// configuration, and a child node process inside a loopback-only network
// namespace for tests whose connections gather ICE candidates.
'use strict';
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { load } = require('./addon');

const addon = load('tandrel');

const MEDIA_CONFIG = JSON.stringify({
  rtpMappings: [
    { payloadType: 96, encodingName: 'VP8', mediaType: 'video', clockRate: 90000, feedbackTypes: ['nack', 'ccm fir', 'nack pli'] },
    { payloadType: 111, encodingName: 'opus', mediaType: 'audio', clockRate: 48000, channels: 2 },
  ],
  extMappings: ['urn:ietf:params:rtp-hdrext:sdes:mid'],
});

function pools() {
  const threadPool = new addon.ThreadPool(1);
  threadPool.start();
  const ioThreadPool = new addon.IOThreadPool(1);
  ioThreadPool.start();
  return {
    threadPool,
    ioThreadPool,
    close() {
      threadPool.close();
      ioThreadPool.close();
    },
  };
}

// A connection with the ten-argument form (no TURN server).
function connection(p, id = 'conn', { trickle = true, minPort = 0, maxPort = 0 } = {}) {
  return new addon.WebRtcConnection(p.threadPool, p.ioThreadPool, id, '', 0, minPort, maxPort, trickle,
    MEDIA_CONFIG, false);
}

// Runs test/fixtures/<name>.js (with `args`) in a fresh node, inside its own
// loopback-only network namespace, under a watchdog; returns { status,
// stdout, stderr, json } where json is the last stdout line read as JSON.
function runIsolated(name, seconds = 30, args = []) {
  const script = path.join(__dirname, 'fixtures', `${name}.js`);
  const node = process.execPath;
  const result = spawnSync('timeout', ['-k', '5', String(seconds), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec "${node}" --expose-gc "${script}" ${args.join(' ')}`],
  { env: process.env, encoding: 'utf8' });
  const lines = result.stdout.trim().split('\n');
  let json;
  try {
    json = JSON.parse(lines[lines.length - 1]);
  } catch (e) {
    json = undefined;
  }
  return { status: result.status, stdout: result.stdout, stderr: result.stderr, json };
}

// Resolves on the next turns of the event loop (after pending async wake-ups).
function turns(ms = 50) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The main of a child fixture (see the runner it shares with the other add-ons' children).
const { runChild: fixtureMain } = require('../../../addons/test/child');

module.exports = { addon, MEDIA_CONFIG, pools, connection, runIsolated, turns, fixtureMain };
