#include "engine/process/DeflateFixed.h"

#include "engine/process/Adler32.h"
#include "engine/process/DeflateCodes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace davuzi {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 12;

using namespace deflate;

// Everything a symbol needs, as it goes into a least-significant-bit-first stream: the
// fixed code reversed, its length, and for lengths and distances the extra bits.
struct TFixedCodes {
  std::array<uint16_t, 288> LitLenCode{};
  std::array<uint8_t, 288> LitLenBits{};
  // For a match length 3..258: its symbol - 257, and the value of its extra bits.
  std::array<uint8_t, kMaxMatch + 1> LengthSymbol{};
  std::array<uint8_t, kMaxMatch + 1> LengthExtraValue{};
  // For a distance 1..kDeflateFixedMaxInput: its code.
  std::array<uint8_t, kDeflateFixedMaxInput + 1> DistanceCode{};

  constexpr TFixedCodes() {
    for (uint32_t symbol = 0; symbol < 288; ++symbol) {
      const auto [code, bits] = FixedLitLenCode(symbol);
      LitLenCode[symbol] = static_cast<uint16_t>(Reverse(code, bits));
      LitLenBits[symbol] = static_cast<uint8_t>(bits);
    }
    for (int code = 0; code < 29; ++code) {
      const int base = kLengthBase[static_cast<size_t>(code)], extra = kLengthExtra[static_cast<size_t>(code)];
      // 258 has a symbol of its own (285) rather than 284 with all extra bits set.
      const int last = code == 27 ? 257 : base + (1 << extra) - 1;
      for (int length = base; length <= last && length <= kMaxMatch; ++length) {
        LengthSymbol[static_cast<size_t>(length)] = static_cast<uint8_t>(code);
        LengthExtraValue[static_cast<size_t>(length)] = static_cast<uint8_t>(length - base);
      }
    }
    for (int code = 0; code < 30; ++code) {
      const int base = kDistanceBase[static_cast<size_t>(code)], extra = kDistanceExtra[static_cast<size_t>(code)];
      for (int distance = base; distance < base + (1 << extra) && distance <= static_cast<int>(kDeflateFixedMaxInput);
           ++distance)
        DistanceCode[static_cast<size_t>(distance)] = static_cast<uint8_t>(code);
    }
  }
};

constexpr TFixedCodes kCodes;

// Least-significant-bit-first writer that refuses to run past its buffer.
class TBitWriter {
 public:
  TBitWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}
  // REQUIRES: bits <= 32.
  void Put(uint32_t value, int bits) {
    buffer_ |= uint64_t{value} << count_;
    count_ += bits;
    while (count_ >= 8) {
      if (used_ < capacity_) out_[used_] = static_cast<uint8_t>(buffer_);
      ++used_;
      buffer_ >>= 8;
      count_ -= 8;
    }
  }
  void Symbol(uint32_t symbol) { Put(kCodes.LitLenCode[symbol], kCodes.LitLenBits[symbol]); }
  void AlignToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }
  size_t Used() const { return used_; }
  bool Overflowed() const { return used_ > capacity_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t used_ = 0;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

uint32_t HashAt(const uint8_t* p) {
  return ((uint32_t{p[0]} << 10) ^ (uint32_t{p[1]} << 5) ^ p[2]) & ((1u << kHashBits) - 1);
}

}  // namespace

size_t DeflateFixed(const uint8_t* in, size_t length, uint8_t* out, size_t outCapacity, int maxChain) {
  if (length > kDeflateFixedMaxInput) return 0;
  // Chains of earlier positions with the same hash of their next three bytes; 0 ends a
  // chain, so positions are kept plus one.
  uint16_t head[1u << kHashBits];
  uint16_t previous[kDeflateFixedMaxInput];
  std::memset(head, 0, sizeof head);

  TBitWriter bits(out, outCapacity);
  // zlib header: deflate, 32 KiB window at most (this one needs 4 KiB), no dictionary,
  // "fastest" level, and the check that makes the pair a multiple of 31.
  const uint32_t cmf = 0x48, flevel = 0;
  const uint32_t flg = (flevel << 6) + (31 - ((cmf << 8) + (flevel << 6)) % 31) % 31;
  bits.Put(cmf, 8);
  bits.Put(flg, 8);
  bits.Put(1, 1);  // the last block
  bits.Put(1, 2);  // fixed codes

  auto insert = [&](size_t position) {
    const uint32_t hash = HashAt(in + position);
    previous[position] = head[hash];
    head[hash] = static_cast<uint16_t>(position + 1);
  };
  size_t position = 0;
  while (position < length) {
    size_t bestLength = 0, bestDistance = 0;
    if (position + kMinMatch <= length) {
      const size_t limit = std::min<size_t>(kMaxMatch, length - position);
      int tries = maxChain;
      for (uint32_t candidate = head[HashAt(in + position)]; candidate != 0 && tries-- > 0;
           candidate = previous[candidate - 1]) {
        const size_t from = candidate - 1;
        size_t matched = 0;
        while (matched < limit && in[from + matched] == in[position + matched]) ++matched;
        if (matched > bestLength) {
          bestLength = matched;
          bestDistance = position - from;
          if (matched == limit) break;
        }
      }
      insert(position);
    }
    if (bestLength >= static_cast<size_t>(kMinMatch)) {
      const uint32_t lengthCode = kCodes.LengthSymbol[bestLength];
      bits.Symbol(257 + lengthCode);
      bits.Put(kCodes.LengthExtraValue[bestLength], kLengthExtra[lengthCode]);
      const uint32_t distanceCode = kCodes.DistanceCode[bestDistance];
      bits.Put(Reverse(distanceCode, 5), 5);
      bits.Put(static_cast<uint32_t>(bestDistance - kDistanceBase[distanceCode]), kDistanceExtra[distanceCode]);
      for (size_t i = 1; i < bestLength; ++i)
        if (position + i + kMinMatch <= length) insert(position + i);
      position += bestLength;
    } else {
      bits.Symbol(in[position]);
      ++position;
    }
    if (bits.Overflowed()) return 0;
  }
  bits.Symbol(256);
  bits.AlignToByte();
  const uint32_t check = Adler32(kAdler32Start, in, length);
  for (int shift = 24; shift >= 0; shift -= 8) bits.Put((check >> shift) & 0xFF, 8);
  return bits.Overflowed() ? 0 : bits.Used();
}

}  // namespace davuzi
