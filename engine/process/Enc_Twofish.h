// Twofish (Schneier et al., 1998) as a cipher of the framework: 128-bit blocks of
// little-endian words; a key is zero-padded to 16, 24 or 32 bytes, choosing the schedule.
#pragma once

#include "engine/process/EncryptBase.h"

namespace davuzi {

class TEnc_Twofish : public TBlockCipher<TEnc_Twofish> {
 public:
  static constexpr const char* kClassName = "TEnc_Twofish";
  // 4256-byte schedule: 40 round subkeys, then the four key-dependent S-boxes with the
  // MDS matrix folded in (256 words each), so g() is four lookups.
  static constexpr TCipherSizes kSizes{16, 32, 4256};

  const TEncryptKnownAnswer* KnownAnswer() const override;
  // One block under an expanded key; `in` may be `out`.
  static void EncryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out);
  static void DecryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out);

 protected:
  void SetupKey(const uint8_t* key, int size) override;
};

extern template class TBlockCipher<TEnc_Twofish>;

}  // namespace davuzi
