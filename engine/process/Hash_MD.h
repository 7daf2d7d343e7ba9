// MD4 (RFC 1320) and the state record the three block hashes share: a byte count,
// a 64-byte block buffer and ten chaining words.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/process/ByteOrder.h"
#include "engine/process/HashBase.h"

namespace davuzi {

class THash_MD4 : public THash {
 public:
  static constexpr size_t kBlockSize = 64;

  THash_MD4();
  // Wipes the chaining words and the block buffer, which may hold password bytes.
  ~THash_MD4() override;

  const THashKnownAnswer& KnownAnswer() const override;
  void HashReset() override;
  void HashUpdate(const void* data, size_t length) override;
  void HashFinal() override;
  uint8_t* DigestBytes() override { return digest_; }
  int DigestSize() const override { return 16; }

  // Processes one 64-byte block into the chaining words.
  virtual void HashBlock(const uint8_t* block);

 protected:
  // Processes `count` consecutive blocks; the block hashes override this for speed.
  virtual void HashBlocks(const uint8_t* blocks, size_t count);
  // Pads with 0x80, zeros and the 64-bit message bit length (little- or big-endian).
  void PadFinal(bool bigEndianLength);
  void StoreDigestLittleEndian(int words);
  void StoreDigestBigEndian(int words);

  // 64 bits, so messages of 4 GiB and more still get their true length in the padding.
  uint64_t count_ = 0;
  uint8_t buffer_[kBlockSize] = {};
  uint32_t chain_[10] = {};
};

}  // namespace davuzi
