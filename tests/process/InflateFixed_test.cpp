// The fixed-code decoder held against zlib's own inflate: the same output for every stream
// it takes, and the same refusals for damaged, truncated or overlong streams.
#include "engine/process/InflateFixed.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"

namespace davuzi {
namespace {

using testing::Bytes;

Bytes Words(size_t n, uint32_t seed) {
  static const char* words[] = {"catalog ", "link ", "PDF ", "document ", "folivo ", "tree ", "note ", "1999 "};
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    const char* w = words[rng() % 8];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

Bytes Deflate(const Bytes& plain, int level, int windowBits, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, plain.size()) + 16);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict as the "ZIP" framing asks it: one complete stream, all input used, output
// within `capacity`.
bool ZlibInflate(const Bytes& stream, size_t capacity, Bytes& plain) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  plain.assign(capacity, 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = plain.data();
  z.avail_out = static_cast<uInt>(capacity);
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  plain.resize(z.total_out);
  inflateEnd(&z);
  return ok;
}

// Checks one stream; returns the decoder's result.
TInflateResult Agree(const Bytes& stream, size_t capacity) {
  Bytes ours(capacity + 1);
  size_t length = 0;
  const TInflateResult result = InflateFixed(stream.data(), stream.size(), ours.data(), capacity, &length);
  Bytes reference;
  const bool accepted = ZlibInflate(stream, capacity, reference);
  if (result == TInflateResult::Done) {
    EXPECT_TRUE(accepted);
    ours.resize(length);
    EXPECT_EQ(ours, reference);
  } else if (result == TInflateResult::Bad) {
    EXPECT_FALSE(accepted);
  }
  return result;
}

struct Setting {
  int level, windowBits, strategy;
};

TEST(InflateFixed, DecodesWhatZlibWritesWithFixedCodesOrStoredBlocks) {
  const Setting settings[] = {{1, 15, Z_FIXED}, {6, 11, Z_FIXED}, {9, 9, Z_FIXED}, {0, 15, Z_DEFAULT_STRATEGY},
                              {6, 15, Z_FIXED}, {1, 12, Z_FIXED}};
  std::mt19937 rng(3);
  const Bytes inputs[] = {{},
                          {'a'},
                          Words(200, 1),
                          Words(1023, 2),
                          Words(1024, 3),
                          Words(1025, 4),
                          testing::RandomBytes(700, rng),
                          Bytes(3000, 'x'),
                          Words(65535, 5),
                          Words(65536, 6),
                          testing::RandomBytes(65536, rng)};
  for (const Setting& s : settings)
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(std::to_string(s.level) + "/" + std::to_string(s.windowBits) + " size " +
                   std::to_string(input.size()));
      const Bytes stream = Deflate(input, s.level, s.windowBits, s.strategy);
      EXPECT_EQ(Agree(stream, 65536), TInflateResult::Done);
      size_t length = 0;
      Bytes out(65536);
      ASSERT_EQ(InflateFixed(stream.data(), stream.size(), out.data(), out.size(), &length), TInflateResult::Done);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), input);
      // Exactly enough room decodes; one byte less is refused, as zlib does.
      if (!input.empty()) {
        EXPECT_EQ(Agree(stream, input.size()), TInflateResult::Done);
        EXPECT_EQ(Agree(stream, input.size() - 1), TInflateResult::Bad);
      }
    }
}

TEST(InflateFixed, LeavesDynamicCodesToZlib) {
  const Bytes stream = Deflate(Words(5000, 9), 6, 15, Z_DEFAULT_STRATEGY);
  ASSERT_EQ((stream[2] >> 1) & 3, 2);
  EXPECT_EQ(Agree(stream, 65536), TInflateResult::Unsupported);
}

// Streams built bit by bit: a fixed block after the zlib header, then the Adler-32 of
// what the symbols give.
class TStreamWriter {
 public:
  void Bits(uint32_t value, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {  // Huffman codes go most significant bit first
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Literal(uint8_t byte) {
    if (byte < 144) Code(0x30 + byte, 8); else Code(0x190 + byte - 144, 9);
    plain_.push_back(byte);
  }
  void Symbol(uint32_t symbol) {  // 256..287
    if (symbol < 280) Code(symbol - 256, 7); else Code(0xC0 + symbol - 280, 8);
  }
  Bytes Finish(const Bytes& plain) {
    Bytes stream = {0x78, 0x01};
    stream.insert(stream.end(), bytes_.begin(), bytes_.end());
    const uLong check = adler32(adler32(0, nullptr, 0), plain.data(), static_cast<uInt>(plain.size()));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(check >> shift));
    return stream;
  }
  const Bytes& Plain() const { return plain_; }

 private:
  void Bit(uint32_t bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << (used_ % 8)));
    ++used_;
  }
  Bytes bytes_, plain_;
  size_t used_ = 0;
};

