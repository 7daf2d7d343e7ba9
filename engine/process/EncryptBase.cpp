/*
 * TEncrypt holds the key schedule, IV, feedback register and scratch block, and runs each chaining
 * mode on top of a cipher's in-place block function. Init or InitKey wipes the state, lets the
 * cipher expand the key, fixes the IV and copies it into feedback; each buffer call then continues
 * the chain from feedback until ResetChain restores it to the IV.
 */
#include "engine/process/EncryptBase.h"

#include <algorithm>
#include <cstring>

#include "engine/process/DatabaseError.h"
#include "engine/process/Hash_SHA.h"

namespace davuzi {

namespace {

constexpr const char* kNotInitialized = "%s is not initialized call Init() or InitKey() before.";

// The default hash class; InitKey calls it on its first use.
std::unique_ptr<THash> NewSHA() { return std::make_unique<THash_SHA>(); }

// dest = a ^ b over n bytes, a word at a time; dest may be a or b.
inline void XorBytes(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  // memcpy keeps the 8-byte loads free of alignment needs; for example, n = 20 gives two words,
  // then four single bytes.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(dest + i, &x, 8);
  }
  for (; i < n; ++i) dest[i] = a[i] ^ b[i];
}

// Undoes one full block of modes 0 and 1: plain = block ^ feedback, and feedback becomes
// cipher ^ feedback (xorFeedback) or cipher. Each word is read before it is written, so
// plain may be the very memory of cipher.
inline void UnchainBlock(const uint8_t* cipher, const uint8_t* block, uint8_t* plain, uint8_t* feedback,
                         size_t n, bool xorFeedback) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t c, d, f;
    std::memcpy(&c, cipher + i, 8);
    std::memcpy(&d, block + i, 8);
    std::memcpy(&f, feedback + i, 8);
    uint64_t p = d ^ f;
    f = xorFeedback ? c ^ f : c;
    std::memcpy(plain + i, &p, 8);
    std::memcpy(feedback + i, &f, 8);
  }
  for (; i < n; ++i) {
    uint8_t c = cipher[i];
    plain[i] = block[i] ^ feedback[i];
    feedback[i] = xorFeedback ? c ^ feedback[i] : c;
  }
}

}  // namespace

TEncrypt::TEncrypt(const TCipherSizes& sizes)
    : sizes_(sizes),
      hashClass_(&NewSHA),
      scratch_(static_cast<size_t>(sizes.BlockSize)),
      vector_(static_cast<size_t>(sizes.BlockSize)),
      feedback_(static_cast<size_t>(sizes.BlockSize)),
      schedule_(static_cast<size_t>(sizes.KeyScheduleSize) / 4) {
  // The qualified call names the base Wipe explicitly, since the derived part does not exist yet.
  TEncrypt::Wipe();
}

// Qualified because the derived part is already destroyed when this runs.
TEncrypt::~TEncrypt() { TEncrypt::Wipe(); }

void TEncrypt::SetStateBit(uint32_t bit, bool on) {
  if (on)
    state_ |= bit;
  else
    state_ &= ~bit;
}

// Mode and the hash object are kept.
void TEncrypt::Wipe() {
  SetStateBit(kStateInitialized, false);
  std::fill(vector_.begin(), vector_.end(), 0xFF);
  std::fill(feedback_.begin(), feedback_.end(), 0xFF);
  WipeBytes(scratch_.data(), scratch_.size());
  WipeBytes(schedule_.data(), schedule_.size() * sizeof(uint32_t));
}

void TEncrypt::ResetChain() { std::copy(vector_.begin(), vector_.end(), feedback_.begin()); }

void TEncrypt::SetMode(uint8_t mode) {
  if (mode > emECB)
    throw EEncryptException(FormatText("Invalid cipher mode %d", {std::to_string(mode)}), kEncErrInvalidMode);
  mode_ = mode;
}

