// test-labels: tsan
#include "rtc_base/copy_on_write_buffer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const uint8_t kBytes[] = {1, 2, 3, 4, 5};

// Each block copies the original, changes the copy by another route and checks that the original
// kept its bytes.
TEST(CopyOnWriteBufferTest, CopiesShareUntilOneWrites) {
  rtc::CopyOnWriteBuffer original(kBytes, sizeof(kBytes));
  rtc::CopyOnWriteBuffer copy = original;
  EXPECT_EQ(copy.cdata(), original.cdata());  // shared
  // Asking for writable data is what separates the copy; the cdata() calls above only read and
  // leave the storage shared.
  copy.MutableData()[0] = 9;
  EXPECT_NE(copy.cdata(), original.cdata());
  EXPECT_EQ(original[0], 1);
  EXPECT_EQ(copy[0], 9);
  EXPECT_NE(copy, original);

  rtc::CopyOnWriteBuffer appended = original;
  appended.AppendData(kBytes, 2);
  EXPECT_EQ(appended.size(), 7u);
  EXPECT_EQ(original.size(), 5u);
  // The two appended bytes land at indexes 5 and 6, so the last one is kBytes[1], which is 2.
  EXPECT_EQ(appended[6], 2);

  rtc::CopyOnWriteBuffer shrunk = original;
  shrunk.SetSize(2);
  EXPECT_EQ(original.size(), 5u);
  EXPECT_EQ(shrunk, rtc::CopyOnWriteBuffer(kBytes, 2));

  rtc::CopyOnWriteBuffer replaced = original;
  replaced.SetData(kBytes + 3, 2);
  EXPECT_EQ(replaced, rtc::CopyOnWriteBuffer(kBytes + 3, 2));
  EXPECT_EQ(original, rtc::CopyOnWriteBuffer(kBytes, sizeof(kBytes)));
}

TEST(CopyOnWriteBufferTest, EmptyAndClearedBuffers) {
  rtc::CopyOnWriteBuffer empty;
  EXPECT_EQ(empty.cdata(), nullptr);
  EXPECT_EQ(empty.MutableData(), nullptr);
  EXPECT_EQ(empty, rtc::CopyOnWriteBuffer(0));
  // Size 3 with room for 100: the capacity may be larger, but the three bytes in use must read as
  // 0.
  rtc::CopyOnWriteBuffer zeros(3, 100);
  EXPECT_EQ(zeros.size(), 3u);
  EXPECT_GE(zeros.capacity(), 100u);
  EXPECT_EQ(zeros[2], 0);
  rtc::CopyOnWriteBuffer kept = zeros;
  // Clearing affects this buffer alone; the copy taken just before keeps its 3 bytes.
  zeros.Clear();
  EXPECT_TRUE(zeros.empty());
  EXPECT_EQ(kept.size(), 3u);
  rtc::CopyOnWriteBuffer moved = std::move(kept);
  EXPECT_EQ(moved.size(), 3u);
}

// Both copies start on the original's storage, so each thread's first write has to detach while
// the other may be doing the same. The buffers are compared only after both joins.
TEST(CopyOnWriteBufferTest, CopiesWrittenOnTwoThreads) {
  rtc::CopyOnWriteBuffer original(kBytes, sizeof(kBytes));
  rtc::CopyOnWriteBuffer a = original, b = original;
  std::thread ta([&a] {
    for (int i = 0; i < 100; ++i) a.MutableData()[0] = static_cast<uint8_t>(i);
  });
  std::thread tb([&b] {
    for (int i = 0; i < 100; ++i) b.AppendData(kBytes, 1);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(original, rtc::CopyOnWriteBuffer(kBytes, sizeof(kBytes)));
  EXPECT_EQ(a[0], 99);
  // 5 initial bytes plus 100 appends of one byte give 105.
  EXPECT_EQ(b.size(), 105u);
}

}  // namespace
