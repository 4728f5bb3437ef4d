// The media of the benchmarks: a VP8 clip and Opus packets, made once with
// GStreamer into a cache folder and the same on every run (the encoders are
// deterministic for a given input), and a player that pushes them through
// kit frame sources in real time.
//
//   loadClip(options)    { fps, seconds, width, height, video: [{ payload, key }], audio: [opus payload] }
//   ClipPlayer           plays a clip into a video and an audio kit source
//   audioFrame, videoFrame   kit frame objects of one clip item
//   writeBareClip        the RTP packets of one loop, as bench_BareForwarder reads them
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../..');
const VP8 = 200;   // kit frame formats
const OPUS = 902;
const AUDIO_MS = 20;
const AUDIO_PT = 120;  // the frame add-ons' codec table
const AUDIO_SSRC = 0x0BADF00D;
const AUDIO_LEVEL_BYTE = 0x80 | 30;  // voiced, -30 dBov

function gst(args) {
  const run = spawnSync('gst-launch-1.0', ['-q', ...args], { encoding: 'utf8', timeout: 120000 });
  if (run.status !== 0) throw new Error(`gst-launch-1.0 failed: ${run.stderr || run.error}`);
}

// Every file of `dir` in name order, read.
function readAll(dir) {
  return fs.readdirSync(dir).filter((n) => !n.startsWith('.')).sort().map((n) => fs.readFileSync(path.join(dir, n)));
}

// Generates `dir` with `make(tmp)` unless a finished copy is there.
function cached(dir, make) {
  if (fs.existsSync(path.join(dir, '.done'))) return;
  const tmp = `${dir}.tmp-${process.pid}`;
  fs.rmSync(tmp, { recursive: true, force: true });
  fs.mkdirSync(tmp, { recursive: true });
  make(tmp);
  fs.writeFileSync(path.join(tmp, '.done'), '');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.renameSync(tmp, dir);
}

// The clip: `seconds` of moving colour bars as VP8 at width x height, fps
// frames a second and about `kbps` (one key frame at its start), and as
// many 20 ms Opus packets of a 440 Hz tone at 48 kbit/s.
function loadClip({ width = 1280, height = 720, fps = 30, kbps = 1000, seconds = 10,
  cacheDir = path.join(ROOT, 'bench/results/clip') } = {}) {
  const frames = fps * seconds;
  const videoDir = path.join(cacheDir, `vp8-${width}x${height}-${fps}fps-${kbps}kbps-${seconds}s`);
  cached(videoDir, (tmp) => gst(['videotestsrc', `num-buffers=${frames}`, 'pattern=smpte', 'horizontal-speed=2', '!',
    `video/x-raw,width=${width},height=${height},framerate=${fps}/1`, '!',
    'vp8enc', `target-bitrate=${kbps * 1000}`, 'end-usage=cbr', `keyframe-max-dist=${frames}`, 'threads=2', '!',
    'multifilesink', `location=${tmp}/%05d.vp8`]));
  const audioDir = path.join(cacheDir, `opus-48kbps-${seconds}s`);
  const packets = (seconds * 1000) / AUDIO_MS;
  cached(audioDir, (tmp) => gst(['audiotestsrc', `num-buffers=${packets}`, 'wave=sine', 'freq=440',
    'samplesperbuffer=960', '!', 'audio/x-raw,rate=48000,channels=2', '!', 'opusenc', 'bitrate=48000',
    'frame-size=20', '!', 'multifilesink', `location=${tmp}/%05d.opus`]));
  const video = readAll(videoDir).slice(0, frames).map((payload) => ({ payload, key: (payload[0] & 1) === 0 }));
  const audio = readAll(audioDir).slice(0, packets);
  if (video.length !== frames || !video[0].key || audio.length !== packets) throw new Error('clip incomplete');
  return { fps, seconds, width, height, video, audio };
}

// A whole Opus RTP packet (payload type 120, one-byte extension block with
// the audio level as id 1), as the audio packetizer takes it.
function audioPacket(seq, payload) {
  const header = Buffer.from([0x90, AUDIO_PT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xBE, 0xDE, 0x00, 0x01, 0x10, AUDIO_LEVEL_BYTE, 0x00, 0x00]);
  header.writeUInt16BE(seq & 0xFFFF, 2);
  header.writeUInt32BE((seq * 960) >>> 0, 4);
  header.writeUInt32BE(AUDIO_SSRC, 8);
  return Buffer.concat([header, payload]);
}

