// Soak benchmark runner: runs soak.js in a fresh node inside a loopback-only
// network namespace (agent/addons/test/isolated.js), with the add-ons of
// BUILD_DIR: with an ASan build's add-ons the sanitizer runtime is preloaded
// and LeakSanitizer checks the child's normal exit. Writes the report to the
// file given (default bench/results/soak.txt, soak-asan.txt for ASan), the
// samples and the child's error output (sanitizer reports) beside it.
//
// Usage: node run-soak.js [--out file] [soak.js options: --pairs 50 --minutes 10 --sample 10]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runIsolated, sanitizerReports, ASAN } = require('../../agent/addons/test/isolated');
const { loadAverage } = require('../road/procstat');

const ROOT = path.resolve(__dirname, '../..');
const args = process.argv.slice(2);
const outAt = args.indexOf('--out');
const out = outAt >= 0 ? args.splice(outAt, 2)[1]
  : path.join(ROOT, 'bench/results', ASAN ? 'soak-asan.txt' : 'soak.txt');
const minutesAt = args.indexOf('--minutes');
const minutes = minutesAt >= 0 ? Number(args[minutesAt + 1]) : 10;
const samplesFile = out.replace(/\.txt$/, '') + '-samples.jsonl';
const stderrFile = out.replace(/\.txt$/, '') + '-stderr.txt';

// Least-squares slope of rssMb over minutes, of the samples after `fromS` seconds.
function slope(samples, fromS, toS = Infinity) {
  const points = samples.filter((s) => s.t >= fromS && s.t <= toS).map((s) => [s.t / 60, s.rssMb]);
  if (points.length < 2) return NaN;
  const mean = (k) => points.reduce((a, p) => a + p[k], 0) / points.length;
  const [mx, my] = [mean(0), mean(1)];
  const num = points.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const den = points.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return num / den;
}

function report(run) {
  const r = run.json || {};
  const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : '-');
  const lines = [
    `Soak: ${r.pairs} connection pairs in one process, VP8 and Opus through packetizers and receiving constructors`,
    `date ${new Date().toISOString()}, ${os.cpus().length} x ${os.cpus()[0].model}, load average before the run ` +
      `${loadBefore}; add-ons ${path.relative(ROOT, process.env.BUILD_DIR)}${ASAN ? ' (ASan, LeakSanitizer at exit)' : ''}`,
    '',
  ];
  if (r.error || !r.samples) {
    lines.push(`run failed: ${r.error || `exit ${run.status || run.signal}`}`);
  } else {
    const s = r.samples;
    const at = (t) => s.reduce((best, x) => (Math.abs(x.t - t) < Math.abs(best.t - t) ? x : best), s[0]);
    const end = s[s.length - 1];
    lines.push(
      `RSS: ${f(r.start.rssMb, 1)} MB at start, ${f(r.connected.rssMb, 1)} MB connected, ${f(at(60).rssMb, 1)} MB ` +
        `at 1 min, ${f(end.rssMb, 1)} MB at ${f(end.t / 60, 1)} min; after close and collection ${f(r.afterClose.rssMb, 1)} MB`,
      `slope after the first minute: ${f(slope(s, 60), 3)} MB/min (first half ${f(slope(s, 60, end.t / 2 + 30), 3)}, ` +
        `second half ${f(slope(s, end.t / 2 + 30), 3)})`,
      `fds ${at(60).fds} -> ${end.fds}, threads ${at(60).threads} -> ${end.threads} (1 min -> end)`,
      `frames sent per pair: video ${r.sent.videoFrames}, audio ${r.sent.audioPackets} (key frames ${r.sent.keyFrames}, ` +
        `requests ${r.sent.keyFrameRequests}); delivered over all pairs: video ${r.delivered.video} ` +
        `(${f(r.delivered.video / r.pairs, 0)} a pair), audio ${r.delivered.audio} (${f(r.delivered.audio / r.pairs, 0)} a pair)`,
      '',
      '   t s   RSS MB  fds  threads  video frames',
      ...s.map((x) => `${String(x.t).padStart(6)}  ${f(x.rssMb, 1).padStart(7)}  ${String(x.fds).padStart(3)}  ` +
        `${String(x.threads).padStart(7)}  ${String(x.frames.video).padStart(12)}`));
  }
  const sanitizer = sanitizerReports(run.stderr);
  lines.push('', `exit: ${run.status === null ? `signal ${run.signal}` : `status ${run.status}`}; ` +
    `sanitizer reports: ${sanitizer.length ? '' : 'none'}`, ...sanitizer);
  return `${lines.join('\n')}\n`;
}

const loadBefore = loadAverage();
runIsolated(path.join(__dirname, 'soak.js'), [...args, '--samples', samplesFile],
  { seconds: minutes * 60 + 240, leaks: true }).then((run) => {
  const text = report(run);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, text);
  fs.writeFileSync(stderrFile, run.stderr);
  process.stdout.write(text);
  if (run.status !== 0) process.stderr.write(`soak: the child's error output is in ${stderrFile}\n`);
  process.exitCode = run.status === 0 && !sanitizerReports(run.stderr).length ? 0 : 1;
});
