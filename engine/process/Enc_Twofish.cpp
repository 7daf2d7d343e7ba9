/*
 * Builds Twofish's key schedule and block functions on the framework's schedule words.
 * Compile-time tables for q0, q1 and the MDS columns feed h(), from which SetupKey derives 40
 * round subkeys and four key-dependent S-boxes with the MDS product folded in. EncryptOne and
 * DecryptOne run sixteen rounds that read only that schedule, so SetupKey has to fill it first.
 */
#include "engine/process/Enc_Twofish.h"

#include <array>

namespace davuzi {

namespace {

constexpr int kSubkeyCount = 40;
// In words: the boxes start at word 40 (byte 160) and fill 1024 words, 4256 bytes in all.
constexpr int kSBoxOffset = kSubkeyCount;  // the S-box words follow the subkeys

// The 4-bit permutations t0..t3 from which the fixed byte permutations q0 and q1 are built.
constexpr uint8_t kQNibbles[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
constexpr unsigned kMdsPolynomial = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned kRsPolynomial = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

// Shift-and-add multiply in GF(2^8) that reduces whenever x reaches bit 8; e.g. a = 0x80, b = 2: x
// becomes 0x100 ^ 0x169 = 0x69, and that is the product.
constexpr uint8_t GfMultiply(uint8_t a, uint8_t b, unsigned polynomial) {
  unsigned product = 0, x = a;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= polynomial;
  }
  return static_cast<uint8_t>(product);
}

constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 0xF); }

// Mixes the two nibbles, passes them through t0 and t1, mixes again, then through t2 and t3, with
// t3 giving the high nibble; (a << 3) & 0xF keeps only a's low bit, in bit 3.
constexpr uint8_t QPermute(const uint8_t (&t)[4][16], uint8_t x) {
  uint8_t a = x >> 4, b = x & 0xF;
  uint8_t a1 = a ^ b, b1 = static_cast<uint8_t>((a ^ Ror4(b) ^ (a << 3)) & 0xF);
  uint8_t a2 = t[0][a1], b2 = t[1][b1];
  uint8_t a3 = a2 ^ b2, b3 = static_cast<uint8_t>((a2 ^ Ror4(b2) ^ (a2 << 3)) & 0xF);
  return static_cast<uint8_t>((t[3][b3] << 4) | t[2][a3]);
}

constexpr auto kQ = [] {
  std::array<std::array<uint8_t, 256>, 2> q{};
  for (int which = 0; which < 2; ++which)
    for (int x = 0; x < 256; ++x) q[which][x] = QPermute(kQNibbles[which], static_cast<uint8_t>(x));
  return q;
}();

// kMdsColumn[j][y]: column j of the MDS matrix times y, as a little-endian word.
constexpr auto kMdsColumn = [] {
  // Byte i of columns[j][y] is kMds[i][j] times y, so XORing one column entry per input byte gives
  // the full matrix product.
  std::array<std::array<uint32_t, 256>, 4> columns{};
  for (int j = 0; j < 4; ++j)
    for (int y = 0; y < 256; ++y)
      for (int i = 0; i < 4; ++i)
        columns[j][y] |= uint32_t{GfMultiply(kMds[i][j], static_cast<uint8_t>(y), kMdsPolynomial)} << (8 * i);
  return columns;
}();

// Which q each byte position passes through in h(), innermost first: with a 256-bit key
// stage 0 applies, with 192 bits and up stage 1, then always stages 2 to 4.
constexpr int kQOrder[4][5] = {{1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 0, 1, 1}, {1, 0, 1, 1, 0}};

inline uint8_t Byte(uint32_t word, int index) { return static_cast<uint8_t>(word >> (8 * index)); }

