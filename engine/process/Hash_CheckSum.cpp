// The rotate-XOR checksum and CRC-32 (through zlib, which is the same CRC).
#include "engine/process/Hash_CheckSum.h"

#include <bit>

#include <zlib.h>

namespace davuzi {

namespace {

// XOR32 of "abc": 0x6261, rotated by 5 and XORed with 0x6362.
constexpr uint8_t kXOR32Abc[4] = {0x42, 0x2F, 0x0C, 0x00};
constexpr THashKnownAnswer kXOR32Answer = {"abc", kXOR32Abc, 4};

constexpr uint8_t kCRC32Check[4] = {0x26, 0x39, 0xF4, 0xCB};
constexpr THashKnownAnswer kCRC32Answer = {"123456789", kCRC32Check, 4};

inline uint32_t AddWord(uint32_t state, uint8_t low, uint8_t high) {
  return std::rotl(state, 5) ^ (static_cast<uint32_t>(high) << 8 | low);
}

}  // namespace

THash_XOR32::THash_XOR32() { THash_XOR32::HashReset(); }

const THashKnownAnswer& THash_XOR32::KnownAnswer() const { return kXOR32Answer; }

void THash_XOR32::HashReset() {
  state_ = 0;
  count_ = 0;
  evenState_ = 0;
  oddState_ = 0;
  evenPending_ = 0;
  oddPending_ = 0;
  firstByte_ = 0;
}

// Even total length: words (0,1), (2,3), ...  Odd total length: bytes 0 and 1 XORed in
// without rotation, then words (1,2), (3,4), ...
void THash_XOR32::HashUpdate(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i, ++count_) {
    const uint8_t byte = bytes[i];
    if (count_ % 2 == 0) {
      evenPending_ = byte;
      if (count_ == 0) {
        firstByte_ = byte;
      } else {
        oddState_ = AddWord(oddState_, oddPending_, byte);
      }
    } else {
      evenState_ = AddWord(evenState_, evenPending_, byte);
      if (count_ == 1) oddState_ = static_cast<uint32_t>(byte) << 8 | firstByte_;
      oddPending_ = byte;
    }
  }
}

void THash_XOR32::HashFinal() {
  if (count_ % 2 == 0) {
    state_ = evenState_;
  } else if (count_ == 1) {
    // A single byte takes 0 for the missing second one.
    state_ = firstByte_;
  } else {
    state_ = oddState_;
  }
  StoreDigest();
}

void THash_XOR32::StoreDigest() {
  for (int i = 0; i < 4; ++i) digest_[i] = static_cast<uint8_t>(state_ >> (8 * i));
}

THash_CRC32::THash_CRC32() { THash_CRC32::HashReset(); }

const THashKnownAnswer& THash_CRC32::KnownAnswer() const { return kCRC32Answer; }

// zlib keeps the value with the final inversion applied, so the state is the CRC so far.
void THash_CRC32::HashReset() { state_ = 0; }

void THash_CRC32::HashUpdate(const void* data, size_t length) {
  if (length == 0) return;
  state_ = static_cast<uint32_t>(crc32_z(state_, static_cast<const Bytef*>(data), length));
}

void THash_CRC32::HashFinal() { StoreDigest(); }

}  // namespace davuzi
