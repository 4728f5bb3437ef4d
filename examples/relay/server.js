// A minimal script layer over the tandrel add-on: a localhost HTTP server and
// a page on which a browser publishes its camera and microphone; the add-on
// relays the published stream to a subscribing browser.
//
//   publisher connection -> publisher stream --setVideoReceiver/
//                                               setAudioReceiver--> subscriber stream
//                                                                   -> subscriber connection
//
// The relay has no feedback path from the subscriber to the publisher, so the
// server asks the publisher for a key frame (PLI) about once a second.
//
// Signalling is plain HTTP: the page POSTs its offer or answer as JSON and
// reads the connection's events (answer, offer, candidates, states) as
// server-sent events from /events/<id>.
//
// With the road "frames" (`--frames`), the publisher's media goes through
// the glavin frame add-ons instead:
//
//   publisher stream -> VideoFrameConstructor -> VideoFramePacketizer -> subscriber stream
//                    -> AudioFrameConstructor -> AudioFramePacketizer ->
//
// and the subscriber's key-frame requests (PLI) travel back that way to the
// publisher, so the server sends none of its own. Every subscriber gets its
// own packetizers on the publisher's one pair of constructors, so several
// browsers can subscribe at once. A subscriber may offer itself: the stream
// maps the packetizers' payload types to the browser's, and the packetizers
// write the browser's MIDs, by which it tells its media sections apart.
//
// With `--ranking` (the frame road), several publishers stay on at once: the
// newest one's video goes to the subscriber, and the audio of all of them is
// ranked by loudness onto the subscribers' audio packetizers (ranking.js);
// each rank change goes to the subscribers' pages as a "rank" event.
//
// Usage: node examples/relay/server.js [port] [--frames [--video-codec vp9|h264|h265]] [--ranking] [--ip address]
// The add-on gathers on `--ip` (default 127.0.0.1), and the page is served
// there too: on 127.0.0.1, open the printed address in a Chromium started
// with --allow-loopback-in-peer-connection; from another machine see README
// (the page needs a secure context for the camera).
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { Ranking } = require('./ranking');

const ROOT = path.resolve(__dirname, '../..');
const ADDON_DIR = path.resolve(process.env.ADDON_DIR || path.join(ROOT, 'build/plain/addons'));
const PAGE = fs.readFileSync(path.join(__dirname, 'page.html'));
const MAX_BODY = 1 << 20;  // SDP texts are a few kB

// Connection state and event codes, as the add-on reports them.
const EVENT = {
  101: 'CONN_INITIAL', 102: 'CONN_STARTED', 103: 'CONN_GATHERED', 104: 'CONN_READY', 105: 'CONN_FINISHED',
  201: 'CONN_CANDIDATE', 202: 'CONN_SDP', 203: 'CONN_SDP_PROCESSED', 500: 'CONN_FAILED',
};

// The video codecs that the relay can carry. H.264 is named with the exact
// parameters of the browsers' constrained-baseline, packetization-mode 1
// variant, and VP9 with profile 0: the answer takes an offered codec only
// when its parameters match, so the browsers' other variants are declined.
// H.265 takes whatever parameters the peer offers (a GStreamer peer offers
// its parameter sets among them).
const VIDEO_CODECS = {
  vp8: { encodingName: 'VP8' },
  vp9: { encodingName: 'VP9', formatParameters: { 'profile-id': '0' } },
  h264: { encodingName: 'H264',
    formatParameters: { 'level-asymmetry-allowed': '1', 'packetization-mode': '1', 'profile-level-id': '42e01f' } },
  h265: { encodingName: 'H265' },
};

// The connections' media configuration: the video codec (an entry of
// VIDEO_CODECS) and Opus under the given payload types, and the header
// extensions in the given order.
function mediaConfig(videoPt, opus, extMappings, video = VIDEO_CODECS.vp8) {
  return JSON.stringify({
    rtpMappings: [
      { payloadType: videoPt, mediaType: 'video', clockRate: 90000, ...video,
        feedbackTypes: ['ccm fir', 'nack', 'nack pli', 'goog-remb'] },
      { payloadType: opus, encodingName: 'opus', mediaType: 'audio', clockRate: 48000, channels: 2,
        formatParameters: { minptime: '10', useinbandfec: '1' } },
    ],
    extMappings,
  });
}
const AUDIO_LEVEL = 'urn:ietf:params:rtp-hdrext:ssrc-audio-level';
const MID = 'urn:ietf:params:rtp-hdrext:sdes:mid';
const MEDIA_CONFIG = mediaConfig(96, 111, [AUDIO_LEVEL, MID]);
// The frame road: the payload types of the frame add-ons' codec tables (VP8
// 100, VP9 101, H.264 127, H.265 121, Opus 120), and the audio level at
// position 1 of the extension list, where the audio frame constructor reads
// it.
const FRAMES_VIDEO_PT = { vp8: 100, vp9: 101, h264: 127, h265: 121 };
function framesConfig(videoCodec) {
  return mediaConfig(FRAMES_VIDEO_PT[videoCodec], 120, [MID, AUDIO_LEVEL], VIDEO_CODECS[videoCodec]);
}

