#include "rtc_base/copy_on_write_buffer.h"

#include <algorithm>
#include <cstring>

namespace rtc {

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size) : CopyOnWriteBuffer(size, size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size, size_t capacity) : buffer_(std::make_shared<std::vector<uint8_t>>()) {
  buffer_->reserve(std::max(size, capacity));
  buffer_->resize(size);
}

CopyOnWriteBuffer::CopyOnWriteBuffer(const uint8_t* data, size_t size) : CopyOnWriteBuffer(data, size, size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(const uint8_t* data, size_t size, size_t capacity)
    : buffer_(std::make_shared<std::vector<uint8_t>>()) {
  buffer_->reserve(std::max(size, capacity));
  if (size > 0) buffer_->assign(data, data + size);
}

uint8_t* CopyOnWriteBuffer::data() {
  if (!buffer_ || buffer_->empty()) return nullptr;
  CloneIfShared();
  return buffer_->data();
}

void CopyOnWriteBuffer::CloneIfShared() {
  if (!buffer_) {
    buffer_ = std::make_shared<std::vector<uint8_t>>();
  } else if (buffer_.use_count() > 1) {
    auto copy = std::make_shared<std::vector<uint8_t>>();
    copy->reserve(buffer_->capacity());
    copy->assign(buffer_->begin(), buffer_->end());
    buffer_ = std::move(copy);
  }
}

void CopyOnWriteBuffer::SetData(const uint8_t* data, size_t size) {
  if (buffer_ && buffer_.use_count() > 1) {
    // Shared: a fresh storage instead of copying bytes about to be replaced.
    buffer_ = std::make_shared<std::vector<uint8_t>>();
  }
  CloneIfShared();
  if (size > 0) {
    buffer_->assign(data, data + size);
  } else {
    buffer_->clear();
  }
}

void CopyOnWriteBuffer::AppendData(const uint8_t* data, size_t size) {
  if (size == 0) return;
  CloneIfShared();
  buffer_->insert(buffer_->end(), data, data + size);
}

void CopyOnWriteBuffer::SetSize(size_t size) {
  if (size == this->size()) return;
  CloneIfShared();
  buffer_->resize(size);
}

void CopyOnWriteBuffer::EnsureCapacity(size_t capacity) {
  if (capacity <= this->capacity()) return;
  CloneIfShared();
  buffer_->reserve(capacity);
}

bool CopyOnWriteBuffer::operator==(const CopyOnWriteBuffer& other) const {
  return size() == other.size() &&
         (buffer_ == other.buffer_ || size() == 0 || std::memcmp(cdata(), other.cdata(), size()) == 0);
}

}  // namespace rtc
