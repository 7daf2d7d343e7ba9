// "ZIP" framing: frame layout, stored chunks, self-compression, progress and corrupt input.
#include "engine/process/Compress_Zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/support/TestBytes.h"

namespace davuzi {
namespace {

using testing::RandomBytes;

// Repeats words picked with a fixed seed, so the output is compressible and the same on every run.
// It is then cut to exactly n bytes.
std::vector<uint8_t> TextLike(size_t n) {
  static const char* words[] = {"catalog ", "link ", "PDF ", "document ", "folivo ", "tree ", "note "};
  std::vector<uint8_t> v;
  std::mt19937 rng(7);
  while (v.size() < n) {
    const char* w = words[rng() % 7];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

// Encodes the whole vector, passing the source size as the data size, at clNormal unless a level
// is given.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& plain, uint8_t level = clNormal) {
  TCompAlgo_Zip zip(nullptr);
  zip.SetLevel(level);
  TMemoryStream source(plain), dest;
  zip.EncodeStream(&source, &dest, source.Size());
  return dest.Bytes();
}

// A negative dataSize means the whole packed input is decoded.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t dataSize = -1) {
  TCompAlgo_Zip zip(nullptr);
  TMemoryStream source(packed), dest;
  zip.DecodeStream(&source, &dest, dataSize < 0 ? source.Size() : dataSize);
  return dest.Bytes();
}

// length is the signed 4-byte prefix; offset points just past it, at the frame's data.
struct Frame {
  int32_t length;
  size_t offset;  // of the data
};

// Walks the length-prefixed frames. A negative length means |L| stored raw bytes and a positive
// one a zlib stream of L bytes; a stored chunk of -65536 puts the next frame at 4 + 65536. The
// final EXPECT demands that the walk ends exactly at the end of the input.
std::vector<Frame> Frames(const std::vector<uint8_t>& packed) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at + 4 <= packed.size()) {
    int32_t length;
    std::memcpy(&length, packed.data() + at, 4);
    frames.push_back({length, at + 4});
    // The length is negated in 64 bits, so INT32_MIN does not overflow.
    at += 4 + static_cast<size_t>(length < 0 ? -static_cast<int64_t>(length) : length);
  }
  EXPECT_EQ(at, packed.size());
  return frames;
}

// Writes the length in host byte order, as Frames reads it with memcpy.
void PutLength(std::vector<uint8_t>& v, int32_t length) {
  uint8_t b[4];
  std::memcpy(b, &length, 4);
  v.insert(v.end(), b, b + 4);
}