// The mid of each media kind of an SDP text: { audio: '0', video: '1' }.
function midsByKind(sdp) {
  const mids = {};
  let kind = null;
  for (const line of sdp.split(/\r?\n/)) {
    const media = line.match(/^m=(\w+) /);
    if (media) kind = media[1];
    const mid = line.match(/^a=mid:(\S+)/);
    if (mid && kind && !(kind in mids)) mids[kind] = mid[1];
  }
  return mids;
}

// The SSRCs that the browser announces: { audio: n, video: n } (for video
// the media SSRC, the first of an a=ssrc-group:FID line, not its RTX).
function ssrcsByKind(sdp) {
  const ssrcs = {};
  let kind = null;
  for (const line of sdp.split(/\r?\n/)) {
    const media = line.match(/^m=(\w+) /);
    if (media) kind = media[1];
    const group = line.match(/^a=ssrc-group:FID (\d+)/);
    const ssrc = line.match(/^a=ssrc:(\d+) /);
    if (kind && group) ssrcs[kind] = Number(group[1]);
    else if (kind && ssrc && !(kind in ssrcs)) ssrcs[kind] = Number(ssrc[1]);
  }
  return ssrcs;
}

// The id of the header extension `uri` in each media kind of an SDP text:
// { audio: n, video: n }, a kind without it left out.
function extIdsByKind(sdp, uri) {
  const ids = {};
  let kind = null;
  for (const line of sdp.split(/\r?\n/)) {
    const media = line.match(/^m=(\w+) /);
    if (media) kind = media[1];
    const ext = line.match(/^a=extmap:(\d+)(?:\/\w+)? (\S+)/);
    if (ext && kind && ext[2] === uri && !(kind in ids)) ids[kind] = Number(ext[1]);
  }
  return ids;
}

// The media stream id that the browser announces for its tracks
// (a=msid:<stream> <track>): a publisher stream's label, under which the
// add-on looks up the browser's SSRCs.
function msidOf(sdp) {
  const msid = sdp.match(/^a=msid:(\S+)/m);
  return msid ? msid[1] : '';
}

// The add-ons configure no logging: log4cxx reads what the process gives it
// when the first add-on loads. Unless the caller named a configuration or
// the working folder holds one under a name log4cxx looks for, the relay
// gives its own (warnings and errors to stderr).
const LOG4CXX_DEFAULT_FILES = ['log4cxx.xml', 'log4cxx.properties', 'log4j.xml', 'log4j.properties'];
function configureLogging() {
  if (process.env.LOG4CXX_CONFIGURATION || LOG4CXX_DEFAULT_FILES.some((name) => fs.existsSync(name))) return;
  process.env.LOG4CXX_CONFIGURATION = path.join(__dirname, 'log4cxx.properties');
}

// An address to gather on and serve at: a numeric IPv4 address of this
// machine (the unspecified 0.0.0.0 names none).
function checkIp(ip) {
  if (typeof ip !== 'string' || !net.isIPv4(ip) || ip === '0.0.0.0') {
    const got = ip == null ? 'none' : JSON.stringify(ip);
    throw new Error(`--ip needs an IPv4 address of this machine, such as 192.168.1.20 (got ${got})`);
  }
}

function readJson(req) {
  return new Promise((resolve, reject) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => {
      body += chunk;
      if (body.length > MAX_BODY) reject(new Error('request too large'));
    });
    req.on('end', () => {
      try {
        resolve(JSON.parse(body));
      } catch (e) {
        reject(new Error('request is not JSON'));
      }
    });
    req.on('error', reject);
  });
}

