// Loudest-speaker ranking for the relay's frame road: every publisher's audio
// is an input of one Sonvex, every subscriber's audio packetizer one of its
// outputs, so each subscriber hears one of the loudest publishers. Each
// change of the ranking is reported as the Sonvex text, one [stream id,
// owner id] pair per output in the order the outputs were added.
//
//   publisher stream -> AudioFrameConstructor -> Sonvex -> AudioFramePacketizer
//
// The publisher's AudioFrameConstructor is the Sonvex input itself: the
// level processor stands right after it, on the publisher stream's worker.
//
// Outputs cannot be taken out of a Sonvex (a closed one would keep its place
// in the ranking), so a leaving subscriber's packetizer is unbound and kept
// for the next subscriber instead of being closed.
'use strict';
const path = require('node:path');

class Ranking {
  // onChange(text, pairs): called on the script thread for each rank change.
  constructor({ addonDir, glavin, onChange }) {
    const { Sonvex } = require(path.join(addonDir, 'sonvex.node'));
    this.glavin = glavin;
    this.inputs = new Set();  // publisher session ids
    this.idle = [];           // output packetizers that no subscriber uses
    this.changes = [];        // every rank-change text, in order
    this.sonvex = new Sonvex((text) => {
      this.changes.push(text);
      onChange(text, JSON.parse(text));
    });
  }

  // Ranks the audio of a publisher session's AudioFrameConstructor, under
  // the session id as stream id and owner id.
  addPublisher(session) {
    if (this.inputs.has(session.id)) return;
    this.sonvex.addInput(session.audio, session.id, session.id);
    this.inputs.add(session.id);
  }

  // Takes a session's audio object out of the ranking, before its stream
  // closes: a publisher's input is removed; a subscriber's packetizer is
  // unbound and kept for the next subscriber, and session.audio cleared.
  leave(session) {
    if (session.role === 'publish') {
      this.removePublisher(session);
    } else {
      session.audio.unbindTransport();
      this.idle.push(session.audio);
      session.audio = null;
    }
  }

  removePublisher(session) {
    if (!this.inputs.delete(session.id)) return;
    this.sonvex.removeInput(session.id);
  }

  // An audio packetizer for a subscriber, already an output of the ranking.
  takeOutput() {
    if (this.idle.length) return this.idle.pop();
    const output = new this.glavin.AudioFramePacketizer();
    this.sonvex.addOutput(output);
    return output;
  }

  // After every session has left.
  close() {
    for (const id of [...this.inputs]) this.removePublisher({ id });
    this.sonvex.close();
    for (const output of this.idle) output.close();
    this.idle = [];
  }
}

module.exports = { Ranking };