TEST(CompAlgoZip, FramesFollowChunkRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<int32_t> storedLengths;  // expected negative L per frame; 0 = compressed frame
  };
  // 65537 bytes of text give one compressed full chunk and then a 1-byte stored chunk. Random
  // bytes do not shrink, so they are stored. 100000 zeros split into 65536 + 34464, and both parts
  // are compressed.
  std::vector<uint8_t> oneOver = TextLike(65537);
  const Case cases[] = {
      {"empty", {}, {}},
      {"one full chunk", TextLike(65536), {0}},
      {"one byte over", oneOver, {0, -1}},
      {"random chunk stored", RandomBytes(65536, 1), {-65536}},
      {"zeros in two chunks", std::vector<uint8_t>(100000, 0), {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto packed = Encode(c.input);
    auto frames = Frames(packed);
    ASSERT_EQ(frames.size(), c.storedLengths.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      if (c.storedLengths[i] < 0) {
        EXPECT_EQ(frames[i].length, c.storedLengths[i]);
      } else {
        EXPECT_GT(frames[i].length, 0);
        // A compressed frame is exactly one zlib stream of its chunk.
        std::vector<uint8_t> chunk(65536);
        uLongf chunkLength = chunk.size();
        ASSERT_EQ(uncompress(chunk.data(), &chunkLength, packed.data() + frames[i].offset,
                             static_cast<uLong>(frames[i].length)),
                  Z_OK);
        // Chunk i holds min(65536, size − 65536·i) bytes; for the zeros case, frame 1 holds 100000
        // − 65536 = 34464.
        size_t expected = std::min<size_t>(65536, c.input.size() - 65536 * i);
        EXPECT_EQ(chunkLength, expected);
      }
    }
    EXPECT_EQ(Decode(packed), c.input);
  }
}

// The first block's type in a zlib stream: 1 fixed codes, 2 dynamic codes.
int FirstBlockType(const uint8_t* stream) { return (stream[2] >> 1) & 3; }

TEST(CompAlgoZip, SmallChunksUseFixedCodesAndEveryFrameIsAPlainZlibStream) {
  // Sizes on both sides of the small-chunk and full-chunk boundaries. Size 0 yields no frames at
  // all.
  for (size_t size : {size_t{0}, size_t{1}, size_t{kZipSmallChunk - 1}, size_t{kZipSmallChunk},
                      size_t{kZipSmallChunk + 1}, size_t{kZipChunkSize - 1}, size_t{kZipChunkSize},
                      size_t{kZipChunkSize + 1}}) {
    SCOPED_TRACE(size);
    const auto input = TextLike(size);
    const auto packed = Encode(input);
    size_t chunkStart = 0;
    for (const Frame& frame : Frames(packed)) {
      const size_t chunkSize = std::min<size_t>(kZipChunkSize, size - chunkStart);
      const std::vector<uint8_t> chunk(input.begin() + static_cast<std::ptrdiff_t>(chunkStart),
                                       input.begin() + static_cast<std::ptrdiff_t>(chunkStart + chunkSize));
      chunkStart += chunkSize;
      // A stored frame is checked only for its length matching the chunk.
      if (frame.length < 0) {
        EXPECT_EQ(static_cast<size_t>(-frame.length), chunkSize);
        continue;
      }
      const uint8_t* stream = packed.data() + frame.offset;
      std::vector<uint8_t> plain(kZipChunkSize);
      uLongf plainLength = plain.size();
      ASSERT_EQ(uncompress(plain.data(), &plainLength, stream, static_cast<uLong>(frame.length)), Z_OK);
      plain.resize(plainLength);
      EXPECT_EQ(plain, chunk);
      // Chunks up to kZipSmallChunk must open with a fixed-code block. Larger chunks must equal,
      // byte for byte, what compress2 makes at the default level.
      if (chunkSize <= static_cast<size_t>(kZipSmallChunk)) {
        EXPECT_EQ(FirstBlockType(stream), 1);
      } else {
        // The 1024 spare bytes leave room for compress2 output that is larger than its input.
        std::vector<uint8_t> expected(kZipChunkSize + 1024);
        uLongf expectedLength = expected.size();
        ASSERT_EQ(compress2(expected.data(), &expectedLength, chunk.data(), chunk.size(), Z_DEFAULT_COMPRESSION), Z_OK);
        expected.resize(expectedLength);
        EXPECT_EQ(std::vector<uint8_t>(stream, stream + frame.length), expected);
      }
    }
    // The chunk sizes add up to the input size, so the frames cover the input with no gap.
    EXPECT_EQ(chunkStart, size);
    EXPECT_EQ(Decode(packed), input);
  }
}

// At 200000 bytes the first chunk ends at 65536/200000 = 32.768 %, reported as 33. The handler
// then runs a full round trip on fresh objects in the middle of the outer encode. If 33 is never
// reported, innerRoundTrip stays empty and the check fails.
TEST(CompAlgoZip, AProgressHandlerMayCompressOtherValuesMeanwhile) {
  auto outer = TextLike(200000);
  auto inner = TextLike(70000);
  // Both inputs start with the same words from seed 7. The changed byte makes the inner result
  // differ from a prefix of the outer data.
  inner[5] = 'X';
  TCompAlgo_Zip zip(nullptr);
  std::vector<uint8_t> innerRoundTrip;
  zip.OnEncodeProgress = [&](IDataProcessOwner*, int percent) {
    if (percent == 33) innerRoundTrip = Decode(Encode(inner));
  };
  TMemoryStream source(outer), packed;
  zip.EncodeStream(&source, &packed, source.Size());
  EXPECT_EQ(innerRoundTrip, inner);
  EXPECT_EQ(Decode(packed.Bytes()), outer);
}

TEST(CompAlgoZip, StoredChunkHoldsTheBytesThemselves) {
  auto input = RandomBytes(65536, 2);
  auto packed = Encode(input);
  // A stored frame is exactly the 4-byte length followed by the 65536 input bytes unchanged.
  ASSERT_EQ(packed.size(), 65536u + 4);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), packed.begin() + 4));
}

