// Packet records from a free list. On the forwarding path one thread makes
// a record (a frame thread, the stream's copy of a packetizer's packet) and
// another drops it (the stream's worker, once sent); a record is larger than
// what the C library caches per thread, so each would otherwise cost the
// allocator's arena lock on both threads and let the arena fragment. The
// pool hands out fixed blocks under one short lock and keeps at most
// kMaxFree of them; `makePacket` is std::make_shared over it.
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
  // About 1.7 MB kept at most; blocks given back beyond go to the C library.
  static constexpr std::size_t kMaxFree = 1024;

  // A block of kBlockSize bytes, aligned as operator new aligns.
  static void* take() {
#if !defined(__SANITIZE_ADDRESS__)
    PacketPool& pool = instance();
    {
      std::lock_guard<std::mutex> lock(pool.mutex_);
      if (FreeBlock* block = pool.free_) {
        pool.free_ = block->next;
        --pool.free_count_;
        return block;
      }
    }
#endif
    return ::operator new(kBlockSize);
  }

  // Gives back a block that take returned.
  static void give(void* block) {
#if !defined(__SANITIZE_ADDRESS__)
    PacketPool& pool = instance();
    {
      std::lock_guard<std::mutex> lock(pool.mutex_);
      if (pool.free_count_ < kMaxFree) {
        pool.free_ = ::new (block) FreeBlock{pool.free_};
        ++pool.free_count_;
        return;
      }
    }
#endif
    ::operator delete(block);
  }

  // Blocks now kept, for tests.
  static std::size_t freeBlocks() {
    PacketPool& pool = instance();
    std::lock_guard<std::mutex> lock(pool.mutex_);
    return pool.free_count_;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  // Never destroyed: records may be dropped by threads that outlive static
  // destruction. What it keeps stays reachable through it.
  static PacketPool& instance() {
    static PacketPool* const pool = new PacketPool();
    return *pool;
  }

  std::mutex mutex_;  // guards free_ and free_count_
  FreeBlock* free_ = nullptr;
  std::size_t free_count_ = 0;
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
