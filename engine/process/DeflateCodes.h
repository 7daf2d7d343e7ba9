// Deflate's fixed tables (RFC 1951): the fixed literal/length Huffman code of every symbol,
// and the base and extra bits of the length and distance symbols. Shared by the small-value
// encoder (DeflateFixed) and decoder (InflateFixed).
#pragma once

#include <array>
#include <cstdint>

namespace davuzi::deflate {

// Lengths 3..258 as symbols 257..285, distances 1..32768 as codes 0..29.
inline constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// `code`'s lowest `length` bits in reverse order: Huffman codes go into the stream most
// significant bit first, while the stream is read from the least significant bit.
constexpr uint32_t Reverse(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
  return reversed;
}

struct TFixedCode {
  uint32_t Code;  // as written in RFC 1951, most significant bit first
  int Length;
};

// The fixed literal/length code of `symbol` (0..287).
constexpr TFixedCode FixedLitLenCode(uint32_t symbol) {
  if (symbol < 144) return {0x30 + symbol, 8};
  if (symbol < 256) return {0x190 + symbol - 144, 9};
  if (symbol < 280) return {symbol - 256, 7};
  return {0xC0 + symbol - 280, 8};
}

}  // namespace davuzi::deflate
