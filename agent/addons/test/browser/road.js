// The whole media road in one node process, driven as a script layer drives
// it, with one headless Chromium page at both ends:
//
//   page: publisher peer (fake camera and microphone)
//     -> publisher connection and stream (tandrel)
//        -> VideoFrameConstructor -> VideoFramePacketizer ------------------+
//        -> AudioFrameConstructor -> kit destination ~ kit source -> Sonvex  |
//                                                      -> AudioFramePacketizer
//     <- subscriber connection and stream (tandrel) <-----------------------+
//   page: subscriber peer (decodes)
//
// The kit pair carries the audio frames through the script thread into the
// ranking object, so that a frame source of another add-on is among the
// objects closed in every order. Each road has its own pools and
// connections; the page keeps one pair of peer connections per road.
//
// Used by fixtures that run inside a loopback-only network namespace.
'use strict';
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const { midsByKind, msidOf, ssrcsByKind } = require('../../../../examples/relay/server');
const { FLAGS, STEP_MS, evaluate, openPage } = require('../../../../examples/relay/browsers');

const addonDir = path.resolve(process.env.ADDON_DIR || path.join(__dirname, '../../../../build/plain/addons'));
const tandrel = require(path.join(addonDir, 'tandrel.node'));
const glavin = require(path.join(addonDir, 'glavin.node'));
const { Sonvex } = require(path.join(addonDir, 'sonvex.node'));
const kit = require('../node/kit');
// A started pair of pools: { threadPool, ioThreadPool, close() }; a script
// layer closes its pools once, at the end.
const { pools: openPools } = require('../../../webrtc/tandrel/test/script');

// The frame add-ons' payload types (VP8 100, Opus 120); the audio level at
// position 1 of the extension list, where the audio constructor reads it.
const CONFIG = JSON.stringify({
  rtpMappings: [
    { payloadType: 100, encodingName: 'VP8', mediaType: 'video', clockRate: 90000,
      feedbackTypes: ['ccm fir', 'nack', 'nack pli', 'goog-remb'] },
    { payloadType: 120, encodingName: 'opus', mediaType: 'audio', clockRate: 48000, channels: 2,
      formatParameters: { minptime: '10', useinbandfec: '1' } },
  ],
  extMappings: ['urn:ietf:params:rtp-hdrext:sdes:mid', 'urn:ietf:params:rtp-hdrext:ssrc-audio-level'],
});

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// In the page: the peers of one road, by road name.
function installPeers() {
  const roads = {};
  const gathered = (pc) => new Promise((resolve) => {
    if (pc.iceGatheringState === 'complete') return resolve();
    pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve());
    setTimeout(resolve, 5000);
  });
  const connected = (pc) => new Promise((resolve, reject) => {
    const check = () => {
      if (pc.connectionState === 'connected') resolve();
      if (pc.connectionState === 'failed') reject(new Error('connection failed'));
    };
    pc.addEventListener('connectionstatechange', check);
    check();
    setTimeout(() => reject(new Error(`not connected: ${pc.connectionState}`)), 15000);
  });
  window.peers = {
    async publish(name) {
      const pc = new RTCPeerConnection();
      roads[name] = { pub: pc, sub: null };
      const media = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 640, height: 480 } });
      pc.addTrack(media.getAudioTracks()[0], media);
      pc.addTrack(media.getVideoTracks()[0], media);
      await pc.setLocalDescription(await pc.createOffer());
      await gathered(pc);
      return pc.localDescription.sdp;
    },
    async answered(name, sdp) {
      await roads[name].pub.setRemoteDescription({ type: 'answer', sdp });
    },
    async subscribe(name, sdp) {
      const pc = new RTCPeerConnection();
      roads[name].sub = pc;
      await pc.setRemoteDescription({ type: 'offer', sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      await gathered(pc);
      return pc.localDescription.sdp;
    },
    candidate(name, side, c) {
      const pc = roads[name][side];
      return pc.addIceCandidate(c).catch(() => {});
    },
    async connected(name) {
      await Promise.all([connected(roads[name].pub), connected(roads[name].sub)]);
    },
    async received(name) {
      const out = { framesDecoded: 0, audioPackets: 0 };
      const report = await roads[name].sub.getStats();
      report.forEach((s) => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') out.framesDecoded = s.framesDecoded || 0;
        if (s.type === 'inbound-rtp' && s.kind === 'audio') out.audioPackets = s.packetsReceived || 0;
      });
      return out;
    },
    close(name) {
      if (!roads[name]) return;
      for (const pc of [roads[name].pub, roads[name].sub]) if (pc) pc.close();
      delete roads[name];
    },
  };
}