// Starts the relay on ip:port (0: any free port; the add-on gathers on ip
// too, 127.0.0.1 unless given), with road "stream"
// (stream to stream) or "frames" (through the frame add-ons); the frame road
// carries video as `videoCodec`, "vp8", "vp9", "h264" or "h265". Resolves
// with { url, sessions, videoInfo, rankChanges, close() }; `sessions` maps ids to
// { role, log } where log lists every connection event as { code, message,
// streamId }; `videoInfo` lists the video-information texts of the frame
// road, `rankChanges` the rank-change texts with `ranking` (frame road only).
async function start({ port = 0, ip = '127.0.0.1', quiet = false, road = 'stream', ranking: ranked = false,
  videoCodec = 'vp8' } = {}) {
  checkIp(ip);
  if (road !== 'stream' && road !== 'frames') throw new Error(`unknown road ${road}`);
  if (ranked && road !== 'frames') throw new Error('ranking needs the frame road');
  const frames = road === 'frames';
  if (!(videoCodec in FRAMES_VIDEO_PT)) throw new Error(`unknown video codec ${videoCodec}`);
  if (!frames && videoCodec !== 'vp8') throw new Error('the stream road carries VP8 only');
  const config = frames ? framesConfig(videoCodec) : MEDIA_CONFIG;
  configureLogging();
  const addon = require(path.join(ADDON_DIR, 'tandrel.node'));
  const glavin = frames ? require(path.join(ADDON_DIR, 'glavin.node')) : null;
  const videoInfo = [];
  const ranking = ranked ? new Ranking({ addonDir: ADDON_DIR, glavin, onChange: (text) => {
    say(`rank change ${text}`);
    for (const session of sessions.values()) {
      if (session.role === 'subscribe' && !session.closed) send(session, { type: 'rank', text });
    }
  } }) : null;
  const threadPool = new addon.ThreadPool(2);
  threadPool.start();
  const ioThreadPool = new addon.IOThreadPool(1);
  ioThreadPool.start();
  const say = quiet ? () => {} : (text) => console.log(`relay: ${text}`);

  const sessions = new Map();
  let nextId = 1;
  let publisher = null;
  // On the stream road one subscriber, the newest (a stream has one
  // receiver); on the frame road every subscriber, each with its own
  // packetizers on the publisher's constructors.
  const subscribers = new Set();

  function unlinkFrames(from, to) {
    from.video.removeDestination(to.video);
    if (!ranking) from.audio.removeDestination(to.audio);
  }

  function bindRelay(subscriber) {
    if (!publisher) return;
    if (frames) {
      publisher.video.addDestination(subscriber.video);
      if (!ranking) publisher.audio.addDestination(subscriber.audio);  // else the ranking links audio
    } else {
      publisher.stream.setVideoReceiver(subscriber.stream);
      publisher.stream.setAudioReceiver(subscriber.stream);
    }
    say(`relaying ${publisher.id} -> ${subscriber.id}${frames ? ' through the frame add-ons' : ''}`);
  }

  // The frame objects of a session: constructors on a publisher stream,
  // packetizers on a subscriber stream (video bound last: a stream feeds its
  // RTCP to the packetizer bound last, and the video one forwards PLIs).
  function bindFrames(session) {
    const { stream, conn } = session;
    if (session.role === 'publish') {
      session.video = new glavin.VideoFrameConstructor((text) => {
        videoInfo.push(text);
        say(`${session.id}: video ${text}`);
      });
      session.audio = new glavin.AudioFrameConstructor();
      stream.setVideoReceiver(session.video);
      session.video.bindTransport(stream);
      stream.setAudioReceiver(session.audio);
      session.audio.bindTransport(stream);
      if (ranking) ranking.addPublisher(session);
    } else {
      // A browser that made its own offer tells its media sections apart by
      // the MID header extension: its packetizers write its MIDs under its
      // extension ids (the stream maps the payload types to its numbers).
      // The add-on's offer names no extensions and needs no MID.
      const { mids, midExt } = session;
      const hasMid = (kind) => session.browserOffers && mids[kind] !== undefined && midExt[kind] !== undefined;
      if (ranking) session.audio = ranking.takeOutput();
      else if (hasMid('audio')) session.audio = new glavin.AudioFramePacketizer(mids.audio, midExt.audio);
      else session.audio = new glavin.AudioFramePacketizer();
      session.video = hasMid('video') ? new glavin.VideoFramePacketizer(false, false, 0, mids.video, midExt.video)
        : new glavin.VideoFramePacketizer(false, false);
      session.audio.bindTransport(stream);
      session.video.bindTransport(stream);
      // The subscriber's description names the packetizers' SSRCs.
      conn.setAudioSsrc(stream.label, session.audio.ssrc());
      conn.setVideoSsrcList(stream.label, [session.video.ssrc()]);
      // A reused output changes no ranking: the page starts from the current one.
      const current = ranking && ranking.changes[ranking.changes.length - 1];
      if (current) send(session, { type: 'rank', text: current });
    }
  }

  const pli = frames ? null : setInterval(() => {
    if (publisher && subscribers.size) publisher.stream.generatePLIPacket();
  }, 1000);

  function send(session, message) {
    session.queue.push(message);
    if (session.sse) session.sse.write(`data: ${JSON.stringify(message)}\n\n`);
  }

  function openSession(role, remoteSdp) {
    const id = `${role}-${nextId++}`;
    const conn = new addon.WebRtcConnection(threadPool, ioThreadPool, id, '', 0, 0, 0, true,
      config, false,
      '', 0, '', '', '', [ip]);
    const label = role === 'publish' ? msidOf(remoteSdp) || id : id;
    const stream = new addon.MediaStream(threadPool, conn, id, label, undefined, role === 'publish');
    stream.label = label;
    conn.addMediaStream(stream);
    // browserOffers: the 203 event carries the answer to the browser's offer.
    const session = { id, role, conn, stream, log: [], queue: [], sse: null, browserOffers: Boolean(remoteSdp),
      mids: remoteSdp ? midsByKind(remoteSdp) : {}, midExt: remoteSdp ? extIdsByKind(remoteSdp, MID) : {} };
    sessions.set(id, session);
    if (frames) bindFrames(session);
    conn.init((code, message, streamId) => {
      session.log.push({ code, message, streamId });
      say(`${id}: ${EVENT[code] || code}${code === 201 ? ` ${message}` : ''}`);
      if (code === 201) {
        // The add-on names the media "audio" or "video"; the browser knows
        // them by the mids of its own description.
        const c = JSON.parse(message);
        const mid = session.mids[c.sdpMid] !== undefined ? session.mids[c.sdpMid] : c.sdpMid;
        send(session, { type: 'candidate', candidate: c.candidate.replace(/^a=/, ''), sdpMid: mid });
      } else if (code === 203 && session.browserOffers) {
        send(session, { type: 'answer', sdp: message });
      } else if (code === 101 && message) {
        send(session, { type: 'offer', sdp: message });  // createOffer reports the offer this way
      } else if (code === 104) {
        send(session, { type: 'ready' });
      } else if (code === 500) {
        send(session, { type: 'failed', message });
      }
    });
    return session;
  }

  function closeSession(session) {
    // Unlink from the other side first (the frame road), then close the
    // stream before the frame objects bound to it, so that it stops
    // delivering to them.
    if (publisher === session) {
      session.conn.stop();
      publisher = null;
      if (frames) for (const sub of subscribers) unlinkFrames(session, sub);
    }
    if (subscribers.delete(session) && publisher) {
      if (frames) unlinkFrames(publisher, session);
      else publisher.conn.stop();  // nothing relays into the closed stream
    }
    if (ranking && session.audio) ranking.leave(session);
    session.stream.close();
    if (session.video) {
      session.video.close();
      if (session.audio) session.audio.close();
      session.video = null;
      session.audio = null;
    }
    session.conn.close();
    if (session.sse) session.sse.end();
    session.closed = true;
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'GET' && url.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end(PAGE);
    }
    const events = url.pathname.match(/^\/events\/([\w-]+)$/);
    if (req.method === 'GET' && events) {
      const session = sessions.get(events[1]);
      if (!session) return reply(res, 404, { error: 'no such session' });
      res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      session.sse = res;
      for (const message of session.queue) res.write(`data: ${JSON.stringify(message)}\n\n`);
      req.on('close', () => {
        if (session.sse === res) session.sse = null;
      });
      return undefined;
    }
    const stats = url.pathname.match(/^\/stats\/([\w-]+)$/);
    if (req.method === 'GET' && stats) {
      const session = sessions.get(stats[1]);
      if (!session) return reply(res, 404, { error: 'no such session' });
      return session.stream.getStats((text) => reply(res, 200, JSON.parse(text)));
    }
    if (req.method !== 'POST') return reply(res, 404, { error: 'not found' });
    const body = await readJson(req);
    switch (url.pathname) {
      case '/publish': {
        if (typeof body.sdp !== 'string') return reply(res, 400, { error: 'sdp missing' });
        // With the ranking, earlier publishers stay on (their audio is ranked).
        if (publisher && !ranking) closeSession(publisher);
        if (publisher && ranking) for (const sub of subscribers) publisher.video.removeDestination(sub.video);
        publisher = openSession('publish', body.sdp);
        // The add-on routes RTP to a stream by its source SSRCs, which the
        // script layer gives under the stream's label before the offer.
        const ssrcs = ssrcsByKind(body.sdp);
        if (ssrcs.audio !== undefined) publisher.conn.setAudioSsrc(publisher.stream.label, ssrcs.audio);
        if (ssrcs.video !== undefined) publisher.conn.setVideoSsrcList(publisher.stream.label, [ssrcs.video]);
        publisher.conn.setRemoteSdp(body.sdp, publisher.id);
        for (const sub of subscribers) bindRelay(sub);
        return reply(res, 200, { id: publisher.id });
      }
      case '/subscribe': {
        // mode "browser": the browser offers; mode "addon": the add-on offers.
        if (body.mode === 'browser' && typeof body.sdp !== 'string') return reply(res, 400, { error: 'sdp missing' });
        if (!frames) for (const sub of subscribers) closeSession(sub);
        const subscriber = openSession('subscribe', body.mode === 'browser' ? body.sdp : null);
        subscribers.add(subscriber);
        if (body.mode === 'browser') {
          subscriber.conn.setRemoteSdp(body.sdp, subscriber.id);
        } else {
          subscriber.conn.createOffer(true, true, true);
        }
        bindRelay(subscriber);
        return reply(res, 200, { id: subscriber.id });
      }
      case '/answer': {
        const session = sessions.get(body.id);
        if (!session || typeof body.sdp !== 'string') return reply(res, 400, { error: 'bad answer' });
        session.mids = midsByKind(body.sdp);
        session.conn.setRemoteSdp(body.sdp, session.id);
        return reply(res, 200, {});
      }
      case '/close': {
        const session = sessions.get(body.id);
        if (session && !session.closed) closeSession(session);
        return reply(res, 200, {});
      }
      default:
        return reply(res, 404, { error: 'not found' });
    }
  }

  function reply(res, status, object) {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(object));
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => reply(res, 400, { error: String(err.message || err) }));
  });
  try {
    await new Promise((resolve, reject) => {
      server.once('error', reject);  // such as an address that no interface here has
      server.listen(port, ip, resolve);
    });
  } catch (err) {
    await close();
    throw err;
  }
  const url = `http://${ip}:${server.address().port}/`;

  async function close() {
    if (pli) clearInterval(pli);
    // Detach the relay first: the publisher stream must not hand packets to a
    // subscriber stream that is going away.
    if (publisher) publisher.conn.stop();
    for (const session of sessions.values()) if (!session.closed) closeSession(session);
    if (ranking) ranking.close();
    await new Promise((resolve) => server.close(resolve));
    server.closeAllConnections();
    threadPool.close();
    ioThreadPool.close();
  }

  return { url, sessions, videoInfo, rankChanges: ranking ? ranking.changes : [], close };
}

