// The checksums: CRC-32 against zlib and its check value, the rotate-XOR sum by its
// even/odd rules, and both fed in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "engine/process/Hash_CheckSum.h"
#include "tests/support/TestBytes.h"

namespace davuzi {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// Copies each character of the text as one byte, with no terminator added.
Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Feeds the data in seeded random pieces of 0 to 8 bytes, so piece boundaries fall on both even
// and odd offsets and zero-length updates also occur. A fixed seed makes any failing split
// reproducible.
uint32_t StateInPieces(THash_XOR32& hash, const Bytes& data, uint32_t seed) {
  std::mt19937 random(seed);
  hash.HashReset();
  size_t pos = 0;
  while (pos < data.size()) {
    // A zero-length piece leaves pos unchanged and the loop simply draws again. The min keeps the
    // last piece from running past the end.
    const size_t piece = std::min<size_t>(random() % 9, data.size() - pos);
    hash.HashUpdate(data.data() + pos, piece);
    pos += piece;
  }
  hash.HashFinal();
  return hash.State();
}

uint32_t StateInOnePiece(THash_XOR32& hash, const Bytes& data) {
  hash.HashReset();
  hash.HashUpdate(data.data(), data.size());
  hash.HashFinal();
  return hash.State();
}

// The rotate-XOR rule over the whole input at once.
uint32_t ReferenceXor32(const Bytes& data) {
  const size_t n = data.size();
  // Each word is a little-endian pair: data[at] is the low byte and data[at+1] the high byte. A
  // missing byte past the end counts as 0.
  auto word = [&](size_t at) { return uint32_t{data[at]} | uint32_t{at + 1 < n ? data[at + 1] : 0u} << 8; };
  uint32_t state = 0;
  size_t start = 0;
  // With an odd length, the first pair is XORed in unrotated and pairing then restarts at byte 1,
  // so byte 1 is used twice. For {1,2,3,4,5}: 0x0201, then rotl(0x0201,5)^0x0302 = 0x4322, then
  // rotl(0x4322,5)^0x0504 = 0x86144.
  if (n % 2 == 1) {
    state ^= word(0);
    start = 1;
  }
  // The condition at + 1 < n consumes every remaining pair for both parities. For "abc" this runs
  // once: rotl(0x6261,5) = 0xC4C20, then ^0x6362 gives 0xC2F42.
  for (size_t at = start; at + 1 < n; at += 2) state = std::rotl(state, 5) ^ word(at);
  return state;
}

// Small lengths of both parities, lengths around 64, and lengths beyond 65536, including odd ones.
const size_t kLengths[] = {0, 1, 2, 3, 4, 5, 63, 64, 65, 1001, 65536, 65537, 200 * 1024 + 3};

TEST(CRC32Test, CheckValueAndEmptyBuffer) {
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(ChecksumOfBuffer("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ChecksumOfBuffer(nullptr, 0), 0u);
  THash_CRC32 crc;
  crc.HashUpdate("123456789", 9);
  crc.HashFinal();
  // The digest is the CRC in little-endian order.
  EXPECT_EQ(crc.DigestText(16), "2639F4CB");
  EXPECT_EQ(crc.DigestSize(), 4);
}

TEST(CRC32Test, MatchesZlibInOnePieceAndInPieces) {
  THash_CRC32 crc;
  for (size_t length : kLengths) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    const Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 5);
    // zlib's crc32_z with a starting value of 0 is the reference. Each length gets its own data
    // through its own seed.
    const uint32_t expected = static_cast<uint32_t>(crc32_z(0, data.data(), data.size()));
    EXPECT_EQ(ChecksumOfBuffer(data.data(), data.size()), expected);
    EXPECT_EQ(StateInOnePiece(crc, data), expected);
    EXPECT_EQ(StateInPieces(crc, data, static_cast<uint32_t>(length)), expected);
  }
}

struct Xor32Case {
  Bytes input;
  uint32_t expected;
};

TEST(XOR32Test, EvenAndOddLengthRules) {
  const Xor32Case cases[] = {
      {{}, 0},
      {{0x41}, 0x41},                             // the missing second byte counts as 0
      {{0x01, 0x02}, 0x0201},
      {{0x01, 0x02, 0x03, 0x04}, 0x4423},         // rotl(0x0201, 5) ^ 0x0403
      {BytesOf("abc"), 0x000C2F42},               // 0x6261, then rotl(., 5) ^ 0x6362
      {{0x01, 0x02, 0x03, 0x04, 0x05}, 0x86144},  // 0x0201, then words 0x0302 and 0x0504
      {{0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80}, 0x42108008},  // rotation wraps
  };
  THash_XOR32 hash;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.input.size() << " bytes");
    EXPECT_EQ(StateInOnePiece(hash, c.input), c.expected);
    EXPECT_EQ(ReferenceXor32(c.input), c.expected);
    uint8_t digest[4];
    // The expected digest is the state written low byte first.
    for (int i = 0; i < 4; ++i) digest[i] = static_cast<uint8_t>(c.expected >> (8 * i));
    EXPECT_EQ(Bytes(hash.DigestBytes(), hash.DigestBytes() + 4), Bytes(digest, digest + 4));
  }
}

TEST(XOR32Test, PiecesOfOddLengthGiveTheDigestOfOnePiece) {
  THash_XOR32 hash;
  for (size_t length : kLengths) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    const Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 11);
    const uint32_t expected = ReferenceXor32(data);
    EXPECT_EQ(StateInOnePiece(hash, data), expected);
    // Three seeds give three different random splits of the same data, and each must reach the
    // one-piece state.
    for (uint32_t seed = 0; seed < 3; ++seed) EXPECT_EQ(StateInPieces(hash, data, seed), expected);
  }
}

}  // namespace
}  // namespace davuzi
