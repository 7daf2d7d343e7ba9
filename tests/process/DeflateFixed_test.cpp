// The small-chunk encoder: whatever it writes is one zlib stream with a single fixed-code
// block that zlib's own uncompress turns back into the input, for inputs made to use every
// length and distance symbol, and it never writes past a full buffer.
#include "engine/process/DeflateFixed.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"

namespace davuzi {
namespace {

using testing::Bytes;

Bytes Uncompress(const Bytes& stream, size_t capacity) {
  Bytes plain(capacity + 1);
  uLongf length = plain.size();
  EXPECT_EQ(uncompress(plain.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  plain.resize(length);
  return plain;
}

Bytes Deflate(const Bytes& input, int chain) {
  Bytes out(input.size() * 2 + 64);
  const size_t written = DeflateFixed(input.data(), input.size(), out.data(), out.size(), chain);
  EXPECT_GT(written, 0u);
  out.resize(written);
  return out;
}

TEST(DeflateFixed, ZlibReadsBackEveryInput) {
  std::mt19937 rng(5);
  std::vector<Bytes> inputs = {{}, {'a'}, {'a', 'a', 'a'}, Bytes(kDeflateFixedMaxInput, 'z'),
                               testing::RandomBytes(kDeflateFixedMaxInput, rng)};
  // Runs of every length up to past 258 at every distance class: "x" * n after varied text.
  for (size_t run : {3, 4, 10, 11, 18, 19, 34, 35, 66, 67, 130, 131, 226, 227, 257, 258, 259, 600}) {
    Bytes input = testing::RandomBytes(rng() % 3000 + 5, rng);
    const size_t from = rng() % input.size();
    for (size_t i = 0; i < run && input.size() < kDeflateFixedMaxInput; ++i) input.push_back(input[from + i % (input.size() - from)]);
    inputs.push_back(input);
  }
  // Small alphabets give many matches of all lengths and distances.
  for (int alphabet : {2, 4, 16, 64}) {
    Bytes input(rng() % kDeflateFixedMaxInput + 1);
    for (auto& b : input) b = static_cast<uint8_t>('a' + rng() % static_cast<uint32_t>(alphabet));
    inputs.push_back(input);
  }
  for (const Bytes& input : inputs)
    for (int chain : {1, 4, 16, 64}) {
      SCOPED_TRACE(std::to_string(input.size()) + " bytes, chain " + std::to_string(chain));
      const Bytes stream = Deflate(input, chain);
      ASSERT_GE(stream.size(), 7u);
      EXPECT_EQ((stream[2] >> 1) & 3, 1) << "fixed codes";
      EXPECT_EQ(stream[2] & 1, 1) << "one block";
      EXPECT_EQ(Uncompress(stream, kDeflateFixedMaxInput), input);
    }
}

TEST(DeflateFixed, RepetitiveInputShrinksAndMoreTriesNeverHurtMuch) {
  std::string text;
  while (text.size() < 1000) text += "catalog link PDF document folivo tree note ";
  const Bytes input(text.begin(), text.begin() + 1000);
  const size_t fast = Deflate(input, 1).size(), thorough = Deflate(input, 64).size();
  EXPECT_LT(fast, input.size() / 4);
  EXPECT_LE(thorough, fast);
}

TEST(DeflateFixed, AFullBufferIsRefusedWithoutWritingPastIt) {
  std::mt19937 rng(9);
  const Bytes input = testing::RandomBytes(500, rng);
  const Bytes whole = Deflate(input, 16);
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}, whole.size() / 2, whole.size() - 1}) {
    Bytes out(capacity + 16, 0xEE);
    EXPECT_EQ(DeflateFixed(input.data(), input.size(), out.data(), capacity, 16), 0u);
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "wrote at " << i;
  }
  Bytes exact(whole.size());
  EXPECT_EQ(DeflateFixed(input.data(), input.size(), exact.data(), exact.size(), 16), whole.size());
  EXPECT_EQ(exact, whole);
  EXPECT_EQ(DeflateFixed(input.data(), kDeflateFixedMaxInput + 1, exact.data(), exact.size(), 16), 0u);
}

}  // namespace
}  // namespace davuzi