// The q-chain of h() for byte position j; keyWords[0..words) are L0..L(k-1).
uint8_t HChain(int j, uint8_t y, const uint32_t* keyWords, int words) {
  // With words = 2 the loop starts at stage 2, XORing L1 after it and L0 after stage 3; with 4 it
  // starts at 0 and XORs L3, L2, L1, L0 in turn. Stage 4 only permutes.
  for (int stage = 4 - words; stage < 5; ++stage) {
    y = kQ[kQOrder[j][stage]][y];
    if (stage < 4) y ^= Byte(keyWords[3 - stage], j);
  }
  return y;
}

uint32_t H(uint32_t x, const uint32_t* keyWords, int words) {
  uint32_t z = 0;
  // Each input byte goes through its own chain and then its MDS column; the XOR of the four
  // columns is the MDS product.
  for (int j = 0; j < 4; ++j) z ^= kMdsColumn[j][HChain(j, Byte(x, j), keyWords, words)];
  return z;
}

// One word of the S-box key: the RS code of 8 key bytes.
uint32_t RsEncode(const uint8_t* bytes) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t sum = 0;
    // Output byte i is row i of the RS matrix times the 8 key bytes, summed in GF(2^8) under the
    // RS polynomial.
    for (int k = 0; k < 8; ++k) sum ^= GfMultiply(kRs[i][k], bytes[k], kRsPolynomial);
    word |= uint32_t{sum} << (8 * i);
  }
  return word;
}

struct Tables {
  const uint32_t* s0;
  const uint32_t* s1;
  const uint32_t* s2;
  const uint32_t* s3;
  uint32_t G(uint32_t x) const {
    return s0[x & 0xFF] ^ s1[(x >> 8) & 0xFF] ^ s2[(x >> 16) & 0xFF] ^ s3[x >> 24];
  }
};

inline void Encrypt(const uint32_t* k, const Tables& t, const uint8_t* in, uint8_t* out) {
  // Input whitening uses k[0..3]; each iteration runs two rounds on four subkeys, covering
  // k[8..39] over eight iterations.
  uint32_t a = LoadLE32(in) ^ k[0], b = LoadLE32(in + 4) ^ k[1];
  uint32_t c = LoadLE32(in + 8) ^ k[2], d = LoadLE32(in + 12) ^ k[3];
  const uint32_t* round = k + 8;
  for (int r = 0; r < 16; r += 2, round += 4) {
    uint32_t t0 = t.G(a), t1 = t.G(std::rotl(b, 8));
    // In the first round c and d take F from a and b; the second half trades roles, so no explicit
    // word swap is needed.
    c = std::rotr(c ^ (t0 + t1 + round[0]), 1);
    d = std::rotl(d, 1) ^ (t0 + 2 * t1 + round[1]);
    t0 = t.G(c);
    t1 = t.G(std::rotl(d, 8));
    a = std::rotr(a ^ (t0 + t1 + round[2]), 1);
    b = std::rotl(b, 1) ^ (t0 + 2 * t1 + round[3]);
  }
  // Output whitening uses k[4..7]; storing c and d before a and b undoes the last round's swap.
  StoreLE32(out, c ^ k[4]);
  StoreLE32(out + 4, d ^ k[5]);
  StoreLE32(out + 8, a ^ k[6]);
  StoreLE32(out + 12, b ^ k[7]);
}

inline void Decrypt(const uint32_t* k, const Tables& t, const uint8_t* in, uint8_t* out) {
  uint32_t c = LoadLE32(in) ^ k[4], d = LoadLE32(in + 4) ^ k[5];
  uint32_t a = LoadLE32(in + 8) ^ k[6], b = LoadLE32(in + 12) ^ k[7];
  // Starts at the last pair's subkeys, k[36..39], and walks back four words per iteration.
  const uint32_t* round = k + 8 + 4 * 7;
  for (int r = 0; r < 16; r += 2, round -= 4) {
    uint32_t t0 = t.G(c), t1 = t.G(std::rotl(d, 8));
    a = std::rotl(a, 1) ^ (t0 + t1 + round[2]);
    b = std::rotr(b ^ (t0 + 2 * t1 + round[3]), 1);
    t0 = t.G(a);
    t1 = t.G(std::rotl(b, 8));
    c = std::rotl(c, 1) ^ (t0 + t1 + round[0]);
    d = std::rotr(d ^ (t0 + 2 * t1 + round[1]), 1);
  }
  StoreLE32(out, a ^ k[0]);
  StoreLE32(out + 4, b ^ k[1]);
  StoreLE32(out + 8, c ^ k[2]);
  StoreLE32(out + 12, d ^ k[3]);
}

