// Packet records from a free list. On the forwarding path one thread makes
// a record (a frame thread, the stream's copy of a packetizer's packet) and
// another drops it (the stream's worker, once sent); a record is larger than
// what the C library caches per thread, so each would otherwise cost the
// allocator's arena lock on both threads and let the arena fragment. The
// pool hands out fixed blocks from a cache of the calling thread, refilled
// from and spilled into a shared list in batches under one short lock;
// `makePacket` is std::make_shared over it.
//
// Header only: both add-ons compile it. Each block a record of one add-on
// took goes back through that add-on's code (the shared pointer's control
// block holds the allocator), so the pools never mix. Any thread.
//
// The address sanitizer build leaves the pool out, so that it sees every
// record's lifetime.
#ifndef FERUX_PACKETPOOL_H_
#define FERUX_PACKETPOOL_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "MediaDefinitions.h"

namespace ferux {

class PacketPool {
 public:
  // A record and its shared-pointer control block fit one block.
  static constexpr std::size_t kBlockSize = sizeof(DataPacket) + 64;
  // Blocks move between a thread's own cache and the shared list kBatch at
  // a time, so the shared lock is taken once per kBatch records; a thread
  // keeps at most 2 * kBatch.
  static constexpr std::size_t kBatch = 32;
  // The shared list keeps at most kMaxFree blocks (about 1.7 MB); a batch
  // given back beyond goes to the C library.
  static constexpr std::size_t kMaxFree = 1024;

  // A block of kBlockSize bytes, aligned as operator new aligns.
  static void* take() {
#if !defined(__SANITIZE_ADDRESS__)
    Cache& cache = localCache();
    if (cache.head == nullptr && cache.alive) instance().moveToCache(cache);
    if (FreeBlock* block = cache.head) {
      cache.head = block->next;
      --cache.count;
      // The next block was last written by the thread that gave it back:
      // fetched now, its link is at hand when the next record is made.
      if (cache.head != nullptr) __builtin_prefetch(cache.head, 1);
      return block;
    }
#endif
    return ::operator new(kBlockSize);
  }

  // Gives back a block that take returned.
  static void give(void* block) {
#if !defined(__SANITIZE_ADDRESS__)
    Cache& cache = localCache();
    if (cache.alive) {
      cache.head = ::new (block) FreeBlock{cache.head, nullptr, 0};
      if (++cache.count > 2 * kBatch) instance().moveFromCache(cache, kBatch);
      return;
    }
    // The thread is ending: straight to the shared list.
    Cache single;
    single.head = ::new (block) FreeBlock{nullptr, nullptr, 0};
    single.count = 1;
    instance().moveFromCache(single, 1);
#else
    ::operator delete(block);
#endif
  }

  // Blocks now in the shared list, for tests.
  static std::size_t sharedBlocks() {
    PacketPool& pool = instance();
    std::lock_guard<std::mutex> lock(pool.mutex_);
    return pool.free_count_;
  }
  // Blocks now in the calling thread's cache, for tests.
  static std::size_t cachedBlocks() { return localCache().count; }

 private:
  // A free block. The shared list is a stack of chains (blocks linked by
  // `next`); a chain's first block holds the chain's length and the next
  // chain, so a whole batch moves in one step under the lock.
  struct FreeBlock {
    FreeBlock* next;
    FreeBlock* next_chain;
    std::size_t length;
  };

  // One thread's blocks; given back to the shared list when the thread ends.
  struct Cache {
    FreeBlock* head = nullptr;
    std::size_t count = 0;
    bool alive = true;  // false once destroyed: records dropped later bypass it
    ~Cache() {
      alive = false;
      if (count > 0) instance().moveFromCache(*this, count);
    }
  };

  static Cache& localCache() {
    thread_local Cache cache;
    return cache;
  }

  // Never destroyed: records may be dropped by threads that outlive static
  // destruction. What it keeps stays reachable through it.
  static PacketPool& instance() {
    static PacketPool* const pool = new PacketPool();
    return *pool;
  }

  // The newest chain of the shared list into the empty cache.
  void moveToCache(Cache& cache) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (FreeBlock* chain = chains_) {
      chains_ = chain->next_chain;
      free_count_ -= chain->length;
      cache.head = chain;
      cache.count = chain->length;
    }
  }

  // The cache's first `n` blocks into the shared list as one chain, or to
  // the C library when the list would pass its limit.
  void moveFromCache(Cache& cache, std::size_t n) {
    FreeBlock* chain = cache.head;
    FreeBlock* last = chain;
    std::size_t length = 1;
    for (; length < n && last->next != nullptr; ++length) last = last->next;
    cache.head = last->next;
    cache.count -= length;
    last->next = nullptr;
    chain->length = length;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_count_ + length <= kMaxFree) {
        chain->next_chain = chains_;
        chains_ = chain;
        free_count_ += length;
        return;
      }
    }
    while (chain != nullptr) {
      FreeBlock* next = chain->next;
      ::operator delete(chain);
      chain = next;
    }
  }

  std::mutex mutex_;  // guards chains_ and free_count_
  FreeBlock* chains_ = nullptr;
  std::size_t free_count_ = 0;  // blocks in all chains
};

// Allocates single objects of up to a block from the pool, anything larger
// from operator new.
template <typename T>
class PacketAllocator {
 public:
  using value_type = T;

  PacketAllocator() = default;
  template <typename U>
  PacketAllocator(const PacketAllocator<U>&) {}  // NOLINT: rebinding converts implicitly

  T* allocate(std::size_t n) {
    if (fitsBlock(n)) return static_cast<T*>(PacketPool::take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (fitsBlock(n)) {
      PacketPool::give(p);
    } else {
      ::operator delete(p);
    }
  }

  template <typename U>
  bool operator==(const PacketAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const PacketAllocator<U>&) const {
    return false;
  }

 private:
  static bool fitsBlock(std::size_t n) { return n == 1 && sizeof(T) <= PacketPool::kBlockSize; }
};

// std::make_shared<DataPacket>(args...) with the record taken from the pool.
template <typename... Args>
std::shared_ptr<DataPacket> makePacket(Args&&... args) {
  return std::allocate_shared<DataPacket>(PacketAllocator<DataPacket>(), std::forward<Args>(args)...);
}

}  // namespace ferux

#endif  // FERUX_PACKETPOOL_H_