TEST(CompAlgoZip, EveryLevelRoundTrips) {
  auto input = TextLike(200000);
  // Includes 255, a value outside the named levels, which must still round-trip.
  for (int level : {0, 1, 2, 3, 7, 255}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Decode(Encode(input, static_cast<uint8_t>(level))), input);
  }
  // Frames carry exactly what zlib's one-call compress2 makes at the mapped level, also
  // when one thread alternates levels.
  auto small = TextLike(3000);
  // The levels alternate on one thread. Each one-frame result, after its 4-byte length, must match
  // compress2 at ZlibLevel of that level.
  for (int level : {0, 3, 1, 0, 2}) {
    SCOPED_TRACE(level);
    auto packed = Encode(small, static_cast<uint8_t>(level));
    std::vector<uint8_t> expected(65536);
    uLongf expectedLength = expected.size();
    ASSERT_EQ(compress2(expected.data(), &expectedLength, small.data(), small.size(),
                        ZlibLevel(static_cast<uint8_t>(level))),
              Z_OK);
    expected.resize(expectedLength);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 4, packed.end()), expected);
  }
  EXPECT_EQ(ZlibLevel(clMaximum), 9);
  EXPECT_EQ(ZlibLevel(clNormal), Z_DEFAULT_COMPRESSION);
  EXPECT_EQ(ZlibLevel(clFast), 5);
  EXPECT_EQ(ZlibLevel(clFastest), 1);
  // A value with no name, such as 9, maps to zlib's default level.
  EXPECT_EQ(ZlibLevel(9), Z_DEFAULT_COMPRESSION);
}

TEST(CompAlgoZip, StreamOntoItselfMatchesSeparateStreams) {
  // 150000 bytes of text followed by 70000 zeros give 220000 bytes, or four chunks. Encoding and
  // decoding in place, with one stream as both source and destination, must give the same bytes as
  // separate streams.
  auto input = TextLike(150000);
  input.insert(input.end(), 70000, 0);
  auto expected = Encode(input);
  TCompAlgo_Zip zip(nullptr);
  TMemoryStream same(input);
  zip.EncodeStream(&same, &same, same.Size());
  EXPECT_EQ(same.Bytes(), expected);
  zip.DecodeStream(&same, &same, same.Size());
  EXPECT_EQ(same.Bytes(), input);
}

TEST(CompAlgoZip, DecodingStopsAtDataSize) {
  auto input = TextLike(1000);
  auto packed = Encode(input);
  size_t dataSize = packed.size();
  // Five junk bytes past dataSize must be ignored.
  packed.insert(packed.end(), {0xde, 0xad, 0xbe, 0xef, 0x01});
  EXPECT_EQ(Decode(packed, static_cast<int64_t>(dataSize)), input);
}

TEST(CompAlgoZip, EncodingReadsOnlyDataSizeBytes) {
  auto input = TextLike(5000);
  TCompAlgo_Zip zip(nullptr);
  TMemoryStream source(input), dest;
  // Only the first 3000 of the 5000 bytes are read and encoded.
  zip.EncodeStream(&source, &dest, 3000);
  EXPECT_EQ(Decode(dest.Bytes()), std::vector<uint8_t>(input.begin(), input.begin() + 3000));
}

