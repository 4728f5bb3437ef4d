// The relaying process of the whole-road benchmark: the frame road of the
// relay example (examples/relay/server.js --frames), driven by road.js.
//
//   publisher connection -> stream -> VideoFrameConstructor -> N x VideoFramePacketizer -> N subscriber streams
//                                  -> AudioFrameConstructor -> N x AudioFramePacketizer ->  and connections
//
// The publisher connection answers the offer of the feeder (peers.js); each
// subscriber connection offers to a receiver there. Nothing else runs in
// this process, so its CPU time and memory are the road's.
//
// Commands (ipc.js): publisher({ audioSsrc, videoSsrc }), prepareSubscribers(ids) -> [{ pair, audioSsrc,
// videoSsrc }], startSubscribers(ids), waitReady({ ids, ms }) -> { ready, failed }.
'use strict';
const { serve } = require('./ipc');
const { load, startPools, connectionWithStream } = require('./media');

const tandrel = load('tandrel');
const glavin = load('glavin');
const pools = startPools(tandrel, Number(process.env.ROAD_WORKERS || 2), Number(process.env.ROAD_IO_WORKERS || 1));

const sessions = new Map();  // pair -> { connection, stream, end, video, audio }
let publisher = null;
const ipc = serve({
  publisher({ audioSsrc, videoSsrc }) {
    const session = connectionWithStream(tandrel, pools, 'pub', { publisher: true });
    session.video = new glavin.VideoFrameConstructor(() => {});
    session.audio = new glavin.AudioFrameConstructor();
    session.stream.setVideoReceiver(session.video);
    session.video.bindTransport(session.stream);
    session.stream.setAudioReceiver(session.audio);
    session.audio.bindTransport(session.stream);
    session.end = ipc.end({ pair: 'pub', connection: session.connection, streamId: session.id, role: 'answerer',
      beforeOffer: () => {
        session.connection.setAudioSsrc(session.label, audioSsrc);
        session.connection.setVideoSsrcList(session.label, [videoSsrc]);
      } });
    session.end.start();
    sessions.set('pub', session);
    publisher = session;
    return {};
  },

  // Subscribers with their packetizers on the publisher's constructors, as
  // the example binds them (video last: it takes the stream's RTCP); their
  // descriptions name the packetizers' SSRCs.
  prepareSubscribers(ids) {
    return ids.map((pair) => {
      const session = connectionWithStream(tandrel, pools, pair, { publisher: false });
      session.audio = new glavin.AudioFramePacketizer();
      session.video = new glavin.VideoFramePacketizer(false, false);
      session.audio.bindTransport(session.stream);
      session.video.bindTransport(session.stream);
      session.connection.setAudioSsrc(session.label, session.audio.ssrc());
      session.connection.setVideoSsrcList(session.label, [session.video.ssrc()]);
      publisher.video.addDestination(session.video);
      publisher.audio.addDestination(session.audio);
      session.end = ipc.end({ pair, connection: session.connection, streamId: session.id, role: 'offerer' });
      sessions.set(pair, session);
      return { pair, audioSsrc: session.audio.ssrc(), videoSsrc: session.video.ssrc() };
    });
  },

  startSubscribers(ids) {
    for (const pair of ids) sessions.get(pair).end.start();
    return {};
  },
});
