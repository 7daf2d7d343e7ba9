/*
 * Each algorithm forwards every call to one cipher object made from the class its CipherClass
 * override returns; the three subclasses differ only in that class.
 */
#include "engine/process/EncAlgo.h"

#include "engine/process/Enc_Blowfish.h"
#include "engine/process/Enc_Gost.h"
#include "engine/process/Enc_Twofish.h"

namespace davuzi {

TEncrypt& TEncAlgo_Base::Cipher() const {
  // Later calls reuse this object, so mode, key and chain persist from call to call.
  if (!cipher_) cipher_ = CipherClass().Create();
  return *cipher_;
}

void TEncAlgo_Base::EncryptBuffer(const void* source, void* dest, int64_t length) {
  Cipher().EncryptBuffer(source, dest, length);
}

void TEncAlgo_Base::DecryptBuffer(const void* source, void* dest, int64_t length) {
  Cipher().DecryptBuffer(source, dest, length);
}

TEncryptClass TEncAlgo_Blowfish::CipherClass() const { return EncryptClassOf<TEnc_Blowfish>(); }

TEncryptClass TEncAlgo_Twofish::CipherClass() const { return EncryptClassOf<TEnc_Twofish>(); }

TEncryptClass TEncAlgo_Gost::CipherClass() const { return EncryptClassOf<TEnc_Gost>(); }

}  // namespace davuzi
