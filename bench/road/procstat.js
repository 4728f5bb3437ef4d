// What the benchmarks read of a process from /proc: its CPU time over a
// window, its memory, file descriptors and threads, and the machine's load.
'use strict';
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// CPU time of each thread so far, in nanoseconds (the scheduler's run time,
// /proc/<pid>/task/<tid>/schedstat).
function threadCpu(pid) {
  const byThread = new Map();
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      byThread.set(tid, Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]));
    } catch (e) {
      // the thread ended meanwhile
    }
  }
  return byThread;
}

// utime + stime of every thread that ever ran, in seconds (clock ticks).
function cpuTicksSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLK_TCK;
}

// A reading for cpuSeconds.
const cpuReading = (pid) => ({ threads: threadCpu(pid), ticks: cpuTicksSeconds(pid) });

// CPU seconds between two readings: the threads' run times, or, when a
// thread ended in between (its time would be lost), the coarser ticks.
function cpuSeconds(before, after) {
  if ([...before.threads.keys()].some((tid) => !after.threads.has(tid))) return after.ticks - before.ticks;
  let ns = 0;
  for (const [tid, value] of after.threads) ns += value - (before.threads.get(tid) || 0);
  return ns / 1e9;
}

function statusValue(pid, key) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${key}:`));
  return Number(line.split(/\s+/)[1]);
}

const rssMb = (pid) => statusValue(pid, 'VmRSS') / 1024;

// { rssMb, fds, threads } of a process ('self' for this one).
function processSample(pid) {
  return { rssMb: rssMb(pid), fds: fs.readdirSync(`/proc/${pid}/fd`).length, threads: statusValue(pid, 'Threads') };
}

const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

module.exports = { cpuReading, cpuSeconds, statusValue, rssMb, processSample, loadAverage };
