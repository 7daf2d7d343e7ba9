// Adler-32 against zlib's: every length around the block and run sizes, every alignment,
// bytes at their largest (where a sum would first overflow) and checksums continued from
// any value.
#include "engine/process/Adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace davuzi {
namespace {

uint32_t Zlib(uint32_t adler, const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(adler32(adler, data, static_cast<uInt>(length)));
}

TEST(Adler32Test, MatchesZlibForEveryLengthAlignmentAndStart) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise(70000), full(70000, 0xFF);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (size_t length : {5536u, 5551u, 5552u, 5553u, 5568u, 11104u, 11105u, 65535u, 65536u, 69000u})
    lengths.push_back(length);
  for (const std::vector<uint8_t>* bytes : {&noise, &full})
    for (size_t length : lengths)
      for (size_t offset : {0u, 1u, 7u, 15u}) {
        const uint8_t* data = bytes->data() + offset;
        // From the start, and continued from a checksum with both halves near their limit.
        for (uint32_t start : {kAdler32Start, (12345u << 16) | 54321u, (65520u << 16) | 65520u}) {
          const uint32_t expected = Zlib(start, data, length);
          ASSERT_EQ(Adler32(start, data, length), expected) << length << " at " << offset;
          ASSERT_EQ(Adler32Portable(start, data, length), expected) << length << " at " << offset;
        }
      }
  EXPECT_EQ(Adler32(kAdler32Start, nullptr, 0), Zlib(adler32(0, nullptr, 0), nullptr, 0));
}

}  // namespace
}  // namespace davuzi
