// Blowfish (Schneier, 1993) as a cipher of the framework: 64-bit blocks read as two
// big-endian halves, keys of 0 to 56 bytes cycled over the P-array as in the reference.
#pragma once

#include "engine/process/EncryptBase.h"

namespace davuzi {

class TEnc_Blowfish : public TBlockCipher<TEnc_Blowfish> {
 public:
  static constexpr const char* kClassName = "TEnc_Blowfish";
  // 4168-byte schedule: P[18] then S[4][256], 32-bit words.
  static constexpr TCipherSizes kSizes{8, 56, 4168};

  const TEncryptKnownAnswer* KnownAnswer() const override;
  // One block under an expanded key; `in` may be `out`.
  static void EncryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out);
  static void DecryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out);

 protected:
  // An empty key leaves the pi-digit P-array as it is before the expansion.
  void SetupKey(const uint8_t* key, int size) override;
};

extern template class TBlockCipher<TEnc_Blowfish>;

}  // namespace davuzi