// One Chromium with one page served from 127.0.0.1 (a secure context).
// The browser gets the environment without LD_PRELOAD: a sanitizer runtime
// preloaded into node is not for it.
async function openBrowser() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>road</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { env }).toString().trim();
  const browser = await chromium.launch({ executablePath, headless: true, args: FLAGS, timeout: STEP_MS, env });
  const { page } = await openPage(`http://127.0.0.1:${server.address().port}/`, browser);
  await page.evaluate(installPeers);
  return {
    page,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// Builds one road named `name` on `page` over `pools` and resolves once both
// peers are connected. The result holds every object, `videoInfo` (the
// texts of the video-information callback), `ranks` (the rank-change
// texts), and `received()` (what the subscriber peer has decoded).
async function openRoad(page, name, pools) {
  const road = { name, pools, videoInfo: [], ranks: [], events: { pub: [], sub: [] } };
  road.threadPool = pools.threadPool;
  road.ioThreadPool = pools.ioThreadPool;
  const connection = (id) => new tandrel.WebRtcConnection(road.threadPool, road.ioThreadPool, id, '', 0, 0, 0, true,
    CONFIG, false, '', 0, '', '', '', ['127.0.0.1']);
  road.pubConn = connection(`${name}-pub`);
  road.subConn = connection(`${name}-sub`);

  const offer = await evaluate(page, 'publish', (n) => window.peers.publish(n), name);
  const label = msidOf(offer) || `${name}-pub`;
  road.pubStream = new tandrel.MediaStream(road.threadPool, road.pubConn, `${name}-pub`, label, undefined, true);
  road.subStream = new tandrel.MediaStream(road.threadPool, road.subConn, `${name}-sub`, `${name}-sub`, undefined,
    false);
  road.pubConn.addMediaStream(road.pubStream);
  road.subConn.addMediaStream(road.subStream);

  // Publisher side: the constructors read the stream, the stream reads them.
  road.videoConstructor = new glavin.VideoFrameConstructor((text) => road.videoInfo.push(text));
  road.audioConstructor = new glavin.AudioFrameConstructor();
  road.pubStream.setVideoReceiver(road.videoConstructor);
  road.videoConstructor.bindTransport(road.pubStream);
  road.pubStream.setAudioReceiver(road.audioConstructor);
  road.audioConstructor.bindTransport(road.pubStream);
  // Subscriber side: video bound last, so it takes the stream's RTCP.
  road.audioPacketizer = new glavin.AudioFramePacketizer();
  road.videoPacketizer = new glavin.VideoFramePacketizer(false, false);
  road.audioPacketizer.bindTransport(road.subStream);
  road.videoPacketizer.bindTransport(road.subStream);
  road.subConn.setAudioSsrc(`${name}-sub`, road.audioPacketizer.ssrc());
  road.subConn.setVideoSsrcList(`${name}-sub`, [road.videoPacketizer.ssrc()]);
  road.videoConstructor.addDestination(road.videoPacketizer);
  // Audio through the ranking object onto the audio packetizer.
  road.kitDestination = new kit.TestFrameDestination();
  road.kitSource = new kit.TestFrameSource();
  road.audioConstructor.addDestination(road.kitDestination);
  road.sonvex = new Sonvex((text) => road.ranks.push(text), false, 0);
  road.sonvex.addOutput(road.audioPacketizer);
  road.sonvex.addInput(road.kitSource, `${name}-pub`, `${name}-owner`);
  road.pump = setInterval(() => {
    for (const frame of road.kitDestination.takeFrames()) road.kitSource.pushFrame(frame);
  }, 10);

  // Signalling: the browser's offer and the add-on's answer for the
  // publisher; the add-on's offer and the browser's answer for the
  // subscriber; candidates once the page has the remote description.
  const mids = { pub: midsByKind(offer), sub: {} };
  const remoteSet = { pub: false, sub: false };
  const early = { pub: [], sub: [] };
  const pass = (side, c) => {
    const mid = mids[side][c.sdpMid] !== undefined ? mids[side][c.sdpMid] : c.sdpMid;
    return evaluate(page, 'candidate', ([n, s, cand]) => window.peers.candidate(n, s, cand),
      [name, side, { candidate: c.candidate.replace(/^a=/, ''), sdpMid: mid }]);
  };
  const failures = [];
  const onEvent = (side) => (code, message) => {
    road.events[side].push(code);
    const step = (async () => {
      if (code === 201) {
        const c = JSON.parse(message);
        if (remoteSet[side]) await pass(side, c); else early[side].push(c);
      } else if (side === 'pub' && code === 203) {
        await evaluate(page, 'answer', ([n, sdp]) => window.peers.answered(n, sdp), [name, message]);
        remoteSet.pub = true;
      } else if (side === 'sub' && code === 101 && message.startsWith('v=0')) {
        const answer = await evaluate(page, 'subscribe', ([n, sdp]) => window.peers.subscribe(n, sdp), [name, message]);
        remoteSet.sub = true;
        mids.sub = midsByKind(answer);
        road.subConn.setRemoteSdp(answer, `${name}-sub`);
      } else {
        return;
      }
      if (remoteSet[side]) for (const c of early[side].splice(0)) await pass(side, c);
    })();
    step.catch((err) => failures.push(String(err && err.message)));
  };
  let offered = false;
  road.pubConn.init(onEvent('pub'));
  road.subConn.init((code, message, streamId) => {
    onEvent('sub')(code, message, streamId);
    if (code === 101 && !offered) {
      offered = true;
      road.subConn.createOffer(true, true, true);
    }
  });
  const ssrcs = ssrcsByKind(offer);
  road.pubConn.setAudioSsrc(label, ssrcs.audio);
  road.pubConn.setVideoSsrcList(label, [ssrcs.video]);
  road.pubConn.setRemoteSdp(offer, `${name}-pub`);

  road.received = () => evaluate(page, 'received', (n) => window.peers.received(n), name);
  road.closePeers = () => evaluate(page, 'close', (n) => window.peers.close(n), name);
  try {
    const deadline = Date.now() + STEP_MS;
    while (!(remoteSet.pub && remoteSet.sub) && !failures.length && Date.now() < deadline) await delay(20);
    if (!(remoteSet.pub && remoteSet.sub)) throw new Error('no descriptions');
    await evaluate(page, 'connected', (n) => window.peers.connected(n), name);
  } catch (err) {
    throw new Error(`${err.message}; signalling: ${failures.join('; ')}; events ${JSON.stringify(road.events)}`);
  }
  return road;
}

// Resolves with what the subscriber peer decoded once it reached `want`
// ({ framesDecoded, audioPackets }), or with the last figures after `ms`.
async function waitForMedia(road, want, ms = 15000) {
  const deadline = Date.now() + ms;
  let got = await road.received();
  while (Date.now() < deadline && !(got.framesDecoded >= want.framesDecoded && got.audioPackets >= want.audioPackets)) {
    await delay(100);
    got = await road.received();
  }
  return got;
}

module.exports = { openBrowser, openPools, openRoad, waitForMedia, delay };
