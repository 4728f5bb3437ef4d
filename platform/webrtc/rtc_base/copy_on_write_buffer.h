// rtc::CopyOnWriteBuffer: a byte buffer whose copies share one storage until
// one of them is written; the writer then gets its own copy. Copies may live
// on different threads; one object is used by one thread at a time.
#ifndef PLATFORM_WEBRTC_RTC_BASE_COPY_ON_WRITE_BUFFER_H_
#define PLATFORM_WEBRTC_RTC_BASE_COPY_ON_WRITE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtc_base/checks.h"

namespace rtc {

class CopyOnWriteBuffer {
 public:
  CopyOnWriteBuffer() = default;
  // `size` zero bytes; `capacity` reserved (at least `size`).
  explicit CopyOnWriteBuffer(size_t size);
  CopyOnWriteBuffer(size_t size, size_t capacity);
  CopyOnWriteBuffer(const uint8_t* data, size_t size);
  CopyOnWriteBuffer(const uint8_t* data, size_t size, size_t capacity);

  CopyOnWriteBuffer(const CopyOnWriteBuffer&) = default;            // shares
  CopyOnWriteBuffer(CopyOnWriteBuffer&& other) noexcept = default;  // empties other
  CopyOnWriteBuffer& operator=(const CopyOnWriteBuffer&) = default;
  CopyOnWriteBuffer& operator=(CopyOnWriteBuffer&& other) noexcept = default;

  // Read access; null when empty.
  const uint8_t* cdata() const { return buffer_ && !buffer_->empty() ? buffer_->data() : nullptr; }
  const uint8_t* data() const { return cdata(); }
  // Write access: unshares the storage first.
  uint8_t* data();
  uint8_t* MutableData() { return data(); }
  size_t size() const { return buffer_ ? buffer_->size() : 0; }
  size_t capacity() const { return buffer_ ? buffer_->capacity() : 0; }
  bool empty() const { return size() == 0; }

  uint8_t operator[](size_t index) const {
    RTC_DCHECK_LT(index, size());
    return (*buffer_)[index];
  }

  void SetData(const uint8_t* data, size_t size);
  void AppendData(const uint8_t* data, size_t size);
  // Grows with zero bytes or cuts.
  void SetSize(size_t size);
  void EnsureCapacity(size_t capacity);
  // Empties this object only; other copies keep their bytes.
  void Clear() { buffer_.reset(); }

  bool operator==(const CopyOnWriteBuffer& other) const;
  bool operator!=(const CopyOnWriteBuffer& other) const { return !(*this == other); }

 private:
  // Makes buffer_ exist and be held by this object alone.
  void CloneIfShared();

  std::shared_ptr<std::vector<uint8_t>> buffer_;
};

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_COPY_ON_WRITE_BUFFER_H_
