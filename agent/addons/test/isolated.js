// Runs a fixture script in a fresh node process inside its own loopback-only
// network namespace, under a watchdog. When the add-ons of the build are
// AddressSanitizer builds, the sanitizer runtime that they link is preloaded
// into that node process only (node itself is not instrumented, and neither
// the namespace tools nor a browser that the fixture starts get it).
//
// The leak check at the child's exit can fail on its own: LeakSanitizer
// stops every thread with a tracer process, which may crash on a loaded
// machine ("Tracer caught signal", "LeakSanitizer has encountered a fatal
// error") without any report about the code. Such a child is run once more,
// as the output says; a leak report, or any other sanitizer report, stands.
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../../..');
const buildDir = path.resolve(process.env.BUILD_DIR || path.join(ROOT, 'build/plain'));
const addonDir = path.resolve(process.env.ADDON_DIR || path.join(buildDir, 'addons'));

// The AddressSanitizer runtime that tandrel.node links, or '' for a build
// without it.
function asanRuntime() {
  const libs = execFileSync('ldd', [path.join(addonDir, 'tandrel.node')], { encoding: 'utf8' });
  const line = libs.split('\n').find((l) => /\blibasan\.so/.test(l));
  const found = line && line.match(/=>\s*(\S+)/);
  return found ? found[1] : '';
}
const ASAN = asanRuntime();

// Sanitizer settings for the child: those of the caller (the test script
// sets them), else the project's; `leaks` false turns the leak check off.
function sanitizerEnv(leaks) {
  if (!ASAN) return {};
  const asan = process.env.ASAN_OPTIONS || 'detect_leaks=1:abort_on_error=1';
  return {
    ASAN_OPTIONS: `${asan}${leaks ? '' : ':detect_leaks=0'}`,
    LSAN_OPTIONS: process.env.LSAN_OPTIONS ||
      `suppressions=${path.join(ROOT, 'scripts/sanitizers/lsan.supp')}:print_suppressions=0`,
    UBSAN_OPTIONS: process.env.UBSAN_OPTIONS || 'print_stacktrace=1:halt_on_error=1',
  };
}

// Reports of any sanitizer in a child's error output.
function sanitizerReports(stderr) {
  return stderr.split('\n').filter((l) => /ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer/.test(l));
}

// True when the leak checker itself failed and nothing was reported.
function leakCheckerFailed(stderr) {
  return /LeakSanitizer has encountered a fatal error|Tracer caught signal/.test(stderr) &&
    sanitizerReports(stderr).length === 0;
}

// Runs `script` with `args` (node with --expose-gc); resolves with { status, signal, stdout, stderr,
// json (the last stdout line read as JSON), lineTimes (the parent's clock
// when each stdout line arrived), exitTime (the parent's clock at exit) }.
// options: seconds (watchdog, default 120), leaks (leak check, default true).
async function runIsolated(script, args = [], options = {}) {
  const run = await runOnce(script, args, options);
  if (!leakCheckerFailed(run.stderr)) return run;
  const tail = run.stderr.trim().split('\n').slice(-3).join(' | ');
  process.stderr.write(`isolated: LeakSanitizer failed on its own at the exit of ${path.basename(script)}, ` +
    `without a report (${tail}): running it once more\n`);
  return runOnce(script, args, options);
}

function runOnce(script, args, { seconds = 120, leaks = true }) {
  const env = { ...process.env, ...sanitizerEnv(leaks), ADDON_DIR: addonDir, BUILD_DIR: buildDir };
  const preload = ASAN ? `env LD_PRELOAD="${ASAN}" ` : '';
  const quoted = [script, ...args].map((a) => `"${a}"`).join(' ');
  const child = spawn('timeout', ['-k', '5', String(seconds), 'unshare', '-n', 'sh', '-c',
    `ip link set lo up && exec ${preload}"${process.execPath}" --expose-gc ${quoted}`], { env });
  const out = { stdout: '', stderr: '', lineTimes: [] };
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    out.stdout += chunk;
    const lines = (partial + chunk).split('\n');
    partial = lines.pop();
    for (const line of lines) out.lineTimes.push({ line, at: Date.now() });
  });
  child.stderr.on('data', (chunk) => { out.stderr += chunk; });
  return new Promise((resolve) => {
    child.on('exit', (status, signal) => {
      out.exitTime = Date.now();
      out.status = status;
      out.signal = signal;
    });
    child.on('close', () => {
      const lines = out.stdout.trim().split('\n');
      try {
        out.json = JSON.parse(lines[lines.length - 1]);
      } catch (e) {
        out.json = undefined;
      }
      resolve(out);
    });
  });
}

// Runs `script` as runIsolated does and checks that the child ended well:
// no sanitizer report, status 0 and no `error` in its JSON line, which it
// returns.
async function runChecked(script, args = [], options = {}) {
  const run = await runIsolated(script, args, options);
  const where = `status ${run.status} signal ${run.signal} (124: watchdog)\n${run.stdout.slice(-2000)}\n` +
    `${run.stderr.slice(-6000)}`;
  assert.deepStrictEqual(sanitizerReports(run.stderr), [], where);
  assert.strictEqual(run.status, 0, where);
  assert.ok(run.json, where);
  assert.strictEqual(run.json.error, undefined, run.json.error);
  return run.json;
}

module.exports = { ASAN, runIsolated, runChecked, sanitizerReports };