void TEncrypt::Init(const void* key, int size, const void* iVector) {
  SetStateBit(kStateInitialized, false);
  Wipe();
  // For example, 40 bytes given to a 32-byte cipher uses the first 32, and -1 becomes 0.
  size = std::clamp(size, 0, MaxKeySize());
  // A null key is accepted only with size 0, so SetupKey may then receive null.
  if (size > 0 && key == nullptr) throw EEncryptException("Key memory missing", kEncErrInvalidArgument);
  SetupKey(static_cast<const uint8_t*>(key), size);
  // Without an IV, vector_ still holds the 0xFF set by Wipe and SetupKey has already run, so
  // encrypting it in place yields E(FF..FF) under the new key.
  if (iVector != nullptr)
    std::memcpy(vector_.data(), iVector, vector_.size());
  else
    EncryptBlock(vector_.data());
  ResetChain();
  // Set last, so an exception above leaves the object uninitialised.
  SetStateBit(kStateInitialized, true);
}

void TEncrypt::InitKey(const std::string& password, const void* iVector) {
  // The hash object is made once and reset on every call.
  if (!hash_) hash_ = hashClass_();
  hash_->HashReset();
  hash_->HashUpdate(password.data(), password.size());
  hash_->HashFinal();
  // Each of the three ciphers allows at least 32 key bytes, so each takes the whole 20-byte
  // digest.
  Init(hash_->DigestBytes(), std::min(MaxKeySize(), hash_->DigestSize()), iVector);
  EncryptBuffer(hash_->DigestBytes(), hash_->DigestBytes(), hash_->DigestSize());
  // Encrypting the digest advanced the feedback register; this puts it back to the IV, so the
  // first data buffer starts the chain fresh.
  ResetChain();
}

void TEncrypt::EncryptBuffer(const void* source, void* dest, int64_t length) {
  ProcessBuffer(source, dest, length, true);
}

void TEncrypt::DecryptBuffer(const void* source, void* dest, int64_t length) {
  ProcessBuffer(source, dest, length, false);
}

void TEncrypt::ProcessBuffer(const void* source, void* dest, int64_t length, bool encrypt) {
  if (!Initialized())
    throw EEncryptException(FormatText(kNotInitialized, {ClassName()}), kEncErrNotInitialized);
  if (length < 0)
    throw EEncryptException(FormatText("Invalid buffer length %d", {std::to_string(length)}),
                            kEncErrInvalidArgument);
  // Zero length returns before the pointer check, so null buffers are accepted for it.
  if (length == 0) return;
  if (source == nullptr || dest == nullptr)
    throw EEncryptException("Buffer memory missing", kEncErrInvalidArgument);
  auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(dest);
  const auto count = static_cast<size_t>(length);
  // Modes 2 and 3 take any length byte by byte; the others split it into whole blocks and a tail.
  if (mode_ == emCFB8 || mode_ == emOFB8)
    ProcessBytewise(in, out, count, encrypt);
  else if (encrypt)
    EncryptChained(in, out, count);
  else
    DecryptChained(in, out, count);
  WipeBytes(scratch_.data(), scratch_.size());
}

void TEncrypt::EncryptBlocks(const uint8_t* source, uint8_t* dest, size_t blocks) {
  const size_t blockSize = scratch_.size();
  for (size_t i = 0; i < blocks; ++i, source += blockSize, dest += blockSize) {
    // Copied first because the block function works in place; with dest == source no copy is
    // needed.
    if (dest != source) std::memcpy(dest, source, blockSize);
    EncryptBlock(dest);
  }
}

void TEncrypt::DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t blocks) {
  const size_t blockSize = scratch_.size();
  for (size_t i = 0; i < blocks; ++i, source += blockSize, dest += blockSize) {
    if (dest != source) std::memcpy(dest, source, blockSize);
    DecryptBlock(dest);
  }
}

