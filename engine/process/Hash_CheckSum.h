// The two 32-bit checksums: the rotate-XOR sum and CRC-32, whose 4-byte digest is
// the state word in little-endian order. CRC-32 checks blob values after writing.
#pragma once

#include <cstdint>

#include "engine/process/HashBase.h"

namespace davuzi {

class THash_XOR32 : public THash {
 public:
  THash_XOR32();

  const THashKnownAnswer& KnownAnswer() const override;
  void HashReset() override;
  // Pieces of any length give the digest of the whole input.
  void HashUpdate(const void* data, size_t length) override;
  void HashFinal() override;
  uint8_t* DigestBytes() override { return digest_; }
  int DigestSize() const override { return 4; }

  uint32_t State() const { return state_; }

 protected:
  void StoreDigest();

  uint32_t state_ = 0;

 private:
  // Whether words start at byte 0 or byte 1 depends on the total length, which is
  // known only at HashFinal; both sums run side by side.
  uint64_t count_ = 0;
  uint32_t evenState_ = 0;
  uint32_t oddState_ = 0;
  uint8_t evenPending_ = 0;
  uint8_t oddPending_ = 0;
  uint8_t firstByte_ = 0;
};

// Reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, final value inverted.
class THash_CRC32 : public THash_XOR32 {
 public:
  THash_CRC32();

  const THashKnownAnswer& KnownAnswer() const override;
  void HashReset() override;
  void HashUpdate(const void* data, size_t length) override;
  void HashFinal() override;
};

}  // namespace davuzi
