// GOST 28147-89 in simple-substitution (ECB) form as a cipher of the framework:
// 64-bit blocks and 256-bit keys of little-endian words, the GOST R 34.11-94 test S-boxes.
#pragma once

#include "engine/process/EncryptBase.h"

namespace davuzi {

class TEnc_Gost : public TBlockCipher<TEnc_Gost> {
 public:
  static constexpr const char* kClassName = "TEnc_Gost";
  // 32-byte schedule: the key itself, zero-padded, as eight words.
  static constexpr TCipherSizes kSizes{8, 32, 32};

  const TEncryptKnownAnswer* KnownAnswer() const override;
  // One block under an expanded key; `in` may be `out`.
  static void EncryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out);
  static void DecryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out);

 protected:
  void SetupKey(const uint8_t* key, int size) override;
};

extern template class TBlockCipher<TEnc_Gost>;

}  // namespace davuzi