void TEncrypt::EncryptChained(const uint8_t* source, uint8_t* dest, size_t length) {
  const size_t blockSize = scratch_.size();
  // For example, BlockSize 8 and length 20 give whole 16 and tail 4.
  const size_t whole = length / blockSize * blockSize;
  const size_t tail = length - whole;
  if (mode_ == emECB) {
    EncryptBlocks(source, dest, whole / blockSize);
    // ECB leaves a tail shorter than a block unencrypted, copying it across only when not in
    // place.
    if (tail != 0 && dest != source) std::memcpy(dest + whole, source + whole, tail);
    return;
  }
  uint8_t* scratch = scratch_.data();
  uint8_t* feedback = feedback_.data();
  for (size_t at = 0; at < whole; at += blockSize) {
    // Working in scratch lets dest be source: dest is written only after feedback has been
    // updated.
    XorBytes(scratch, source + at, feedback, blockSize);
    EncryptBlock(scratch);
    if (mode_ == emFeedbackXor)
      XorBytes(feedback, feedback, scratch, blockSize);
    else
      std::memcpy(feedback, scratch, blockSize);
    std::memcpy(dest + at, scratch, blockSize);
  }
  if (tail != 0) ProcessPartialBlock(source + whole, dest + whole, tail);
}

void TEncrypt::DecryptChained(const uint8_t* source, uint8_t* dest, size_t length) {
  const size_t blockSize = scratch_.size();
  const size_t whole = length / blockSize * blockSize;
  const size_t tail = length - whole;
  if (mode_ == emECB) {
    DecryptBlocks(source, dest, whole / blockSize);
    if (tail != 0 && dest != source) std::memcpy(dest + whole, source + whole, tail);
    return;
  }
  uint8_t* scratch = scratch_.data();
  uint8_t* feedback = feedback_.data();
  for (size_t at = 0; at < whole; at += blockSize) {
    // The ciphertext block stays intact in source for UnchainBlock, which needs it for the next
    // feedback.
    std::memcpy(scratch, source + at, blockSize);
    DecryptBlock(scratch);
    UnchainBlock(source + at, scratch, dest + at, feedback, blockSize, mode_ == emFeedbackXor);
  }
  if (tail != 0) ProcessPartialBlock(source + whole, dest + whole, tail);
}

void TEncrypt::ProcessPartialBlock(const uint8_t* source, uint8_t* dest, size_t n) {
  const size_t blockSize = scratch_.size();
  uint8_t* scratch = scratch_.data();
  std::memcpy(scratch, feedback_.data(), blockSize);
  EncryptBlock(scratch);
  XorBytes(dest, source, scratch, n);
  // Mode 0 folds T into feedback; CBC leaves feedback as it was, so a later call continues from
  // the same register.
  if (mode_ == emFeedbackXor) XorBytes(feedback_.data(), feedback_.data(), scratch, blockSize);
}

void TEncrypt::ProcessBytewise(const uint8_t* source, uint8_t* dest, size_t length, bool encrypt) {
  const size_t blockSize = scratch_.size();
  uint8_t* scratch = scratch_.data();
  uint8_t* feedback = feedback_.data();
  const bool cipherFeedback = mode_ == emCFB8;
  for (size_t i = 0; i < length; ++i) {
    // One full block encryption per data byte; the register then shifts left one byte and takes
    // the new byte at its end.
    std::memcpy(scratch, feedback, blockSize);
    EncryptBlock(scratch);
    const uint8_t in = source[i];
    // Only the first keystream byte of each encryption is used.
    const uint8_t out = in ^ scratch[0];
    dest[i] = out;
    std::memmove(feedback, feedback + 1, blockSize - 1);
    // CFB feeds back the ciphertext byte, OFB the keystream byte.
    feedback[blockSize - 1] = cipherFeedback ? (encrypt ? out : in) : scratch[0];
  }
}

}  // namespace davuzi
