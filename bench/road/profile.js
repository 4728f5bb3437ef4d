// Profiling of the relaying process for run-road.sh --profile: a sampled
// profile and counts of scheduler and system-call events.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

// perf record options (ROAD_PERF_ARGS replaces them): DWARF call graphs,
// which the libraries' code without frame pointers needs. perf stat counts
// these events, and those of ROAD_PERF_EVENTS (such as uprobes on malloc
// made with perf probe, whose traps would distort the sampled profile).
const PERF_ARGS = (process.env.ROAD_PERF_ARGS || '--call-graph dwarf,8192 -F 2999').split(' ');
const PERF_EVENTS = ['task-clock', 'context-switches', 'cpu-migrations', ...['futex', 'sendmsg', 'sendto',
  'sendmmsg', 'recvmsg', 'recvfrom', 'poll', 'ppoll', 'epoll_wait', 'read', 'write'].map((c) => `syscalls:sys_enter_${c}`),
...(process.env.ROAD_PERF_EVENTS ? process.env.ROAD_PERF_EVENTS.split(',') : [])];

function runPerf(args) {
  return new Promise((resolve) => {
    const perf = spawn('perf', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    perf.stderr.setEncoding('utf8');
    perf.stderr.on('data', (chunk) => { stderr += chunk; });
    perf.on('exit', (code) => resolve({ code, stderr }));
    perf.on('error', (e) => resolve({ code: -1, stderr: e.message }));
  });
}

// Runs `perf args` and counts what was forwarded meanwhile.
async function perfWindow(args, forwarded, log) {
  const before = await forwarded();
  const run = await runPerf(args);
  if (run.code !== 0) log(`perf ${args[0]}: ${run.stderr.trim().split('\n').pop()}`);
  return { ok: run.code === 0, forwarded: (await forwarded()) - before };
}

// Profiles `pid` over two windows of `seconds`: perf record into
// <results>/road-perf-<n>.data, then perf stat. `forwarded()` resolves with
// the packets forwarded so far. Resolves with the data file (null when perf
// failed), the counts by event and the packets forwarded in each window.
async function profile({ pid, seconds, n, results, forwarded, log }) {
  const data = path.join(results, `road-perf-${n}.data`);
  const statFile = path.join(results, `road-perf-stat-${n}.csv`);
  const target = ['-p', String(pid), '--', 'sleep', String(seconds)];
  const record = await perfWindow(['record', ...PERF_ARGS, '-o', data, ...target], forwarded, log);
  const stat = await perfWindow(['stat', '-x', ',', '-o', statFile, '-e', PERF_EVENTS.join(','), ...target], forwarded, log);
  const counts = {};
  if (stat.ok) {
    for (const line of fs.readFileSync(statFile, 'utf8').split('\n')) {
      const fields = line.split(',');
      if (fields.length > 2 && fields[2] && !line.startsWith('#')) counts[fields[2]] = Number(fields[0]);
    }
  }
  return { data: record.ok ? data : null, recordForwarded: record.forwarded, counts, statForwarded: stat.forwarded };
}

module.exports = { profile };
