// Two peer connections in one page send audio and simulcast video to each
// other over loopback for a few seconds, unencrypted, so that a capture of
// the loopback interface holds Chromium's plain RTP. Used by capture-rtp.sh.
'use strict';
const { evaluate, withPage } = require('./chromium');

withPage(async (page) => {
  await evaluate(page, 'send for 3 s', async () => {
    const a = new RTCPeerConnection();
    const b = new RTCPeerConnection();
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 640, height: 480 } });
    a.addTrack(stream.getAudioTracks()[0], stream);
    a.addTransceiver(stream.getVideoTracks()[0], {
      streams: [stream],
      sendEncodings: [{ rid: 'h' }, { rid: 'm', scaleResolutionDownBy: 2 }, { rid: 'l', scaleResolutionDownBy: 4 }],
    });
    await a.setLocalDescription(await a.createOffer());
    await b.setRemoteDescription(a.localDescription);
    await b.setLocalDescription(await b.createAnswer());
    await a.setRemoteDescription(b.localDescription);
    await new Promise((resolve) => setTimeout(resolve, 3000));
  });
}, ['--disable-webrtc-encryption']).catch((e) => {
  console.error(e);
  process.exit(1);
});
