// Where the CPU time of a profiled relay goes, by kind of work: reads
// `perf script` of a run-road.sh --profile recording (cpu-clock samples with
// call graphs) and puts each sample in one class, from what its call chain
// shows, leaf first:
//
//   kernel: UDP send        a sendmsg/sendto system call (the loopback receive
//                           path and the receiver's wake-up run inside it)
//   kernel: UDP receive     recvmsg/recvfrom
//   hand-offs               futex waits and wakes of queues and condition
//                           variables, poll/epoll, eventfd and pipe reads and
//                           writes, the scheduler
//   malloc/free             the allocator, its arena locks included
//   locks                   mutexes (user space and their futex calls)
//   SRTP                    libsrtp2 and OpenSSL (node's copy inside node, libcrypto outside)
//   GLib/libnice            libnice, GLib, GIO, GObject in user space
//   add-ons                 tandrel, glavin, korvel, libstdc++ and Boost code
//   copies                  memcpy/memmove/memset
//   other                   the rest (node, the vDSO, other kernel work)
//
// With the packets forwarded in the recording window it gives microseconds
// per forwarded packet.
//
// Usage: node perf-breakdown.js <perf.data> <packets forwarded> [--top N]
'use strict';
const { spawn } = require('node:child_process');
const readline = require('node:readline');

const [data, forwardedText] = process.argv.slice(2);
const topAt = process.argv.indexOf('--top');
const TOP = topAt >= 0 ? Number(process.argv[topAt + 1]) : 0;
if (!data || !forwardedText) {
  process.stderr.write('usage: node perf-breakdown.js <perf.data> <packets forwarded> [--top N]\n');
  process.exit(2);
}
const forwarded = Number(forwardedText);

const MALLOC = /^(malloc|free|cfree|calloc|realloc|_int_malloc|_int_free|_int_realloc|malloc_consolidate|unlink_chunk|tcache_|arena_get|__libc_malloc|__libc_free|__GI___libc_malloc|__GI___libc_free|operator new|operator delete|__GI___libc_calloc|sysmalloc|alloc_perturb|_int_free_merge_chunk|_int_free_create_chunk)/;
const LOCK = /pthread_mutex|__lll_lock|lll_lock|pthread_rwlock|pthread_spin|g_mutex|g_rec_mutex|std::mutex|shared_mutex|boost::mutex|__pthread_mutex/;
const HANDOFF_USER = /pthread_cond|__pthread_cond|condition_variable|boost::asio::detail::scheduler|g_main_context|g_cond|posix_event|eventfd|g_wakeup/;
const COPY = /^__mem(move|cpy|set)|^mem(move|cpy|set)/;
const CRYPTO = /^(sha1_|aesni_|aes_|EVP_|HMAC_|evp_|CRYPTO_|ossl_|OPENSSL_|ctr_|hmac_|SHA1_|sha1|md_)/;

function isKernel(frame) {
  return frame.dso === '[kernel.kallsyms]';
}

function classify(frames) {
  // Kernel work: the system call that led there decides.
  if (frames.length && isKernel(frames[0])) {
    const kernel = frames.filter(isKernel).map((f) => f.sym).join(' ');
    const user = frames.filter((f) => !isKernel(f));
    const near = user.slice(0, 8).map((f) => f.sym).join(' ');
    if (/sendmsg|sendto|sendmmsg/.test(kernel)) return 'kernel: UDP send';
    if (/recvmsg|recvfrom|recvmmsg/.test(kernel)) return 'kernel: UDP receive';
    if (/futex/.test(kernel)) {
      if (user.slice(0, 8).some((f) => MALLOC.test(f.sym))) return 'malloc/free';
      if (LOCK.test(near) && !HANDOFF_USER.test(near)) return 'locks';
      return 'hand-offs';
    }
    if (/poll|epoll|select|sys_read|sys_write|ksys_read|ksys_write|schedule|finish_task_switch|nanosleep/.test(kernel)) {
      return 'hand-offs';
    }
    return 'other';
  }
  const leaf = frames[0] || { sym: '', dso: '' };
  if (MALLOC.test(leaf.sym)) return 'malloc/free';
  if (LOCK.test(leaf.sym)) return 'locks';
  if (COPY.test(leaf.sym)) return 'copies';
  if (/libsrtp2|libcrypto/.test(leaf.dso) || (CRYPTO.test(leaf.sym) && /\bnode$/.test(leaf.dso))) return 'SRTP';
  if (/libnice|libglib|libgio|libgobject/.test(leaf.dso)) return 'GLib/libnice';
  if (/tandrel\.node|glavin\.node|libkorvel|libstdc\+\+|libboost/.test(leaf.dso)) return 'add-ons';
  if (HANDOFF_USER.test(leaf.sym)) return 'hand-offs';
  return 'other';
}

const totals = new Map();
const symbols = new Map();  // class -> Map(leaf -> period)
let all = 0;

function addSample(period, frames) {
  if (!frames.length) return;
  const cls = classify(frames);
  totals.set(cls, (totals.get(cls) || 0) + period);
  all += period;
  if (!symbols.has(cls)) symbols.set(cls, new Map());
  const key = `${frames[0].sym} (${frames[0].dso.split('/').pop()})`;
  symbols.get(cls).set(key, (symbols.get(cls).get(key) || 0) + period);
}

const perf = spawn('perf', ['script', '-i', data, '--no-inline', '-F', 'period,ip,sym,dso'], { stdio: ['ignore', 'pipe', 'ignore'] });
const lines = readline.createInterface({ input: perf.stdout });
let period = 0;
let frames = [];
lines.on('line', (line) => {
  const head = line.match(/^\s*(\d+)\s*$/);
  if (head) {
    addSample(period, frames);
    period = Number(head[1]);
    frames = [];
    return;
  }
  const frame = line.match(/^\s*[0-9a-f]+\s+(.*?)\s+\(([^)]*)\)\s*$/);
  if (frame) frames.push({ sym: frame[1].replace(/\+0x[0-9a-f]+$/, ''), dso: frame[2] });
});
lines.on('close', () => {
  addSample(period, frames);
  const perPacket = (ns) => ns / 1000 / forwarded;
  process.stdout.write(`${(all / 1e9).toFixed(2)} s of CPU sampled over ${forwarded} packets forwarded: ` +
    `${perPacket(all).toFixed(2)} us per packet\n`);
  for (const [cls, ns] of [...totals].sort((a, b) => b[1] - a[1])) {
    process.stdout.write(`  ${cls.padEnd(22)} ${perPacket(ns).toFixed(2).padStart(6)} us  ${(100 * ns / all).toFixed(1).padStart(5)} %\n`);
    if (TOP) {
      for (const [sym, s] of [...symbols.get(cls)].sort((a, b) => b[1] - a[1]).slice(0, TOP)) {
        process.stdout.write(`      ${(100 * s / all).toFixed(1).padStart(5)} %  ${sym}\n`);
      }
    }
  }
});
