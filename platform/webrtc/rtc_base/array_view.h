// rtc::ArrayView<T>: a non-owning view of `size` contiguous elements of T
// (pointer and length). Cheap to copy; the viewed storage must outlive it.
// ArrayView<T> converts to ArrayView<const T>.
#ifndef PLATFORM_WEBRTC_RTC_BASE_ARRAY_VIEW_H_
#define PLATFORM_WEBRTC_RTC_BASE_ARRAY_VIEW_H_

#include <cstddef>
#include <type_traits>
#include <utility>

#include "rtc_base/checks.h"

namespace rtc {

template <typename T>
class ArrayView {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  ArrayView() = default;
  ArrayView(std::nullptr_t) {}  // NOLINT: implicit like a pointer
  ArrayView(T* data, size_t size) : data_(size == 0 ? nullptr : data), size_(size) {
    RTC_DCHECK(data != nullptr || size == 0);
  }
  template <size_t N>
  ArrayView(T (&array)[N]) : ArrayView(array, N) {}  // NOLINT
  // Any container with data() and size() whose elements convert, e.g.
  // std::vector, std::array, std::string, another ArrayView.
  template <typename U,
            typename = std::enable_if_t<std::is_convertible<decltype(std::declval<U&>().data()), T*>::value>,
            typename = decltype(std::declval<U&>().size())>
  ArrayView(U& container) : ArrayView(container.data(), container.size()) {}  // NOLINT
  template <typename U,
            typename = std::enable_if_t<std::is_convertible<decltype(std::declval<const U&>().data()), T*>::value>,
            typename = decltype(std::declval<const U&>().size())>
  ArrayView(const U& container) : ArrayView(container.data(), container.size()) {}  // NOLINT

  T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t index) const {
    RTC_DCHECK_LT(index, size_);
    return data_[index];
  }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  const T* cbegin() const { return data_; }
  const T* cend() const { return data_ + size_; }

  // The elements [offset, offset + size) clipped to this view; empty when
  // `offset` lies beyond the end.
  ArrayView subview(size_t offset, size_t size) const {
    if (offset >= size_) return ArrayView();
    return ArrayView(data_ + offset, size < size_ - offset ? size : size_ - offset);
  }
  ArrayView subview(size_t offset) const { return subview(offset, size_); }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// Views are equal when they view the same storage (not the same values).
template <typename T>
bool operator==(const ArrayView<T>& a, const ArrayView<T>& b) {
  return a.data() == b.data() && a.size() == b.size();
}
template <typename T>
bool operator!=(const ArrayView<T>& a, const ArrayView<T>& b) {
  return !(a == b);
}

template <typename T>
ArrayView<T> MakeArrayView(T* data, size_t size) {
  return ArrayView<T>(data, size);
}

}  // namespace rtc

#endif  // PLATFORM_WEBRTC_RTC_BASE_ARRAY_VIEW_H_
