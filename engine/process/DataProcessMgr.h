// The compression and encryption managers: each holds the one algorithm object currently
// selected by name from its registry and forwards stream and buffer work to it.
// Not internally locked; the file I/O object serialises calls through its manager lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/process/DataProcessAlgo.h"

namespace davuzi {

class TDataProcessMgr {
 public:
  // `owner` may be null: a stand-alone manager reports no progress.
  explicit TDataProcessMgr(IDataProcessOwner* owner) : owner_(owner) {}
  virtual ~TDataProcessMgr() = default;
  TDataProcessMgr(const TDataProcessMgr&) = delete;
  TDataProcessMgr& operator=(const TDataProcessMgr&) = delete;

  // Index of the first registry entry named `name` (ASCII case ignored); raises
  // EDatabaseError "... algorithm module '%s' not found" when there is none.
  virtual int IndexOfAlgo(const std::string& name) const;
  // Selects the named algorithm. The same class keeps the object (and its key, mode and
  // level); on any failure the previous algorithm stays in place.
  virtual void SetAlgoName(const std::string& name) = 0;
  virtual void EncodeStream(TStream* source, TStream* dest, int64_t dataSize);
  virtual void DecodeStream(TStream* source, TStream* dest, int64_t dataSize);

  IDataProcessOwner* Owner() const { return owner_; }
  TDataProcessAlgo* Algo() const { return algo_.get(); }

 protected:
  // The selected algorithm, or EDatabaseError "General error" when there is none.
  TDataProcessAlgo& RequireAlgo() const;
  void InstallAlgo(std::unique_ptr<TDataProcessAlgo> algo, TProgressKind encodeKind,
                   TProgressKind decodeKind);

  // Held while an operation runs: a progress handler calling back into the same manager
  // would otherwise act on an algorithm in the middle of its work.
  class TBusyGuard {
   public:
    explicit TBusyGuard(const TDataProcessMgr& mgr);
    ~TBusyGuard() { mgr_.busy_ = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

   private:
    const TDataProcessMgr& mgr_;
  };

 private:
  IDataProcessOwner* owner_;
  std::unique_ptr<TDataProcessAlgo> algo_;
  mutable bool busy_ = false;
};

class TCompressMgr : public TDataProcessMgr {
 public:
  using TDataProcessMgr::TDataProcessMgr;
  int IndexOfAlgo(const std::string& name) const override;
  void SetAlgoName(const std::string& name) override;
  TCompressAlgo* CompressAlgo() const { return static_cast<TCompressAlgo*>(Algo()); }
};

class TEncryptMgr : public TDataProcessMgr {
 public:
  using TDataProcessMgr::TDataProcessMgr;
  int IndexOfAlgo(const std::string& name) const override;
  void SetAlgoName(const std::string& name) override;
  // Stream and buffer calls put the chain back to the initialisation vector before they
  // start and after they end, also when they fail, so every value starts from the IV.
  void EncodeStream(TStream* source, TStream* dest, int64_t dataSize) override;
  void DecodeStream(TStream* source, TStream* dest, int64_t dataSize) override;
  virtual void EncryptBuffer(const void* source, void* dest, int64_t length);
  virtual void DecryptBuffer(const void* source, void* dest, int64_t length);

  void SetMode(uint8_t mode);
  void InitKey(const std::string& password);
  void ResetChain();
  TEncryptAlgo* EncryptAlgo() const { return static_cast<TEncryptAlgo*>(Algo()); }

 private:
  TEncryptAlgo& RequireEncryptAlgo() const { return static_cast<TEncryptAlgo&>(RequireAlgo()); }
  template <class Op>
  void WithFreshChain(Op op);
};

}  // namespace davuzi
