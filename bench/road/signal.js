// One end of a pair of connections whose other end lives in another
// process: the signalling of agent/addons/test/node/fixtures/backtoback.js
// carried as messages. The offerer offers (createOffer) once it reports its
// initial state; the answerer takes the offer and the offerer the answer;
// each candidate is added once its receiver has processed its remote
// description. `send(message)` carries { type: 'offer' | 'answer' |
// 'candidate', ... } to the other end, whose receive(message) takes it.
'use strict';

const CONN_INITIAL = 101;
const CONN_READY = 104;
const CONN_FAILED = 500;
const CONN_CANDIDATE = 201;
const CONN_SDP_PROCESSED = 203;

class SignalEnd {
  // role 'offerer' or 'answerer'; media { video, audio } for the offer;
  // beforeOffer() runs just before the answerer takes the offer.
  constructor({ connection, streamId, role, send, media = { video: true, audio: true }, beforeOffer = () => {} }) {
    Object.assign(this, { connection, streamId, role, send, media, beforeOffer });
    this.processed = false;
    this.pending = [];
    this.state = 'new';
    this.ready = new Promise((resolve) => { this.settle = resolve; });
  }

  start() {
    let offered = false;
    this.connection.init((code, message) => {
      if (code === CONN_INITIAL && this.role === 'offerer') {
        if (!offered) {
          offered = true;
          this.connection.createOffer(this.media.video, this.media.audio, true);
        } else if (message && message.startsWith('v=0')) {
          this.send({ type: 'offer', sdp: message });
        }
      } else if (code === CONN_CANDIDATE) {
        this.send({ type: 'candidate', candidate: JSON.parse(message) });
      } else if (code === CONN_SDP_PROCESSED) {
        if (this.role === 'answerer') this.send({ type: 'answer', sdp: message });
        this.processed = true;
        this.flush();
      } else if (code === CONN_READY) {
        this.state = 'ready';
        this.settle(true);
      } else if (code === CONN_FAILED) {
        this.state = 'failed';
        this.settle(false);
      }
    });
  }

  receive(message) {
    if (message.type === 'offer') {
      this.beforeOffer();
      this.connection.setRemoteSdp(message.sdp, this.streamId);
    } else if (message.type === 'answer') {
      this.connection.setRemoteSdp(message.sdp, this.streamId);
    } else if (message.type === 'candidate') {
      this.pending.push(message.candidate);
      if (this.processed) this.flush();
    }
  }

  flush() {
    for (const c of this.pending.splice(0)) this.connection.addRemoteCandidate(c.sdpMid, c.sdpMLineIndex, c.candidate);
  }
}

module.exports = { SignalEnd };
