/*
 * Checks that a view reads and writes the storage it was made from, and that a subview stops at
 * the end of its view. Sum takes its argument as a view, so the calls with a vector, a std::array
 * and a raw array also test the implicit conversions.
 */
#include "rtc_base/array_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

size_t Sum(rtc::ArrayView<const uint8_t> view) {
  size_t sum = 0;
  for (uint8_t v : view) sum += v;
  return sum;
}

TEST(ArrayViewTest, ViewsContainersWithoutCopying) {
  std::vector<uint8_t> vec = {1, 2, 3};
  const std::array<uint8_t, 2> arr = {{10, 20}};
  uint8_t raw[4] = {5, 5, 5, 5};
  EXPECT_EQ(Sum(vec), 6u);
  EXPECT_EQ(Sum(arr), 30u);
  EXPECT_EQ(Sum(raw), 20u);
  rtc::ArrayView<uint8_t> mutable_view(vec);
  mutable_view[1] = 7;
  EXPECT_EQ(vec[1], 7);
  rtc::ArrayView<const uint8_t> const_view = mutable_view;
  EXPECT_EQ(const_view.data(), vec.data());
  EXPECT_TRUE(rtc::ArrayView<int>().empty());
  EXPECT_EQ(rtc::ArrayView<int>(nullptr, 0).data(), nullptr);
}

TEST(ArrayViewTest, SubviewClipsToTheView) {
  const uint8_t bytes[6] = {0, 1, 2, 3, 4, 5};
  rtc::ArrayView<const uint8_t> view(bytes);
  // {4, 10} asks for ten elements where two are left and gets 2. In {5, SIZE_MAX} offset + size
  // would wrap around to 4, so clipping must not rely on that sum.
  struct Case {
    size_t offset, size, expected_size;
  } cases[] = {{0, 6, 6}, {2, 3, 3}, {4, 10, 2}, {6, 1, 0}, {100, 1, 0}, {5, SIZE_MAX, 1}};
  for (const auto& c : cases) {
    auto sub = view.subview(c.offset, c.size);
    EXPECT_EQ(sub.size(), c.expected_size) << "offset " << c.offset << " size " << c.size;
    // An empty subview has no element 0, and bytes[100] would lie outside the array.
    if (!sub.empty()) {
      EXPECT_EQ(sub[0], bytes[c.offset]);
    }
  }
}

}  // namespace
