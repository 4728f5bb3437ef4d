// The byte helpers of RTP and RTCP read what they name and nothing past a
// packet's length: every packet here ends at the last byte of a readable
// page followed by an inaccessible one, so a read past its end faults in
// every build.
#include "rtp/RtpBytes.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace ferux {
namespace {

using Bytes = std::vector<uint8_t>;

// `bytes` copied to the end of a readable page with a no-access page after it.
class GuardedBytes {
 public:
  explicit GuardedBytes(const Bytes& bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* mapped = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(mapped);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) std::abort();
    data_ = base_ + page_ - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    size_ = static_cast<int>(bytes.size());
  }
  ~GuardedBytes() { munmap(base_, 2 * page_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() { return data_; }
  int size() const { return size_; }

 private:
  const size_t page_;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  int size_ = 0;
};

Bytes prefix(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

// An RTP packet: V=2, `csrcs` CSRCs, X set when `extension` is not empty
// (then `extension` is the extension header and its words), a 2-byte payload.
Bytes rtp(int csrcs, const Bytes& extension) {
  const uint8_t first = static_cast<uint8_t>(0x80 | (extension.empty() ? 0 : 0x10) | csrcs);
  Bytes packet = {
      first, 0x60, 0x12, 0x34,  // V=2, X, CC; PT 96, seq
      0,     0,    0,    1,     // timestamp
      0xAA,  0xBB, 0xCC, 0xDD,  // SSRC
  };
  for (int i = 0; i < csrcs; ++i) packet.insert(packet.end(), {0xC0, 0, 0, static_cast<uint8_t>(i)});
  packet.insert(packet.end(), extension.begin(), extension.end());
  packet.insert(packet.end(), {0xF1, 0xF2});
  return packet;
}

// The (id, offset) of each element the walk hands out over `length` bytes.
std::vector<std::pair<int, int>> walk(GuardedBytes& packet, int length) {
  std::vector<std::pair<int, int>> seen;
  const uint8_t* start = packet.data();
  rtp_bytes::forEachOneByteExtension(packet.data(), length, [&](int id, uint8_t* element) {
    const int offset = static_cast<int>(element - start);
    EXPECT_LE(offset + (element[0] & 0x0F) + 2, length) << "an element handed out past the length";
    seen.emplace_back(id, offset);
    return true;
  });
  return seen;
}

TEST(RtpBytesTest, FieldsReadAndWriteExactlyTheirBytes) {
  GuardedBytes end(Bytes{0x12, 0x34, 0x56, 0x78});
  EXPECT_EQ(rtp_bytes::readBig32(end.data()), 0x12345678u);
  EXPECT_EQ(rtp_bytes::readBig24(end.data() + 1), 0x345678u);
  EXPECT_EQ(rtp_bytes::readBig16(end.data() + 2), 0x5678);

  uint8_t bytes[6] = {0xEE, 0, 0, 0, 0, 0xEE};
  rtp_bytes::writeBig32(bytes + 1, 0xA1B2C3D4);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0xEE, 0xA1, 0xB2, 0xC3, 0xD4, 0xEE}));
  rtp_bytes::writeBig16(bytes + 2, 0xFE01);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0xEE, 0xA1, 0xFE, 0x01, 0xD4, 0xEE}));
  EXPECT_EQ(rtp_bytes::readBig16(bytes + 2), 0xFE01);
}

TEST(RtpBytesTest, RtcpIsToldByTheSecondByte) {
  const struct {
    Bytes bytes;
    bool rtcp;
  } cases[] = {
      {{}, false},           {{0x80}, false},      {{0x80, 0x60}, false},  // empty, one byte, PT 96
      {{0x80, 191}, false},  {{0x80, 192}, false}, {{0x80, 193}, false},   // M=1 with PT 63..65
      {{0x80, 194}, true},   {{0x80, 200}, true},  {{0x81, 201}, true},    // first type, SR, RR
      {{0x81, 206}, true},   {{0x80, 223}, true},  {{0x80, 224}, false},   // PSFB, last type, past it
      {{0x80, 0xFF}, false},
  };
  for (const auto& c : cases) {
    GuardedBytes packet(c.bytes);
    EXPECT_EQ(rtp_bytes::isRtcp(packet.data(), packet.size()), c.rtcp) << c.bytes.size() << " bytes";
    if (c.bytes.size() >= 2) {
      EXPECT_EQ(rtp_bytes::isRtcpType(c.bytes[1]), c.rtcp);
    }
  }
}

TEST(RtpBytesTest, HeaderLengthCountsCsrcsAndExtension) {
  const struct {
    const char* name;
    Bytes packet;
    int header;
  } cases[] = {
      {"fixed header", rtp(0, {}), 12},
      {"two CSRCs", rtp(2, {}), 20},
      {"extension of one word", rtp(0, {0xBE, 0xDE, 0, 1, 0x10, 0xA5, 0, 0}), 20},
      {"CSRC and two-byte form", rtp(1, {0x10, 0x00, 0, 2, 1, 1, 0xA5, 0, 0, 0, 0, 0}), 28},
      {"extension of no words", rtp(0, {0xBE, 0xDE, 0, 0}), 16},
  };
  for (const auto& c : cases) {
    GuardedBytes packet(c.packet);
    EXPECT_EQ(rtp_bytes::rtpHeaderLength(packet.data(), packet.size()), c.header) << c.name;
  }
}

