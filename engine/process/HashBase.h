// The hash family's common interface and its text forms: the abstract THash, the
// digest text encoding kept in database headers, and the one-call helpers the
// engine uses for password digests and blob write checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace davuzi {

// A message and the digest a class must give for it (self-test data; the engine never uses it).
struct THashKnownAnswer {
  std::string_view message;
  const uint8_t* digest;
  int digestSize;
};

class THash {
 public:
  // Largest digest of the family (RIPEMD-160 and SHA).
  static constexpr int kMaxDigestSize = 20;

  THash() = default;
  // Overwrites the digest bytes with zeros, so no digest of a password outlives its object.
  virtual ~THash();
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;

  virtual const THashKnownAnswer& KnownAnswer() const = 0;
  // Starts a new digest: initial values, count 0, block buffer cleared.
  virtual void HashReset() = 0;
  virtual void HashUpdate(const void* data, size_t length) = 0;
  // Pads and finishes; the digest is then in DigestBytes(). Call HashReset before reuse.
  virtual void HashFinal() = 0;
  // Mutable: the cipher key set-up encrypts the digest in place.
  virtual uint8_t* DigestBytes() = 0;
  virtual int DigestSize() const = 0;

  // 16: upper-case hex; 64 and 0: the digest text encoding; any other value: the raw bytes.
  std::string DigestText(int format);

 protected:
  // Every class of the family keeps its digest here, so the base destructor can wipe it.
  uint8_t digest_[kMaxDigestSize] = {};
};

// Base64 alphabet, but each 3-byte group stops at its last non-zero digit; "==" or "="
// follows for an input length of remainder 1 or 2. Stored password digests rely on this form.
std::string DigestTextEncode(const uint8_t* data, size_t length);
// Two upper-case hex digits per byte, high digit first.
std::string DigestTextHex(const uint8_t* data, size_t length);

// Hash of the bytes of text (no terminator) with a fresh object of class H; returns
// DigestText(0) and copies the raw digest to digestOut when given.
template <class H>
std::string HashOfString(std::string_view text, uint8_t* digestOut = nullptr) {
  H hash;
  hash.HashReset();
  hash.HashUpdate(text.data(), text.size());
  hash.HashFinal();
  if (digestOut != nullptr) std::memcpy(digestOut, hash.DigestBytes(), hash.DigestSize());
  return hash.DigestText(0);
}

// CRC-32 (THash_CRC32) of a buffer; 0 for an empty one.
uint32_t ChecksumOfBuffer(const void* data, size_t length);

// Overwrites memory in a way the optimiser cannot drop.
void WipeBytes(void* data, size_t length);

}  // namespace davuzi
