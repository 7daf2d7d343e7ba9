// The encryption algorithms the registry offers by name ("Blowfish", "Twofish", "Gost"):
// each wraps one cipher object of the framework and forwards the manager's calls to it.
#pragma once

#include <memory>
#include <string>

#include "engine/process/DataProcessAlgo.h"
#include "engine/process/EncryptBase.h"

namespace davuzi {

class TEncAlgo_Base : public TEncryptAlgo {
 public:
  using TEncryptAlgo::TEncryptAlgo;

  // The class of the cipher object this algorithm owns.
  virtual TEncryptClass CipherClass() const = 0;

  void SetMode(uint8_t mode) override { Cipher().SetMode(mode); }
  uint8_t GetMode() const override { return Cipher().Mode(); }
  void InitKey(const std::string& password) override { Cipher().InitKey(password); }
  void ResetChain() override { Cipher().ResetChain(); }
  // REQUIRES: a key installed by InitKey, else EEncryptException code 3.
  void EncryptBuffer(const void* source, void* dest, int64_t length) override;
  void DecryptBuffer(const void* source, void* dest, int64_t length) override;

  // The owned cipher, made from CipherClass() on first use (a constructor cannot ask a
  // virtual function of the class being built).
  TEncrypt& Cipher() const;

 private:
  mutable std::unique_ptr<TEncrypt> cipher_;
};

class TEncAlgo_Blowfish : public TEncAlgo_Base {
 public:
  using TEncAlgo_Base::TEncAlgo_Base;
  TEncryptClass CipherClass() const override;
};

class TEncAlgo_Twofish : public TEncAlgo_Base {
 public:
  using TEncAlgo_Base::TEncAlgo_Base;
  TEncryptClass CipherClass() const override;
};

class TEncAlgo_Gost : public TEncAlgo_Base {
 public:
  using TEncAlgo_Base::TEncAlgo_Base;
  TEncryptClass CipherClass() const override;
};

}  // namespace davuzi
