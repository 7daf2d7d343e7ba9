// RIPEMD-160: two parallel lines of five rounds over each block, combined into the
// five chaining words; digest and length are little-endian as in MD4.
#include "engine/process/Hash_RipeMD.h"

namespace davuzi {

namespace {

constexpr uint8_t kRipeMDAbc[20] = {0x8E, 0xB2, 0x08, 0xF7, 0xE0, 0x5D, 0x98, 0x7A, 0x9B, 0x04,
                                    0x4A, 0x8E, 0x98, 0xC6, 0xB0, 0x87, 0xF1, 0x5A, 0x0B, 0xFC};
constexpr THashKnownAnswer kRipeMDAnswer = {"abc", kRipeMDAbc, 20};

// Message word order and rotation amounts of the left and right lines, five rounds of 16.
constexpr uint8_t kLeftWord[80] = {
    0, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  //
    7, 4,  13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,   //
    3, 10, 14, 4,  9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,  //
    1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,   //
    4, 0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Like kLeftWord, indexed by step 0 to 79, one row of 16 per round; the right line reads the
// message words in its own order.
constexpr uint8_t kRightWord[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Rotation amount of each left-line step, also indexed by step.
constexpr uint8_t kLeftShift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kRightShift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// Indexed by round = step / 16; the left line adds no constant in round 0, and the right line adds
// none in round 4.
constexpr uint32_t kLeftConstant[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kRightConstant[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// The five boolean functions; the right line uses them in reverse order.
inline uint32_t Mix(int round, uint32_t x, uint32_t y, uint32_t z) {
  // round runs from 0 to 4, and any other value also takes the default function. The right line
  // passes 4 - round, so its round 0 uses the default.
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
  }
}

}  // namespace

THash_RipeMD160::THash_RipeMD160() { THash_RipeMD160::HashReset(); }

const THashKnownAnswer& THash_RipeMD160::KnownAnswer() const { return kRipeMDAnswer; }

// MD4's reset zeroes all ten words and sets only the first four, so the fifth start value must be
// written after it.
void THash_RipeMD160::HashReset() {
  THash_MD4::HashReset();
  chain_[4] = 0xC3D2E1F0;
}

// Same little-endian length padding as MD4; five words give the 20-byte digest.
void THash_RipeMD160::HashFinal() {
  PadFinal(false);
  StoreDigestLittleEndian(5);
}

// Overriding HashBlock makes the inherited HashUpdate and PadFinal run the RIPEMD-160 compression
// rather than MD4's.
void THash_RipeMD160::HashBlock(const uint8_t* block) { THash_RipeMD160::HashBlocks(block, 1); }

void THash_RipeMD160::HashBlocks(const uint8_t* blocks, size_t count) {
  uint32_t x[16];
  for (; count != 0; --count, blocks += kBlockSize) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    uint32_t al = chain_[0], bl = chain_[1], cl = chain_[2], dl = chain_[3], el = chain_[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int step = 0; step < 80; ++step) {
      const int round = step / 16;
      // One left step: the sum is rotated by the step's amount and then e is added; afterwards the
      // words shift down one place, and c enters d rotated by 10.
      uint32_t t = std::rotl(al + Mix(round, bl, cl, dl) + x[kLeftWord[step]] + kLeftConstant[round],
                             kLeftShift[step]) + el;
      al = el;
      el = dl;
      dl = std::rotl(cl, 10);
      cl = bl;
      bl = t;
      // The right step has the same shape, with its own word order, rotation amounts and
      // constants.
      t = std::rotl(ar + Mix(4 - round, br, cr, dr) + x[kRightWord[step]] + kRightConstant[round],
                    kRightShift[step]) + er;
      ar = er;
      er = dr;
      dr = std::rotl(cr, 10);
      cr = br;
      br = t;
    }
    // Each new word combines one old chaining word with one left word and one right word; the new
    // first word waits in t because chain_[0] is still read for chain_[4].
    const uint32_t t = chain_[1] + cl + dr;
    chain_[1] = chain_[2] + dl + er;
    chain_[2] = chain_[3] + el + ar;
    chain_[3] = chain_[4] + al + br;
    chain_[4] = chain_[0] + bl + cr;
    chain_[0] = t;
  }
  WipeBytes(x, sizeof(x));
}

}  // namespace davuzi
