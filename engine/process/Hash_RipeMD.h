// RIPEMD-160 on the block hashes' shared state record.
#pragma once

#include "engine/process/Hash_MD.h"

namespace davuzi {

class THash_RipeMD160 : public THash_MD4 {
 public:
  THash_RipeMD160();

  const THashKnownAnswer& KnownAnswer() const override;
  void HashReset() override;
  void HashFinal() override;
  int DigestSize() const override { return 20; }
  void HashBlock(const uint8_t* block) override;

 protected:
  void HashBlocks(const uint8_t* blocks, size_t count) override;
};

}  // namespace davuzi
