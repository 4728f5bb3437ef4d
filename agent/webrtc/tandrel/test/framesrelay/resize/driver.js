// Drives one resolution change through the relay's frame road with two
// headless Chromium instances and prints a JSON summary as its last line.
//
// A publishes its fake camera at 640x480 with the video codec given by
// --video-codec (vp8, vp9 or h264); B subscribes with the add-on's offer. Once B
// has decoded enough at 640x480, A's camera is switched to 1280x720 while it
// streams, and B must go on decoding at the new size. The track's content
// hint "detail" makes A's encoder keep the resolution under load or a low
// bandwidth estimate (it lowers the frame rate instead), so the sizes that
// reach B are the camera's. Between the two sizes a gap in B's video makes
// B ask for a key frame, which must reach A.
//
// Run inside a loopback-only network namespace, under a time limit.
'use strict';
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../../../../../..');
const relayServer = require(path.join(ROOT, 'examples/relay/server'));
const { STEP_MS, evaluate, keyFrameRequestThroughGap, openPage } = require(path.join(ROOT, 'examples/relay/browsers'));

const WANT_FRAMES = 60;
const WANT_AUDIO_PACKETS = 100;
const FIRST = { width: 640, height: 480 };
const SECOND = { width: 1280, height: 720 };

const codecAt = process.argv.indexOf('--video-codec');
const videoCodec = codecAt >= 0 ? process.argv[codecAt + 1] : 'vp8';

// The video codec and size of one side's RTP statistics ("outbound-rtp" on
// A, "inbound-rtp" on B), read from the page's peer connection (`state` is
// the page script's record of its publisher and subscriber sessions).
function videoStats(page, role) {
  return evaluate(page, `${role} video statistics`, async (who) => {
    const session = who === 'publisher' ? state.publisher : state.subscriber;
    if (!session) return null;
    const report = await session.pc.getStats();
    const type = who === 'publisher' ? 'outbound-rtp' : 'inbound-rtp';
    let rtp = null;
    report.forEach((s) => {
      if (s.type === type && s.kind === 'video') rtp = s;
    });
    if (!rtp) return null;
    const codec = rtp.codecId && report.get(rtp.codecId);
    return { mimeType: codec ? codec.mimeType : '', frameWidth: rtp.frameWidth || 0, frameHeight: rtp.frameHeight || 0,
      implementation: rtp.encoderImplementation || rtp.decoderImplementation || '' };
  }, role);
}

// Polls B until `done(video, audio)` holds or the limit passes; returns the last
// figures. Every size B reports on the way is added to `sizes` once, in order.
async function waitFor(page, sizes, done) {
  const deadline = Date.now() + STEP_MS;
  let got = { video: null, audio: null };
  while (Date.now() < deadline) {
    got = await evaluate(page, 'received', () => window.received());
    const video = got.video || {};
    const size = `${video.frameWidth}x${video.frameHeight}`;
    if (video.frameWidth && sizes[sizes.length - 1] !== size) sizes.push(size);
    if (done(video, got.audio || {})) break;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  return got;
}

const at = (video, size) => video.frameWidth === size.width && video.frameHeight === size.height;

async function main() {
  const relay = await relayServer.start({ quiet: true, road: 'frames', videoCodec });
  const summary = { videoCodec, sizesSeen: [] };
  const browsers = [];
  try {
    const a = await openPage(relay.url);
    browsers.push(a.browser);
    const b = await openPage(relay.url);
    browsers.push(b.browser);

    // The hint is set on the camera's track as the page gets it, so that it
    // holds from the first encoded frame on.
    await evaluate(a.page, 'content hint', () => {
      const devices = navigator.mediaDevices;
      const getUserMedia = devices.getUserMedia.bind(devices);
      devices.getUserMedia = async (constraints) => {
        const media = await getUserMedia(constraints);
        for (const track of media.getVideoTracks()) track.contentHint = 'detail';
        return media;
      };
    });
    summary.publisher = await evaluate(a.page, 'publish', () => window.publish());
    const sub = await evaluate(b.page, 'subscribe', () => window.subscribe('addon'));
    if (sub.error) throw new Error(`B could not subscribe: ${sub.error}`);

    const pliBefore = await evaluate(a.page, 'pli', () => window.publisherPli());
    summary.before = await waitFor(b.page, summary.sizesSeen, (video, audio) =>
      at(video, FIRST) && video.framesDecoded >= WANT_FRAMES && audio.packetsReceived >= WANT_AUDIO_PACKETS);
    summary.pliToPublisher = (await evaluate(a.page, 'pli', () => window.publisherPli())) - pliBefore;
    summary.contentHint = await evaluate(a.page, 'content hint',
      () => document.getElementById('local').srcObject.getVideoTracks()[0].contentHint);
    summary.publisherVideo = await videoStats(a.page, 'publisher');
    summary.subscriberVideo = await videoStats(b.page, 'subscriber');
    // B's own key-frame request, made by a gap in its video.
    summary.keyFrameRequest = await keyFrameRequestThroughGap(relay, a.page, b.page, sub.id);

    // The switch while A streams: the fake camera restarts at the new size.
    summary.cameraAfter = await evaluate(a.page, 'resize', async (size) => {
      const track = document.getElementById('local').srcObject.getVideoTracks()[0];
      await track.applyConstraints(size);
      const { width, height } = track.getSettings();
      return { width, height };
    }, SECOND);
    // Frames decoded at the new size: counted from B's first report of it.
    let firstAtSecond = null;
    summary.after = await waitFor(b.page, summary.sizesSeen, (video) => {
      if (!at(video, SECOND)) return false;
      if (firstAtSecond === null) firstAtSecond = video.framesDecoded;
      return video.framesDecoded >= firstAtSecond + WANT_FRAMES;
    });
    summary.framesAtSecond = firstAtSecond === null ? 0 : summary.after.video.framesDecoded - firstAtSecond;
    summary.publisherVideoAfter = await videoStats(a.page, 'publisher');
  } catch (err) {
    summary.error = String(err.stack || err);
  } finally {
    for (const browser of browsers) await browser.close().catch(() => {});
    await relay.close();
  }
  summary.videoInfo = relay.videoInfo;
  summary.sessions = [...relay.sessions.values()].map((s) => ({ id: s.id, role: s.role, log: s.log }));
  console.log(JSON.stringify(summary));
}

main();