module.exports = { start, EVENT, framesConfig, midsByKind, msidOf, ssrcsByKind };

if (require.main === module) {
  const args = process.argv.slice(2);
  const ranking = args.includes('--ranking');
  const road = args.includes('--frames') || ranking ? 'frames' : 'stream';
  const codecAt = args.indexOf('--video-codec');
  const videoCodec = codecAt >= 0 ? args[codecAt + 1] : 'vp8';
  const ipAt = args.indexOf('--ip');
  const ip = ipAt >= 0 ? args[ipAt + 1] || null : '127.0.0.1';  // null: named without an address
  const isOptionValue = (i) => (codecAt >= 0 && i === codecAt + 1) || (ipAt >= 0 && i === ipAt + 1);
  const port = Number(args.find((a, i) => !a.startsWith('--') && !isOptionValue(i)) || process.env.PORT || 8080);
  start({ port, ip, road, ranking, videoCodec }).then((relay) => {
    if (ip.startsWith('127.')) {  // loopback
      console.log(`relay: open ${relay.url} in Chromium started with --allow-loopback-in-peer-connection`);
    } else {
      console.log(`relay: open ${relay.url} in a browser that treats it as a secure context (see README)`);
    }
    console.log('relay: press Ctrl-C to stop');
    process.once('SIGINT', () => relay.close());
  }, (err) => {
    console.error(`relay: ${err.message}`);
    process.exitCode = 1;
  });
}
