// Counts the heap allocations of the whole process (every thread, every
// library): a benchmark that includes this header replaces malloc and
// operator new, so that it can report allocations per packet beside its
// times. Include it in exactly one source file of a benchmark executable.
//
//   allocations::mallocs()   calls of malloc, operator new included (C and C++ code)
//   allocations::news()      calls of operator new alone (the C++ code's own)
//   allocations::marked()    calls of malloc on the threads that called
//                            allocations::markThisThread() (one path's threads)
//
//   allocations::PerPacket   the counts since it was made, per packet, as
//                            the counters of a benchmark
//
// The sanitizer builds keep their own allocators: there both counts stay 0
// and allocations::counted() is false.
#ifndef BENCH_COMMON_ALLOCATIONCOUNTER_H_
#define BENCH_COMMON_ALLOCATIONCOUNTER_H_

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace allocations {

inline std::atomic<uint64_t> g_mallocs{0};
inline std::atomic<uint64_t> g_news{0};
inline std::atomic<uint64_t> g_marked{0};
inline thread_local bool t_marked = false;

inline uint64_t mallocs() { return g_mallocs.load(std::memory_order_relaxed); }
inline uint64_t news() { return g_news.load(std::memory_order_relaxed); }
inline uint64_t marked() { return g_marked.load(std::memory_order_relaxed); }
inline void markThisThread() { t_marked = true; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool counted() { return false; }
#else
constexpr bool counted() { return true; }
#endif

// Allocations per packet over a benchmark's timed loop: made before the loop,
// reports after it (nothing where the allocations are not counted).
class PerPacket {
 public:
  PerPacket() : mallocs_(mallocs()), news_(news()), marked_(marked()) {}
  // `path` adds the allocations of the marked threads.
  void report(benchmark::State& state, uint64_t packets, bool path = false) const {
    if (!counted() || packets == 0) return;
    const double n = static_cast<double>(packets);
    state.counters["mallocs_per_packet"] = static_cast<double>(mallocs() - mallocs_) / n;
    state.counters["news_per_packet"] = static_cast<double>(news() - news_) / n;
    if (path) state.counters["path_mallocs_per_packet"] = static_cast<double>(marked() - marked_) / n;
  }

 private:
  const uint64_t mallocs_;
  const uint64_t news_;
  const uint64_t marked_;
};

}  // namespace allocations

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

extern "C" void* __libc_malloc(std::size_t size);  // glibc's own malloc and free
extern "C" void __libc_free(void* p);

// Every library's malloc binds to this one; free, calloc and realloc stay
// the C library's (its blocks are the same either way).
extern "C" void* malloc(std::size_t size) {
  allocations::g_mallocs.fetch_add(1, std::memory_order_relaxed);
  if (allocations::t_marked) allocations::g_marked.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* operator new(std::size_t size) {
  allocations::g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations::g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

#endif

#endif  // BENCH_COMMON_ALLOCATIONCOUNTER_H_
