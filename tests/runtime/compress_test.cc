// In-place packet compression: the 50-byte threshold, packets that do not
// shrink, round trips, and streams that are corrupt or announce too much.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/nvsys.h"

namespace {

// Steps a linear congruential generator and keeps bits 16 to 23 of each state, so the same seed
// always gives the same bytes; such bytes are used where compression must not shrink the data.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (auto &b : out) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// The 49-byte case sits just under the threshold, and 50 random bytes reach it but gain nothing.
// Both expect the packet untouched with original set to 0, although only the random case expects
// true. In the compressed cases the data is shorter, and decompressing in place restores it.
TEST(Compress, SizeRules) {
  struct Case {
    std::vector<uint8_t> packet;
    bool result;
    bool compressed;
  } cases[] = {
      {std::vector<uint8_t>(49, 'x'), false, false},  // under the threshold: untouched
      {random_bytes(50, 1), true, false},             // does not shrink
      {std::vector<uint8_t>(50, 'x'), false, true},
      {std::vector<uint8_t>(1000, 'x'), false, true},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> packet = c.packet;
    // Starting original at 12345 means a pass shows the call really wrote 0 or the size, not that
    // it left the value alone.
    size_t length = packet.size(), original = 12345;
    EXPECT_EQ(nv_compress(packet.data(), &length, &original), c.result) << c.packet.size();
    if (!c.compressed) {
      EXPECT_EQ(original, 0u);
      EXPECT_EQ(length, c.packet.size());
      EXPECT_EQ(packet, c.packet);
      continue;
    }
    EXPECT_EQ(original, c.packet.size());
    EXPECT_LT(length, c.packet.size());
    size_t uncompressed = original;
    // Decompresses in place with capacity packet.size(). False means success, and uncompressed
    // must come back as the original size.
    EXPECT_FALSE(nv_uncompress(packet.data(), length, &uncompressed, packet.size()));
    EXPECT_EQ(uncompressed, c.packet.size());
    EXPECT_EQ(packet, c.packet);
  }
}

// An announced uncompressed length of 0 marks a stored packet: the call succeeds, reports the
// stored length 5 and leaves every byte as it was.
TEST(Uncompress, StoredPacketIsLeftAlone) {
  uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  size_t uncompressed = 0;
  EXPECT_FALSE(nv_uncompress(packet, 5, &uncompressed, sizeof packet));
  EXPECT_EQ(uncompressed, 5u);
  EXPECT_EQ(packet[0], 1);
  EXPECT_EQ(packet[7], 8);
}

TEST(Uncompress, BadStreamsFailWithoutTouchingThePacket) {
  std::vector<uint8_t> plain(1000, 'y');
  std::vector<uint8_t> packet = plain;
  size_t length = packet.size(), original;
  // A run of 1000 equal bytes compresses well, and every case below damages or misreports this one
  // stream.
  ASSERT_FALSE(nv_compress(packet.data(), &length, &original));

  struct Case {
    const char *what;
    size_t at;          // byte to damage, or SIZE_MAX for none
    size_t announced;   // uncompressed length the peer claims
    size_t capacity;    // what the packet buffer holds
  } cases[] = {
      {"garbage body", length / 2, 1000, 1000},
      {"damaged header", 0, 1000, 1000},
      {"announces less than it holds", SIZE_MAX, 999, 1000},
      {"announces more than the buffer holds", SIZE_MAX, 1000, 999},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> damaged = packet;
    // The vector keeps at least its 1000 bytes even when capacity is 999, so only the capacity
    // argument limits what the call may write.
    damaged.resize(c.capacity > damaged.size() ? c.capacity : damaged.size());
    if (c.at != SIZE_MAX) damaged[c.at] ^= 0x5A;
    // The copy proves a failing call leaves no partial output behind.
    std::vector<uint8_t> before = damaged;
    size_t uncompressed = c.announced;
    EXPECT_TRUE(nv_uncompress(damaged.data(), length, &uncompressed, c.capacity)) << c.what;
    EXPECT_EQ(damaged, before) << c.what;
  }
}

// For each size, the blob must start with version byte 1 and round-trip exactly, and changing that
// byte to 2 makes unpackfrm return 1. Random noise that cannot be packed returns 1 and leaves blob
// null.
TEST(PackFrm, RoundTripAndVersionCheck) {
  for (size_t size : {size_t{10}, size_t{4000}}) {
    std::vector<uint8_t> data(size, 'z');
    uint8_t *blob = nullptr;
    size_t blob_length = 0;
    ASSERT_EQ(packfrm(data.data(), data.size(), &blob, &blob_length), 0) << size;
    EXPECT_EQ(blob[0], 1);
    uint8_t *back = nullptr;
    size_t back_length = 0;
    ASSERT_EQ(unpackfrm(&back, &back_length, blob), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + back_length), data);
    nv_no_flags_free(back);
    blob[0] = 2;
    EXPECT_EQ(unpackfrm(&back, &back_length, blob), 1);
    nv_no_flags_free(blob);
  }
  std::vector<uint8_t> noise = random_bytes(200, 7);
  uint8_t *blob = nullptr;
  size_t blob_length;
  EXPECT_EQ(packfrm(noise.data(), noise.size(), &blob, &blob_length), 1);
  EXPECT_EQ(blob, nullptr);
}

}  // namespace
