// The other side of the whole-road benchmark, in a process of its own: the
// feeder that publishes the clip to the relay (kit sources -> packetizers ->
// a connection that offers), and the receivers of the relay's subscriber
// connections, each counting what its stream receives (a kit packet
// counter as the stream's video and audio receiver).
//
// Commands (ipc.js): prepareFeeder() -> { audioSsrc, videoSsrc }, startFeeder(), play(), stop() -> what
// was sent, receivers([{ pair, audioSsrc, videoSsrc }]), counts() -> the receivers' counts, summed.
'use strict';
const { serve } = require('./ipc');
const { loadClip, ClipPlayer } = require('./clip');
const { load, loadKit, startPools, connectionWithStream } = require('./media');

const tandrel = load('tandrel');
const glavin = load('glavin');
const kit = loadKit();
// One IO worker receives for every receiver, as the bare forwarder's
// receivers share one receiving thread: a sender's sendmsg on loopback runs
// the receive path and wakes the receiving thread, so both forwarders pay
// for the same kind of receiver.
const pools = startPools(tandrel, Number(process.env.PEERS_WORKERS || 4), Number(process.env.PEERS_IO_WORKERS || 1));
const clip = loadClip();

let feeder = null;
let player = null;
const receivers = [];

const ipc = serve({
  prepareFeeder() {
    feeder = connectionWithStream(tandrel, pools, 'feed', { publisher: false });
    feeder.videoSource = new kit.TestFrameSource();
    feeder.audioSource = new kit.TestFrameSource();
    feeder.video = new glavin.VideoFramePacketizer(false, false);
    feeder.audio = new glavin.AudioFramePacketizer();
    feeder.videoSource.addDestination('video', feeder.video);
    feeder.audioSource.addDestination('audio', feeder.audio);
    feeder.audio.bindTransport(feeder.stream);
    feeder.video.bindTransport(feeder.stream);
    feeder.connection.setAudioSsrc(feeder.label, feeder.audio.ssrc());
    feeder.connection.setVideoSsrcList(feeder.label, [feeder.video.ssrc()]);
    feeder.end = ipc.end({ pair: 'pub', connection: feeder.connection, streamId: feeder.id, role: 'offerer' });
    return { audioSsrc: feeder.audio.ssrc(), videoSsrc: feeder.video.ssrc() };
  },

  startFeeder() {
    feeder.end.start();
    return {};
  },

  play() {
    player = new ClipPlayer(clip, { video: feeder.videoSource, audio: feeder.audioSource });
    player.start();
    return {};
  },

  stop() {
    player.stop();
    return player.sent;
  },

  receivers(list) {
    for (const { pair, audioSsrc, videoSsrc } of list) {
      const session = connectionWithStream(tandrel, pools, pair.replace('sub', 'recv'), { publisher: true });
      session.counter = new kit.TestPacketCounter();
      session.stream.setVideoReceiver(session.counter);
      session.stream.setAudioReceiver(session.counter);
      session.end = ipc.end({ pair, connection: session.connection, streamId: session.id, role: 'answerer',
        beforeOffer: () => {
          session.connection.setAudioSsrc(session.label, audioSsrc);
          session.connection.setVideoSsrcList(session.label, [videoSsrc]);
        } });
      session.end.start();
      receivers.push(session);
    }
    return {};
  },

  // Sums over the receivers, and the fewest video packets any one received.
  counts() {
    const sum = { audio: { packets: 0, bytes: 0, numbered: 0, otherSsrc: 0 },
      video: { packets: 0, bytes: 0, numbered: 0, otherSsrc: 0 }, leastVideoPackets: Infinity };
    for (const { counter } of receivers) {
      const counts = counter.counts();
      for (const medium of ['audio', 'video']) {
        for (const key of Object.keys(sum[medium])) sum[medium][key] += counts[medium][key];
      }
      sum.leastVideoPackets = Math.min(sum.leastVideoPackets, counts.video.packets);
    }
    if (!receivers.length) sum.leastVideoPackets = 0;
    return sum;
  },
});