function audioFrame(seq, payload) {
  return { format: OPUS, payload: audioPacket(seq, payload),
    audio: { isRtpPacket: 1, voice: 1, audioLevel: AUDIO_LEVEL_BYTE & 0x7F, sampleRate: 48000, channels: 2 } };
}

// Frame `n` of the played sequence showing clip frame `index`.
function videoFrame(clip, index, n) {
  const { payload, key } = clip.video[index];
  return { format: VP8, payload, timeStamp: (n * (90000 / clip.fps)) >>> 0,
    video: { width: clip.width, height: clip.height, isKeyFrame: key } };
}

// Plays `clip` into kit frame sources in real time, looping: video frame n
// at n / fps seconds, audio packet n at n * 20 ms from start(). A key-frame
// request that reaches the video source restarts the clip at its key frame
// on the next frame, as an encoder answers one.
class ClipPlayer {
  constructor(clip, { video, audio }) {
    this.clip = clip;
    this.video = video;
    this.audio = audio;
    this.timer = null;
    this.sent = { videoFrames: 0, audioPackets: 0, keyFrames: 0, keyFrameRequests: 0 };
  }

  start() {
    this.t0 = performance.now();
    this.nextVideo = 0;
    this.nextAudio = 0;
    this.clipIndex = -1;
    this.tick();
  }

  stop() {
    clearTimeout(this.timer);
    this.timer = null;
  }

  tick() {
    const { clip } = this;
    const now = performance.now() - this.t0;
    const requests = this.video ? this.video.takeFeedback().filter((f) => f.cmd === 0).length : 0;
    this.sent.keyFrameRequests += requests;
    if (requests) this.clipIndex = -1;
    for (; this.nextAudio * AUDIO_MS <= now; ++this.nextAudio) {
      if (this.audio) this.audio.pushFrame(audioFrame(this.nextAudio, clip.audio[this.nextAudio % clip.audio.length]));
      ++this.sent.audioPackets;
    }
    for (; (this.nextVideo * 1000) / clip.fps <= now; ++this.nextVideo) {
      this.clipIndex = (this.clipIndex + 1) % clip.video.length;
      if (this.video) this.video.pushFrame(videoFrame(clip, this.clipIndex, this.nextVideo));
      ++this.sent.videoFrames;
      if (clip.video[this.clipIndex].key) ++this.sent.keyFrames;
    }
    const due = Math.min(this.nextAudio * AUDIO_MS, (this.nextVideo * 1000) / clip.fps);
    this.timer = setTimeout(() => this.tick(), Math.max(0, due - (performance.now() - this.t0)));
  }
}

// Writes the RTP packets of one loop of `clip` (video as `packetize(frame)`
// gives them, audio as the packetizer forwards them) with their send times,
// in the clip file format of bench/road/BareForwarder.cpp.
function writeBareClip(file, clip, packetize) {
  const records = [];
  for (let n = 0; n < clip.audio.length; ++n) records.push({ at: n * AUDIO_MS * 1000, packet: audioPacket(n, clip.audio[n]) });
  for (let n = 0; n < clip.video.length; ++n) {
    const at = Math.round((n * 1e6) / clip.fps);
    for (const packet of packetize(videoFrame(clip, n, n))) records.push({ at, packet });
  }
  records.sort((a, b) => a.at - b.at);  // stable: a frame's packets keep their order
  const head = Buffer.alloc(12);
  head.write('BRC1', 0, 'latin1');
  head.writeUInt32LE(clip.seconds * 1e6, 4);
  head.writeUInt32LE(records.length, 8);
  const parts = [head];
  for (const { at, packet } of records) {
    const record = Buffer.alloc(6);
    record.writeUInt32LE(at, 0);
    record.writeUInt16LE(packet.length, 4);
    parts.push(record, packet);
  }
  fs.writeFileSync(file, Buffer.concat(parts));
  return records.length;
}

module.exports = { loadClip, ClipPlayer, audioFrame, videoFrame, writeBareClip, AUDIO_MS };
