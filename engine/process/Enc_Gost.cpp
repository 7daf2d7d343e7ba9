#include "engine/process/Enc_Gost.h"

#include <array>

namespace davuzi {

namespace {

// The test parameter set of GOST R 34.11-94; box 1 substitutes the least significant nibble.
constexpr uint8_t kSBox[8][16] = {
    {0x4, 0xA, 0x9, 0x2, 0xD, 0x8, 0x0, 0xE, 0x6, 0xB, 0x1, 0xC, 0x7, 0xF, 0x5, 0x3},
    {0xE, 0xB, 0x4, 0xC, 0x6, 0xD, 0xF, 0xA, 0x2, 0x3, 0x8, 0x1, 0x0, 0x7, 0x5, 0x9},
    {0x5, 0x8, 0x1, 0xD, 0xA, 0x3, 0x4, 0x2, 0xE, 0xF, 0xC, 0x7, 0x6, 0x0, 0x9, 0xB},
    {0x7, 0xD, 0xA, 0x1, 0x0, 0x8, 0x9, 0xF, 0xE, 0x4, 0x6, 0xC, 0xB, 0x2, 0x5, 0x3},
    {0x6, 0xC, 0x7, 0x1, 0x5, 0xF, 0xD, 0x8, 0x4, 0xA, 0x9, 0xE, 0x0, 0x3, 0xB, 0x2},
    {0x4, 0xB, 0xA, 0x0, 0x7, 0x2, 0x1, 0xD, 0x3, 0x6, 0x8, 0x5, 0x9, 0xC, 0xF, 0xE},
    {0xD, 0xB, 0x4, 0x1, 0x3, 0xF, 0x5, 0x9, 0x0, 0xA, 0xE, 0x7, 0x6, 0x8, 0x2, 0xC},
    {0x1, 0xF, 0xD, 0x0, 0x5, 0x7, 0xA, 0x4, 0x9, 0x2, 0x3, 0xE, 0x6, 0xB, 0x8, 0xC}};

// kTable[k][x]: byte k of the round value substituted by boxes 2k+1 and 2k+2, already
// rotated left by 11, so the round function is four lookups.
constexpr auto kTable = [] {
  std::array<std::array<uint32_t, 256>, 4> table{};
  for (int k = 0; k < 4; ++k)
    for (int x = 0; x < 256; ++x) {
      uint32_t substituted = uint32_t(kSBox[2 * k + 1][x >> 4] << 4 | kSBox[2 * k][x & 0xF]) << (8 * k);
      table[k][x] = std::rotl(substituted, 11);
    }
  return table;
}();

inline uint32_t F(uint32_t x) {
  return kTable[0][x & 0xFF] ^ kTable[1][(x >> 8) & 0xFF] ^ kTable[2][(x >> 16) & 0xFF] ^ kTable[3][x >> 24];
}

}  // namespace

// Key words K0..K7 three times, then K7..K0.
void TEnc_Gost::EncryptOne(const uint32_t* k, const uint8_t* in, uint8_t* out) {
  uint32_t n1 = TEncryptWords::LoadLE32(in), n2 = TEncryptWords::LoadLE32(in + 4);
  for (int pass = 0; pass < 3; ++pass)
    for (int j = 0; j < 8; j += 2) {
      n2 ^= F(n1 + k[j]);
      n1 ^= F(n2 + k[j + 1]);
    }
  for (int j = 7; j > 0; j -= 2) {
    n2 ^= F(n1 + k[j]);
    n1 ^= F(n2 + k[j - 1]);
  }
  TEncryptWords::StoreLE32(out, n2);
  TEncryptWords::StoreLE32(out + 4, n1);
}

// Key words K0..K7, then K7..K0 three times.
void TEnc_Gost::DecryptOne(const uint32_t* k, const uint8_t* in, uint8_t* out) {
  uint32_t n1 = TEncryptWords::LoadLE32(in), n2 = TEncryptWords::LoadLE32(in + 4);
  for (int j = 0; j < 8; j += 2) {
    n2 ^= F(n1 + k[j]);
    n1 ^= F(n2 + k[j + 1]);
  }
  for (int pass = 0; pass < 3; ++pass)
    for (int j = 7; j > 0; j -= 2) {
      n2 ^= F(n1 + k[j]);
      n1 ^= F(n2 + k[j - 1]);
    }
  TEncryptWords::StoreLE32(out, n2);
  TEncryptWords::StoreLE32(out + 4, n1);
}

namespace {

// A published vector for the test parameter set (key and block as bytes, as stored).
constexpr uint8_t kKnownKey[32] = {0xBE, 0x5E, 0xC2, 0x00, 0x6C, 0xFF, 0x9D, 0xCF, 0x52, 0x35, 0x49,
                                   0x59, 0xF1, 0xFF, 0x0C, 0xBF, 0xE9, 0x50, 0x61, 0xB5, 0xA6, 0x48,
                                   0xC1, 0x03, 0x87, 0x06, 0x9C, 0x25, 0x99, 0x7C, 0x06, 0x72};
constexpr uint8_t kKnownPlain[8] = {0x0D, 0xF8, 0x28, 0x02, 0xB7, 0x41, 0xA2, 0x92};
constexpr uint8_t kKnownCipher[8] = {0x07, 0xF9, 0x02, 0x7D, 0xF7, 0xF7, 0xDF, 0x89};
constexpr TEncryptKnownAnswer kKnownAnswer{kKnownKey, 32, kKnownPlain, kKnownCipher};

}  // namespace

const TEncryptKnownAnswer* TEnc_Gost::KnownAnswer() const { return &kKnownAnswer; }

void TEnc_Gost::SetupKey(const uint8_t* key, int size) {
  uint8_t padded[32] = {};
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  uint32_t* words = ScheduleWords();
  for (int i = 0; i < 8; ++i) words[i] = TEncryptWords::LoadLE32(padded + 4 * i);
  WipeBytes(padded, sizeof(padded));
}

template class TBlockCipher<TEnc_Gost>;

}  // namespace davuzi
