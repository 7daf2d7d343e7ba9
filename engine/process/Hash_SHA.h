// SHA as first published (SHA-0): the password digest and the cipher key material.
// Its schedule is W[t] = W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], without SHA-1's rotation.
#pragma once

#include "engine/process/Hash_RipeMD.h"

namespace davuzi {

class THash_SHA : public THash_RipeMD160 {
 public:
  THash_SHA();

  const THashKnownAnswer& KnownAnswer() const override;
  void HashReset() override;
  void HashFinal() override;
  int DigestSize() const override { return 20; }
  void HashBlock(const uint8_t* block) override;

 protected:
  void HashBlocks(const uint8_t* blocks, size_t count) override;
};

// Whether blocks go through the processor's SHA instructions (where it has them). Tests
// switch them off to check the portable code; the digest is the same either way.
bool ShaUsesProcessorInstructions();
void SetShaUsesProcessorInstructions(bool on);

}  // namespace davuzi
