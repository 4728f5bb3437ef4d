// Messages between the benchmark's driver and its child processes (node's
// IPC channel of a forked child): commands with replies, and the signalling
// of connection pairs whose two ends live in different children, which the
// driver passes from one child to the other.
'use strict';
const { fork } = require('node:child_process');
const { SignalEnd } = require('./signal');

// Child side: runs `handlers[cmd](args)` for each command and replies with
// its (awaited) value; signals go to the end registered under their pair.
// Returns { end(options) }: a SignalEnd that sends under `options.pair`.
// One command is built in: waitReady({ ids, ms }) -> { ready, failed }, how
// many of those ends became ready within `ms`, and the ids of the others.
function serve(handlers) {
  const ends = new Map();
  handlers = {
    ...handlers,
    async waitReady({ ids, ms }) {
      const timeout = new Promise((resolve) => setTimeout(() => resolve(false), ms));
      const results = await Promise.all(ids.map((pair) => Promise.race([ends.get(pair).ready, timeout])));
      return { ready: results.filter(Boolean).length, failed: ids.filter((pair, i) => !results[i]) };
    },
  };
  process.on('message', async (message) => {
    if (message.signal) {
      const end = ends.get(message.pair);
      if (end) end.receive(message.signal);
      return;
    }
    try {
      process.send({ id: message.id, value: await handlers[message.cmd](message.args) });
    } catch (error) {
      process.send({ id: message.id, error: String(error && error.stack) });
    }
  });
  // Without the driver nothing is left to do.
  process.on('disconnect', () => process.exit(0));
  return {
    end({ pair, ...options }) {
      const end = new SignalEnd({ ...options, send: (signal) => process.send({ pair, signal }) });
      ends.set(pair, end);
      return end;
    },
  };
}

// Driver side: forks `script` with `env`; call(cmd, args) resolves with the
// child's reply. Signals that the child sends go to onSignal(message).
function child(script, { env, args = [] } = {}) {
  const proc = fork(script, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  const waiting = new Map();
  let nextId = 1;
  const handle = {
    proc,
    onSignal: () => {},
    call(cmd, callArgs) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, cmd });
        proc.send({ id, cmd, args: callArgs });
      });
    },
    kill() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    },
  };
  proc.on('message', (message) => {
    if (message.signal) {
      handle.onSignal(message);
      return;
    }
    const pending = waiting.get(message.id);
    if (!pending) return;
    waiting.delete(message.id);
    if (message.error) pending.reject(new Error(`${pending.cmd}: ${message.error}`));
    else pending.resolve(message.value);
  });
  proc.on('exit', (code, signal) => {
    for (const pending of waiting.values()) pending.reject(new Error(`${script} ended (${code || signal})`));
    waiting.clear();
  });
  return handle;
}

// Passes the signals of each child to the other.
function linkSignals(a, b) {
  a.onSignal = (message) => b.proc.send(message);
  b.onSignal = (message) => a.proc.send(message);
}

module.exports = { serve, child, linkSignals };