TEST(InflateFixed, HandMadeStreamsGetZlibsVerdict) {
  struct Case {
    const char* name;
    int literals;  // "ab..." before the match
    uint32_t lengthSymbol, lengthExtra;
    int lengthExtraBits;
    size_t length;
    uint32_t distanceCode;  // 0..3 stand for distances 1..4
    TInflateResult expected;
  };
  const Case cases[] = {
      {"length 3 at distance 1", 1, 257, 0, 0, 3, 0, TInflateResult::Done},
      {"length 258 spelled 284 + 31", 1, 284, 31, 5, 258, 0, TInflateResult::Done},
      {"length 258 as symbol 285 at distance 2", 2, 285, 0, 0, 258, 1, TInflateResult::Done},
      {"distance 2 reaches one byte before the start", 1, 257, 0, 0, 3, 1, TInflateResult::Bad},
      {"length symbol 286", 1, 286, 0, 0, 3, 0, TInflateResult::Bad},
      {"length symbol 287", 1, 287, 0, 0, 3, 0, TInflateResult::Bad},
      {"distance code 30", 1, 257, 0, 0, 3, 30, TInflateResult::Bad},
      {"distance code 31", 1, 257, 0, 0, 3, 31, TInflateResult::Bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStreamWriter writer;
    writer.Bits(1, 1);  // last block
    writer.Bits(1, 2);  // fixed codes
    for (int i = 0; i < c.literals; ++i) writer.Literal(static_cast<uint8_t>('a' + i));
    writer.Symbol(c.lengthSymbol);
    writer.Bits(c.lengthExtra, c.lengthExtraBits);
    writer.Code(c.distanceCode, 5);
    writer.Symbol(256);
    Bytes plain = writer.Plain();
    if (c.expected == TInflateResult::Done)
      for (size_t i = 0; i < c.length; ++i) plain.push_back(plain[plain.size() - (c.distanceCode + 1)]);
    EXPECT_EQ(Agree(writer.Finish(plain), 4096), c.expected);
  }
  // A block type 3 and a preset dictionary are refused.
  EXPECT_EQ(Agree({0x78, 0x01, 0x07, 0x00, 0x00, 0x00, 0x01}, 4096), TInflateResult::Bad);
  // With the dictionary flag, the four bytes after the header are a dictionary's id, though
  // read as deflate data they would make a valid empty stream.
  EXPECT_EQ(Agree({0x78, 0xBB, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}, 4096), TInflateResult::Bad);
  EXPECT_EQ(Agree({0x78, 0x9C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}, 4096), TInflateResult::Done);
}

// Damaged streams: every flipped bit, cut and appended byte of small streams, and random
// byte changes of larger ones, get zlib's verdict (or are left to zlib).
TEST(InflateFixed, RefusesExactlyWhatZlibRefuses) {
  std::vector<Bytes> streams;
  for (const Setting& s : {Setting{1, 15, Z_FIXED}, Setting{0, 15, Z_DEFAULT_STRATEGY}})
    for (size_t size : {size_t{0}, size_t{3}, size_t{40}, size_t{300}})
      streams.push_back(Deflate(Words(size, static_cast<uint32_t>(size)), s.level, s.windowBits, s.strategy));
  int bad = 0;
  for (const Bytes& stream : streams) {
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
      Bytes damaged = stream;
      damaged[bit / 8] = static_cast<uint8_t>(damaged[bit / 8] ^ (1u << (bit % 8)));
      bad += Agree(damaged, 4096) == TInflateResult::Bad;
    }
    for (size_t cut = 0; cut < stream.size(); ++cut)
      EXPECT_EQ(Agree(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), 4096),
                TInflateResult::Bad);
    Bytes longer = stream;
    longer.push_back(0);
    EXPECT_EQ(Agree(longer, 4096), TInflateResult::Bad);
  }
  std::mt19937 rng(11);
  const Bytes large = Deflate(Words(20000, 12), 6, 15, Z_FIXED);
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = large;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
      damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
    bad += Agree(damaged, 65536) == TInflateResult::Bad;
  }
  // Not a vacuous agreement: most damage is caught by the decoder itself.
  EXPECT_GT(bad, 1000);
  // Random bytes after a valid zlib header.
  for (int round = 0; round < 3000; ++round) {
    Bytes noise = testing::RandomBytes(2 + rng() % 60, rng);
    noise[0] = 0x78;
    noise[1] = 0x01;
    Agree(noise, 4096);
  }
}

}  // namespace
}  // namespace davuzi
