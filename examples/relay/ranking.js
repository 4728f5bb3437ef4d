// Loudest-speaker ranking for the relay's frame road: every publisher's audio
// is an input of one Sonvex, every subscriber's audio packetizer one of its
// outputs, so each subscriber hears one of the loudest publishers. Each
// change of the ranking is reported as the Sonvex text, one [stream id,
// owner id] pair per output in the order the outputs were added.
//
//   publisher stream -> AudioFrameConstructor -> kit destination
//        -- script thread, every POLL_MS --> kit source -> Sonvex -> AudioFramePacketizer
//
// Sonvex.addInput takes an object whose wrapper holds a frame source right
// after its header; the audio frame constructor's wrapper holds its media
// sink there (the connection add-on reads it), and no class of the system
// has that layout. The test frame kit has both halves: a destination that
// records the constructor's frames and a source that delivers frames pushed
// from script, so the script thread carries each frame from one to the
// other. This costs a copy out and a copy in per audio packet and up to
// POLL_MS of delay, which a relay of a few publishers can afford.
//
// Outputs cannot be taken out of a Sonvex and must stay alive until it is
// closed, so a leaving subscriber's packetizer is unbound and kept for the
// next subscriber instead of being closed.
'use strict';
const path = require('node:path');

const POLL_MS = 10;

// The frame kit is built beside the tests, apart from the deliverables.
function loadKit(addonDir) {
  const buildDir = process.env.BUILD_DIR || path.dirname(addonDir);
  return require(path.join(buildDir, 'tests', 'framekit.node'));
}

class Ranking {
  // onChange(text, pairs): called on the script thread for each rank change.
  constructor({ addonDir, glavin, onChange }) {
    const { Sonvex } = require(path.join(addonDir, 'sonvex.node'));
    this.kit = loadKit(addonDir);
    this.glavin = glavin;
    this.inputs = new Map();  // publisher session id -> { destination, source, constructor }
    this.idle = [];           // output packetizers that no subscriber uses
    this.changes = [];        // every rank-change text, in order
    this.sonvex = new Sonvex((text) => {
      this.changes.push(text);
      onChange(text, JSON.parse(text));
    });
    this.timer = setInterval(() => this.carry(), POLL_MS);
  }

  // Moves the frames recorded since the last call into the Sonvex inputs.
  carry() {
    for (const { destination, source } of this.inputs.values()) {
      for (const frame of destination.takeFrames()) source.pushFrame(frame);
    }
  }

  // Ranks the audio of a publisher session's AudioFrameConstructor, under
  // the session id as stream id and owner id.
  addPublisher(session) {
    if (this.inputs.has(session.id)) return;
    const destination = new this.kit.TestFrameDestination();
    const source = new this.kit.TestFrameSource();
    session.audio.addDestination(destination);
    this.sonvex.addInput(source, session.id, session.id);
    this.inputs.set(session.id, { destination, source, constructor: session.audio });
  }

  // Takes a session's audio object out of the ranking, before its stream
  // closes: a publisher's input is removed (its constructor may close
  // next); a subscriber's packetizer is unbound and kept for the next
  // subscriber, and session.audio cleared.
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
    const input = this.inputs.get(session.id);
    if (!input) return;
    this.inputs.delete(session.id);
    input.constructor.removeDestination(input.destination);
    // The source stays in use until the removal has run: on a timeout it is
    // left open rather than freed under the ranking thread.
    if (this.sonvex.removeInput(session.id) !== false) input.source.close();
    input.destination.close();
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
    clearInterval(this.timer);
    for (const input of [...this.inputs.keys()]) this.removePublisher({ id: input });
    this.sonvex.close();
    for (const output of this.idle) output.close();
    this.idle = [];
  }
}

module.exports = { Ranking };
