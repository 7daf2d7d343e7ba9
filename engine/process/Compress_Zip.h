// "ZIP": zlib compression of a stream in framed chunks of at most 64 KiB, a chunk that
// does not shrink being stored as it is. The compression manager's only algorithm.
#pragma once

#include <cstdint>

#include "engine/process/DataProcessAlgo.h"

namespace davuzi {

// Compressed stream: frames back to back, no overall header (integers little-endian).
//   0  L: int32 | 4  data[abs(L)]
// L > 0: the chunk as one zlib stream of L bytes; L < 0: the chunk itself, -L bytes.
constexpr int32_t kZipChunkSize = 65536;
constexpr int32_t kZipFrameHeaderSize = 4;
// A chunk of at most this many bytes is deflated with fixed Huffman codes (DeflateFixed):
// building (and later decoding) code tables would cost more than the bytes they save.
// Still one ordinary zlib stream; larger chunks are exactly compress2's.
constexpr int32_t kZipSmallChunk = 1024;

enum TCompressLevel : uint8_t { clMaximum = 0, clNormal = 1, clFast = 2, clFastest = 3 };

class TCompAlgo_Zip : public TCompressAlgo {
 public:
  explicit TCompAlgo_Zip(IDataProcessOwner* owner) : TCompressAlgo(owner) {}

  // Compresses dataSize bytes of source (from position 0) into dest; source may be dest.
  // Raises std::runtime_error "Cannot Compress." on a zlib failure.
  void EncodeStream(TStream* source, TStream* dest, int64_t dataSize) override;
  // Decodes the frames in the first dataSize bytes of source into dest; source may be dest.
  // Raises std::runtime_error "Cannot Uncompress." on any corrupt frame, before reading
  // past the input or writing past a chunk.
  void DecodeStream(TStream* source, TStream* dest, int64_t dataSize) override;

  void SetLevel(uint8_t level) override { level_ = level; }
  uint8_t GetLevel() const override { return level_; }

 private:
  uint8_t level_ = clNormal;
};

// zlib's level for a level byte: 0 -> 9, 1 -> default, 2 -> 5, 3 -> 1, other -> default.
int ZlibLevel(uint8_t level);

}  // namespace davuzi
