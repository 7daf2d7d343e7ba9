// The abstract algorithm classes beneath the compression and encryption managers,
// the class references the registries hold, and the owner interface through which
// progress reaches the owning database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/process/Stream.h"

namespace davuzi {

enum class TProgressKind { pkCompress, pkUncompress, pkEncrypt, pkDecrypt };

// Implemented by whatever owns a manager (the file I/O object), which passes progress on
// to its database's events. The managers know nothing else of their owner.
class IDataProcessOwner {
 public:
  virtual ~IDataProcessOwner() = default;
  virtual void DataProcessProgress(TProgressKind kind, int percent) = 0;
};

// Sender is the owner of the algorithm (may be null).
using TAlgoProgressEvent = std::function<void(IDataProcessOwner* sender, int percent)>;

// round(done * 100 / total) with halves to even; 0 when total is 0. 64-bit throughout,
// so sizes above 21 MB cannot overflow.
int ProgressPercent(int64_t done, int64_t total);

class TDataProcessAlgo {
 public:
  explicit TDataProcessAlgo(IDataProcessOwner* owner) : owner_(owner) {}
  virtual ~TDataProcessAlgo() = default;
  TDataProcessAlgo(const TDataProcessAlgo&) = delete;
  TDataProcessAlgo& operator=(const TDataProcessAlgo&) = delete;

  // Compress or encrypt DataSize bytes of source into dest.
  virtual void EncodeStream(TStream* source, TStream* dest, int64_t dataSize) = 0;
  // Decompress or decrypt.
  virtual void DecodeStream(TStream* source, TStream* dest, int64_t dataSize) = 0;

  IDataProcessOwner* Owner() const { return owner_; }
  TAlgoProgressEvent OnEncodeProgress;
  TAlgoProgressEvent OnDecodeProgress;

 protected:
  void DoEncodeProgress(int percent);
  void DoDecodeProgress(int percent);

 private:
  IDataProcessOwner* owner_;
};

class TCompressAlgo : public TDataProcessAlgo {
 public:
  using TDataProcessAlgo::TDataProcessAlgo;
  virtual void SetLevel(uint8_t) {}
  virtual uint8_t GetLevel() const { return 1; }
};

class TEncryptAlgo : public TDataProcessAlgo {
 public:
  using TDataProcessAlgo::TDataProcessAlgo;

  // Chunked buffer processing (4096 bytes at a time) with separate read and write
  // positions, so source and dest may be the same stream. A negative dataSize means
  // the whole source from position 0; otherwise processing starts at source's position.
  void EncodeStream(TStream* source, TStream* dest, int64_t dataSize) override;
  void DecodeStream(TStream* source, TStream* dest, int64_t dataSize) override;

  virtual void SetMode(uint8_t) {}
  virtual uint8_t GetMode() const { return 0; }
  virtual void InitKey(const std::string& password) = 0;
  virtual void ResetChain() {}
  virtual void EncryptBuffer(const void* source, void* dest, int64_t length) = 0;
  virtual void DecryptBuffer(const void* source, void* dest, int64_t length) = 0;

 private:
  void ProcessStream(TStream* source, TStream* dest, int64_t dataSize, bool encrypt);
};

// A class reference: what a registry entry holds and a manager creates objects from.
template <class Base>
struct TAlgoClass {
  const std::type_info* Type = nullptr;
  std::unique_ptr<Base> (*Create)(IDataProcessOwner* owner) = nullptr;

  bool IsClassOf(const Base& object) const { return Type && typeid(object) == *Type; }
  bool operator==(const TAlgoClass& other) const { return Type && other.Type && *Type == *other.Type; }
};

using TCompressAlgoClass = TAlgoClass<TCompressAlgo>;
using TEncryptAlgoClass = TAlgoClass<TEncryptAlgo>;

template <class Algo, class Base = std::conditional_t<std::is_base_of_v<TCompressAlgo, Algo>,
                                                      TCompressAlgo, TEncryptAlgo>>
TAlgoClass<Base> AlgoClassOf() {
  return TAlgoClass<Base>{&typeid(Algo), [](IDataProcessOwner* owner) -> std::unique_ptr<Base> {
                            return std::make_unique<Algo>(owner);
                          }};
}

}  // namespace davuzi