TEST(RtpBytesTest, HeaderLengthRefusesEveryCutAndOverAnnouncedHeader) {
  // 12 fixed + 2 CSRCs + 4 extension header + 2 words = 32 bytes.
  const Bytes full = rtp(2, {0xBE, 0xDE, 0, 2, 0x10, 0xA5, 0x21, 1, 2, 0, 0, 0});
  for (size_t cut = 0; cut < 32; ++cut) {
    GuardedBytes packet(prefix(full, cut));
    EXPECT_EQ(rtp_bytes::rtpHeaderLength(packet.data(), packet.size()), -1) << cut << " bytes";
  }
  GuardedBytes exact(prefix(full, 32));
  EXPECT_EQ(rtp_bytes::rtpHeaderLength(exact.data(), exact.size()), 32);

  const struct {
    const char* name;
    Bytes packet;
  } announced[] = {
      {"fifteen CSRCs in 14 bytes", {0x8F, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xF1, 0xF2}},
      {"extension of 65535 words", rtp(0, {0xBE, 0xDE, 0xFF, 0xFF, 0x10, 0xA5, 0, 0})},
      {"X set, the extension header behind the CSRCs missing", prefix(rtp(3, {0xBE, 0xDE, 0, 0}), 26)},
  };
  for (const auto& c : announced) {
    GuardedBytes packet(c.packet);
    EXPECT_EQ(rtp_bytes::rtpHeaderLength(packet.data(), packet.size()), -1) << c.name;
  }
}

TEST(RtpBytesTest, ExtensionWalkHandsOutElementsInWireOrder) {
  using Seen = std::vector<std::pair<int, int>>;
  const struct {
    const char* name;
    Bytes packet;
    Seen seen;  // (id, offset of the ID/L byte)
  } cases[] = {
      {"two elements, then padding", rtp(0, {0xBE, 0xDE, 0, 2, 0x10, 0xA5, 0x22, 1, 2, 3, 0, 0}), {{1, 16}, {2, 18}}},
      {"one padding byte between elements",
       rtp(0, {0xBE, 0xDE, 0, 2, 0x10, 0xA5, 0, 0x21, 1, 2, 0, 0}),
       {{1, 16}, {2, 19}}},
      {"leading padding", rtp(0, {0xBE, 0xDE, 0, 1, 0, 0, 0x10, 0xA5}), {{1, 18}}},
      {"an element of id 0 is passed over", rtp(0, {0xBE, 0xDE, 0, 2, 0x02, 9, 9, 9, 0x10, 0xA5, 0, 0}), {{1, 20}}},
      {"id 15 is handed out", rtp(0, {0xBE, 0xDE, 0, 1, 0xF0, 7, 0, 0}), {{15, 16}}},
      {"after two CSRCs", rtp(2, {0xBE, 0xDE, 0, 1, 0x10, 0x85, 0, 0}), {{1, 24}}},
      {"the block's last byte starts nothing", rtp(0, {0xBE, 0xDE, 0, 1, 0x10, 0xA5, 0, 0x30}), {{1, 16}}},
      {"declared past the packet: ends there", rtp(0, {0xBE, 0xDE, 0, 40, 0x10, 0xA5, 0x21, 1, 2}), {{1, 16}, {2, 18}}},
      {"two-byte form", rtp(0, {0x10, 0x00, 0, 1, 1, 1, 0xA5, 0}), {}},
      {"extension of no words", rtp(0, {0xBE, 0xDE, 0, 0}), {}},
      {"X clear", {0x80, 0x60, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xBE, 0xDE, 0, 1, 0x10, 0xA5, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    GuardedBytes packet(c.packet);
    EXPECT_EQ(walk(packet, packet.size()), c.seen) << c.name;
  }

  // f's false ends the walk.
  GuardedBytes two(cases[0].packet);
  int calls = 0;
  rtp_bytes::forEachOneByteExtension(two.data(), two.size(), [&](int, const uint8_t*) { return ++calls == 0; });
  EXPECT_EQ(calls, 1);
}

TEST(RtpBytesTest, ExtensionWalkOfEveryCutSeesOnlyWholeElements) {
  // CSRC, then 3 words: id 1 (2 bytes), padding, id 2 (4 bytes), id 3 (3 bytes), padding.
  const Bytes full = rtp(1, {0xBE, 0xDE, 0, 3, 0x10, 0xA5, 0, 0x22, 1, 2, 3, 0x31, 4, 5, 0, 0});
  GuardedBytes whole(full);
  const auto all = walk(whole, whole.size());
  ASSERT_EQ(all.size(), 3u);
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    GuardedBytes packet(prefix(full, cut));
    std::vector<std::pair<int, int>> expected;
    for (const auto& element : all) {
      if (element.second + (full[element.second] & 0x0F) + 2 <= static_cast<int>(cut)) expected.push_back(element);
    }
    EXPECT_EQ(walk(packet, packet.size()), expected) << cut << " bytes";
  }
}

}  // namespace
}  // namespace ferux
