#include "engine/process/InflateFixed.h"

#include "engine/process/Adler32.h"
#include "engine/process/DeflateCodes.h"

#include <array>
#include <bit>
#include <cstring>

namespace davuzi {

namespace {

using namespace deflate;

// The fixed literal/length code looked up by the next 9 input bits (deflate sends Huffman
// codes most significant bit first into a stream read from the least significant bit).
// Entry: symbol | code length << 12.
struct TFixedTables {
  std::array<uint16_t, 512> LitLen{};
  std::array<uint8_t, 32> Distance{};
  constexpr TFixedTables() {
    for (uint32_t symbol = 0; symbol < 288; ++symbol) {
      const auto [code, length] = FixedLitLenCode(symbol);
      const uint32_t reversed = Reverse(code, length);
      for (uint32_t fill = 0; fill < (1u << (9 - length)); ++fill)
        LitLen[reversed | (fill << length)] = static_cast<uint16_t>(symbol | (static_cast<uint32_t>(length) << 12));
    }
    for (uint32_t symbol = 0; symbol < 32; ++symbol) Distance[Reverse(symbol, 5)] = static_cast<uint8_t>(symbol);
  }
};

constexpr TFixedTables kFixed;

// Least-significant-bit-first reader. Past the end it reads zero bytes; Consumed() tells
// whether it went there, so the caller checks before it trusts anything.
class TBitReader {
 public:
  TBitReader(const uint8_t* in, size_t length) : in_(in), length_(length) {}

  // At least 56 bits in the buffer afterwards.
  void Refill() {
    if (pos_ + 8 <= length_) {
      uint64_t word;
      std::memcpy(&word, in_ + pos_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      buffer_ |= word << count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      const uint64_t byte = pos_ < length_ ? in_[pos_] : 0;
      buffer_ |= byte << count_;
      ++pos_;
      count_ += 8;
    }
  }
  uint32_t Peek(unsigned bits) const { return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << bits) - 1)); }
  void Drop(unsigned bits) {
    buffer_ >>= bits;
    count_ -= bits;
  }
  unsigned Count() const { return count_; }
  // Takes `bits` (at most what Count says) from the buffer.
  uint32_t Take(unsigned bits) {
    const uint32_t value = Peek(bits);
    Drop(bits);
    return value;
  }
  // Goes to the next byte boundary and returns the byte position reached, which lies past
  // the input when the reader already read beyond it.
  size_t AlignToByte() {
    Drop(count_ % 8);
    const size_t at = pos_ - count_ / 8;
    pos_ = at;
    buffer_ = 0;
    count_ = 0;
    return at;
  }
  void Skip(size_t bytes) { pos_ += bytes; }

 private:
  const uint8_t* in_;
  size_t length_;
  size_t pos_ = 0;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
};

// One block with fixed codes; false on an invalid symbol, a distance before the output's
// start or an output that does not fit.
bool InflateFixedBlock(TBitReader& bits, uint8_t* outStart, uint8_t*& out, uint8_t* outEnd) {
  for (;;) {
    // One symbol takes at most 9 + 5 + 5 + 13 bits.
    if (bits.Count() < 32) bits.Refill();
    const uint32_t entry = kFixed.LitLen[bits.Peek(9)];
    bits.Drop(entry >> 12);
    const uint32_t symbol = entry & 0x1FF;
    if (symbol < 256) {
      if (out == outEnd) return false;
      *out++ = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    const size_t lengthCode = symbol - 257;
    const size_t length = kLengthBase[lengthCode] + bits.Take(kLengthExtra[lengthCode]);
    const uint32_t distanceCode = kFixed.Distance[bits.Take(5)];
    if (distanceCode >= 30) return false;
    const size_t distance = kDistanceBase[distanceCode] + bits.Take(kDistanceExtra[distanceCode]);
    if (distance > static_cast<size_t>(out - outStart) || length > static_cast<size_t>(outEnd - out)) return false;
    const uint8_t* from = out - distance;
    if (distance >= 8 && static_cast<size_t>(outEnd - out) >= length + 8) {
      // Whole words; the at most 7 bytes written past the match are overwritten later.
      for (size_t done = 0; done < length; done += 8) std::memcpy(out + done, from + done, 8);
      out += length;
    } else {
      for (size_t i = 0; i < length; ++i) out[i] = from[i];
      out += length;
    }
  }
}

}  // namespace

TInflateResult InflateFixed(const uint8_t* in, size_t inLength, uint8_t* out, size_t outCapacity,
                            size_t* outLength) {
  // The zlib header: deflate with a window of at most 32 KiB, a valid check, no preset dictionary.
  if (inLength < 2) return TInflateResult::Bad;
  const uint32_t cmf = in[0], flg = in[1];
  if (((cmf << 8) | flg) % 31 != 0 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0)
    return TInflateResult::Bad;

  TBitReader bits(in + 2, inLength - 2);
  uint8_t* const outEnd = out + outCapacity;
  uint8_t* cursor = out;
  bool last = false;
  while (!last) {
    bits.Refill();
    last = bits.Take(1) != 0;
    const uint32_t type = bits.Take(2);
    if (type == 1) {
      if (!InflateFixedBlock(bits, out, cursor, outEnd)) return TInflateResult::Bad;
    } else if (type == 0) {
      const size_t at = bits.AlignToByte();
      const size_t left = inLength - 2;
      if (at > left || left - at < 4) return TInflateResult::Bad;
      const uint8_t* header = in + 2 + at;
      const size_t length = header[0] | (size_t{header[1]} << 8);
      const size_t complement = header[2] | (size_t{header[3]} << 8);
      if ((length ^ 0xFFFF) != complement) return TInflateResult::Bad;
      if (left - at - 4 < length || static_cast<size_t>(outEnd - cursor) < length) return TInflateResult::Bad;
      if (length > 0) std::memcpy(cursor, header + 4, length);
      cursor += length;
      bits.Skip(4 + length);
    } else if (type == 2) {
      return TInflateResult::Unsupported;
    } else {
      return TInflateResult::Bad;
    }
  }
  // The Adler-32 of the output, most significant byte first, ends the input exactly.
  const size_t at = bits.AlignToByte();
  if (at > inLength - 2 || inLength - 2 - at != 4) return TInflateResult::Bad;
  const uint8_t* check = in + 2 + at;
  const uint32_t expected = (uint32_t{check[0]} << 24) | (uint32_t{check[1]} << 16) | (uint32_t{check[2]} << 8) | check[3];
  const auto produced = static_cast<size_t>(cursor - out);
  if (Adler32(kAdler32Start, out, produced) != expected) return TInflateResult::Bad;
  *outLength = produced;
  return TInflateResult::Done;
}

}  // namespace davuzi
