// The block-cipher framework beneath the encryption algorithms: key set-up from a
// password through SHA, an initialisation vector fixed per key, and five chaining modes
// that never change the length of the data (a final partial block is handled per mode).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/process/ByteOrder.h"
#include "engine/process/HashBase.h"

namespace davuzi {

// Failures of the cipher framework; Code() tells them apart.
class EEncryptException : public std::runtime_error {
 public:
  EEncryptException(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// Codes of EEncryptException.
constexpr int kEncErrNotInitialized = 3;   // "%s is not initialized call Init() or InitKey() before."
constexpr int kEncErrInvalidMode = 4;      // a Mode byte outside 0..4 (e.g. from a damaged header)
constexpr int kEncErrInvalidArgument = 5;  // a negative length, or no memory for a non-empty one

// The chaining mode byte.
enum TCipherMode : uint8_t { emFeedbackXor = 0, emCBC = 1, emCFB8 = 2, emOFB8 = 3, emECB = 4 };

// A key, a plaintext block and the block the cipher must make of it (self-test data;
// the engine never uses it).
struct TEncryptKnownAnswer {
  const uint8_t* key;
  int keySize;
  const uint8_t* plain;
  const uint8_t* cipher;
};

struct TCipherSizes {
  int BlockSize = 0;
  int MaxKeySize = 0;
  int KeyScheduleSize = 0;  // bytes; a multiple of 4
};

class TEncrypt;
// A cipher class reference: its name and how to make an object of it.
struct TEncryptClass {
  const char* Name = nullptr;
  std::unique_ptr<TEncrypt> (*Create)() = nullptr;
};

template <class Cipher>
TEncryptClass EncryptClassOf() {
  return TEncryptClass{Cipher::kClassName,
                       []() -> std::unique_ptr<TEncrypt> { return std::make_unique<Cipher>(); }};
}

using THashClass = std::unique_ptr<THash> (*)();

class TEncrypt {
 public:
  static constexpr const char* kClassName = "TEncrypt";
  static constexpr uint32_t kStateInitialized = 1u << 0;

  // Wipes every buffer (IV and feedback to 0xFF, schedule and scratch to 0) before freeing it.
  virtual ~TEncrypt();
  TEncrypt(const TEncrypt&) = delete;
  TEncrypt& operator=(const TEncrypt&) = delete;

  virtual const char* ClassName() const { return kClassName; }
  virtual void SetStateBit(uint32_t bit, bool on);
  virtual TCipherSizes GetSizes() const { return {}; }
  // Null for the abstract base.
  virtual const TEncryptKnownAnswer* KnownAnswer() const { return nullptr; }
  // Encrypt or decrypt BlockSize bytes in place; the base does nothing.
  virtual void EncryptBlock(void*) {}
  virtual void DecryptBlock(void*) {}

  // Installs a key of `size` bytes (negative counts as 0, more than MaxKeySize is cut).
  // `iVector` (BlockSize bytes) becomes the IV; without one the IV is E(FF..FF).
  virtual void Init(const void* key, int size, const void* iVector);
  // Feedback = Vector: the chain starts again from the IV; the key stays.
  virtual void ResetChain();
  // Uninitialised again: Vector and Feedback 0xFF, Scratch and KeySchedule 0.
  virtual void Wipe();

  // Key = SHA digest of the password bytes, min(MaxKeySize, 20) bytes of it; the digest
  // left in the hash object is then encrypted in place so it does not linger.
  void InitKey(const std::string& password, const void* iVector = nullptr);

  // `length` bytes in the current Mode, continuing the chain from Feedback; source may be
  // dest. REQUIRES: Initialized, else EEncryptException code 3. Scratch is zero afterwards.
  void EncryptBuffer(const void* source, void* dest, int64_t length);
  void DecryptBuffer(const void* source, void* dest, int64_t length);

  uint8_t Mode() const { return mode_; }
  // Raises EEncryptException (kEncErrInvalidMode) for a value outside 0..4; key and IV stay.
  void SetMode(uint8_t mode);

  bool Initialized() const { return (state_ & kStateInitialized) != 0; }
  int BlockSize() const { return sizes_.BlockSize; }
  int MaxKeySize() const { return sizes_.MaxKeySize; }
  int KeyScheduleSize() const { return sizes_.KeyScheduleSize; }
  const uint8_t* Vector() const { return vector_.data(); }
  const uint8_t* Feedback() const { return feedback_.data(); }
  const uint8_t* Scratch() const { return scratch_.data(); }
  const uint8_t* KeySchedule() const { return reinterpret_cast<const uint8_t*>(schedule_.data()); }
  // Created on the first InitKey; null before.
  THash* Hash() const { return hash_.get(); }
  THashClass HashClass() const { return hashClass_; }

 protected:
  // A cipher class passes the sizes its GetSizes returns: the base allocates from them
  // before the derived object exists. REQUIRES: BlockSize > 0.
  explicit TEncrypt(const TCipherSizes& sizes);

  // The cipher's own key schedule over `size` (0..MaxKeySize) key bytes into KeySchedule.
  virtual void SetupKey(const uint8_t*, int) {}
  // ECB over whole blocks (source may be dest). Ciphers override this to keep the block
  // function inlined in the loop.
  virtual void EncryptBlocks(const uint8_t* source, uint8_t* dest, size_t blocks);
  virtual void DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t blocks);

  // The expanded key as 32-bit words, KeyScheduleSize / 4 of them.
  uint32_t* ScheduleWords() { return schedule_.data(); }
  const uint32_t* ScheduleWords() const { return schedule_.data(); }

 private:
  void ProcessBuffer(const void* source, void* dest, int64_t length, bool encrypt);
  void EncryptChained(const uint8_t* source, uint8_t* dest, size_t length);
  void DecryptChained(const uint8_t* source, uint8_t* dest, size_t length);
  // The final n (< BlockSize) bytes of modes 0 and 1: XOR with T = E(F), the same both ways.
  void ProcessPartialBlock(const uint8_t* source, uint8_t* dest, size_t n);
  // Modes 2 and 3, one byte at a time; the same keystream both ways.
  void ProcessBytewise(const uint8_t* source, uint8_t* dest, size_t length, bool encrypt);

  TCipherSizes sizes_;
  uint8_t mode_ = emFeedbackXor;
  uint32_t state_ = 0;
  THashClass hashClass_;
  std::unique_ptr<THash> hash_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> vector_;
  std::vector<uint8_t> feedback_;
  std::vector<uint32_t> schedule_;  // words, so ciphers read their tables without casts
};

// The common frame of the concrete ciphers: Cipher supplies kClassName, kSizes, SetupKey
// and the static block functions EncryptOne/DecryptOne(schedule, in, out), which the
// block loops here call directly so they inline. Each cipher's unit instantiates its frame
// explicitly, where its block functions are visible.
template <class Cipher>
class TBlockCipher : public TEncrypt {
 public:
  const char* ClassName() const override { return Cipher::kClassName; }
  TCipherSizes GetSizes() const override { return Cipher::kSizes; }
  void EncryptBlock(void* block) override {
    auto* bytes = static_cast<uint8_t*>(block);
    Cipher::EncryptOne(ScheduleWords(), bytes, bytes);
  }
  void DecryptBlock(void* block) override {
    auto* bytes = static_cast<uint8_t*>(block);
    Cipher::DecryptOne(ScheduleWords(), bytes, bytes);
  }

 protected:
  TBlockCipher() : TEncrypt(Cipher::kSizes) {}

  void EncryptBlocks(const uint8_t* source, uint8_t* dest, size_t blocks) override {
    const uint32_t* schedule = ScheduleWords();
    for (size_t i = 0; i < blocks; ++i, source += Cipher::kSizes.BlockSize, dest += Cipher::kSizes.BlockSize)
      Cipher::EncryptOne(schedule, source, dest);
  }
  void DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t blocks) override {
    const uint32_t* schedule = ScheduleWords();
    for (size_t i = 0; i < blocks; ++i, source += Cipher::kSizes.BlockSize, dest += Cipher::kSizes.BlockSize)
      Cipher::DecryptOne(schedule, source, dest);
  }
};

}  // namespace davuzi