// Each case must raise runtime_error("Cannot Uncompress.") instead of reading past the input or
// inflating beyond a chunk.
TEST(CompAlgoZip, CorruptFramesAreRefusedBeforeReadingPastTheInput) {
  // A valid zlib stream of 70000 zeros, which inflates past the 65536-byte chunk limit.
  std::vector<uint8_t> zipOfBigChunk(200000);
  {
    std::vector<uint8_t> zeros(70000, 0);
    uLongf length = zipOfBigChunk.size();
    ASSERT_EQ(compress(zipOfBigChunk.data(), &length, zeros.data(), zeros.size()), Z_OK);
    zipOfBigChunk.resize(length);
  }
  auto good = Encode(TextLike(1000));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto frame = [](int32_t length, std::vector<uint8_t> data) {
    std::vector<uint8_t> v;
    PutLength(v, length);
    v.insert(v.end(), data.begin(), data.end());
    return v;
  };
  cases.push_back({"length above a chunk", frame(65537, std::vector<uint8_t>(65537, 1))});
  cases.push_back({"stored length above a chunk", frame(-65537, std::vector<uint8_t>(65537, 1))});
  // INT32_MIN has no positive counterpart in 32 bits.
  cases.push_back({"most negative length", frame(INT32_MIN, std::vector<uint8_t>(16, 1))});
  cases.push_back({"frame longer than the input", frame(-100, std::vector<uint8_t>(50, 1))});
  cases.push_back({"compressed frame longer than the input", frame(100, std::vector<uint8_t>(50, 1))});
  // Only two bytes, fewer than the 4-byte length prefix.
  cases.push_back({"truncated length", {0x10, 0x00}});
  cases.push_back({"zero length", frame(0, {})});
  cases.push_back({"inflates past a chunk", frame(static_cast<int32_t>(zipOfBigChunk.size()), zipOfBigChunk)});
  cases.push_back({"not zlib data", frame(8, {1, 2, 3, 4, 5, 6, 7, 8})});
  // Dropping the last byte leaves the frame's stated length longer than the bytes that remain.
  auto truncatedStream = good;
  truncatedStream.resize(truncatedStream.size() - 1);
  cases.push_back({"zlib stream cut short", truncatedStream});
  // The frame claims 3 more bytes than its zlib stream, and three zeros fill that space, so the
  // stream ends before the frame does.
  auto trailing = frame(static_cast<int32_t>(good.size() - 4 + 3), {});
  trailing.insert(trailing.end(), good.begin() + 4, good.end());
  trailing.insert(trailing.end(), {0, 0, 0});
  cases.push_back({"bytes after the zlib stream inside the frame", trailing});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Decode(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Cannot Uncompress.");
    }
  }
}

TEST(CompAlgoZip, ReportsProgressAndEndsWithZero) {
  TCompAlgo_Zip zip(nullptr);
  std::vector<int> encodeReports, decodeReports;
  zip.OnEncodeProgress = [&](IDataProcessOwner*, int p) { encodeReports.push_back(p); };
  zip.OnDecodeProgress = [&](IDataProcessOwner*, int p) { decodeReports.push_back(p); };
  // 100000 zeros form two chunks. Encoding reports 0 at the start, then 66 after the first chunk,
  // then 100, then 0 at the end.
  TMemoryStream source(std::vector<uint8_t>(100000, 0)), packed, restored;
  zip.EncodeStream(&source, &packed, source.Size());
  // 65536 of 100000 is 65.536 %.
  EXPECT_EQ(encodeReports, (std::vector<int>{0, 66, 100, 0}));
  zip.DecodeStream(&packed, &restored, packed.Size());
  // Decoding also makes four reports; only the first, third and last are pinned.
  ASSERT_EQ(decodeReports.size(), 4u);
  EXPECT_EQ(decodeReports.front(), 0);
  EXPECT_EQ(decodeReports[2], 100);
  EXPECT_EQ(decodeReports.back(), 0);

  decodeReports.clear();
  // Four zero bytes form a zero-length frame, which is refused. Progress still reports its
  // starting 0 and its closing 0.
  TMemoryStream bad(std::vector<uint8_t>{0, 0, 0, 0});
  EXPECT_THROW(zip.DecodeStream(&bad, &restored, bad.Size()), std::runtime_error);
  EXPECT_EQ(decodeReports, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace davuzi