// From the algorithm's paper: an all-zero 128-bit key and block.
constexpr uint8_t kKnownKey[16] = {};
constexpr uint8_t kKnownPlain[16] = {};
constexpr uint8_t kKnownCipher[16] = {0x9F, 0x58, 0x9F, 0x5C, 0xF6, 0x12, 0x2C, 0x32,
                                      0xB6, 0xBF, 0xEC, 0x2F, 0x2A, 0xE8, 0xC3, 0x5A};
constexpr TEncryptKnownAnswer kKnownAnswer{kKnownKey, 16, kKnownPlain, kKnownCipher};

}  // namespace

const TEncryptKnownAnswer* TEnc_Twofish::KnownAnswer() const { return &kKnownAnswer; }

void TEnc_Twofish::SetupKey(const uint8_t* key, int size) {
  uint8_t padded[32] = {};
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  // For example, a 20-byte key gives k = 3 and is used as 24 bytes, the last four zero; an empty
  // key gives k = 2.
  const int words = size <= 16 ? 2 : size <= 24 ? 3 : 4;  // k: 64-bit units of the key

  uint32_t even[4] = {}, odd[4] = {}, sboxKey[4] = {};
  // Even words of the padded key feed the A half of each subkey pair and odd words the B half;
  // each 8-byte unit yields one S-box key word.
  for (int i = 0; i < words; ++i) {
    even[i] = LoadLE32(padded + 8 * i);
    odd[i] = LoadLE32(padded + 8 * i + 4);
    sboxKey[words - 1 - i] = RsEncode(padded + 8 * i);  // S = (S(k-1), ..., S0)
  }

  uint32_t* schedule = ScheduleWords();
  constexpr uint32_t kRho = 0x01010101;
  for (int i = 0; i < kSubkeyCount / 2; ++i) {
    uint32_t a = H(2 * i * kRho, even, words);
    uint32_t b = std::rotl(H((2 * i + 1) * kRho, odd, words), 8);
    schedule[2 * i] = a + b;
    // K2i = A + B and K2i+1 = (A + 2B) rotated left by 9, all mod 2^32.
    schedule[2 * i + 1] = std::rotl(a + 2 * b, 9);
  }
  for (int j = 0; j < 4; ++j) {
    uint32_t* box = schedule + kSBoxOffset + 256 * j;
    // Entry x of box j is byte x through chain j under the S-box key, times MDS column j.
    for (int x = 0; x < 256; ++x) box[x] = kMdsColumn[j][HChain(j, static_cast<uint8_t>(x), sboxKey, words)];
  }
  // Without these wipes, the padded key and the words derived from it would stay on the stack.
  WipeBytes(padded, sizeof(padded));
  WipeBytes(even, sizeof(even));
  WipeBytes(odd, sizeof(odd));
  WipeBytes(sboxKey, sizeof(sboxKey));
}

void TEnc_Twofish::EncryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out) {
  const uint32_t* s = schedule + kSBoxOffset;
  Encrypt(schedule, Tables{s, s + 256, s + 512, s + 768}, in, out);
}

void TEnc_Twofish::DecryptOne(const uint32_t* schedule, const uint8_t* in, uint8_t* out) {
  const uint32_t* s = schedule + kSBoxOffset;
  Decrypt(schedule, Tables{s, s + 256, s + 512, s + 768}, in, out);
}

// Instantiated here, where Encrypt and Decrypt are visible, so the frame's block loops can inline
// them; the header declares it extern.
template class TBlockCipher<TEnc_Twofish>;

}  // namespace davuzi
