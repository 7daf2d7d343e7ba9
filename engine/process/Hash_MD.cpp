// MD4 and the buffering, padding and digest output the three block hashes share.
#include "engine/process/Hash_MD.h"

#include <algorithm>

namespace davuzi {

namespace {

constexpr uint8_t kMD4Abc[16] = {0xA4, 0x48, 0x01, 0x7A, 0xAF, 0x21, 0xD8, 0x52,
                                 0x5F, 0xC1, 0x0A, 0xE8, 0x7A, 0xA6, 0x72, 0x9D};
constexpr THashKnownAnswer kMD4Answer = {"abc", kMD4Abc, 16};

// F picks, bit by bit, y where x is 1 and z where x is 0; G is the bitwise majority of its three
// words; H is their parity.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

}  // namespace

THash_MD4::THash_MD4() { THash_MD4::HashReset(); }

THash_MD4::~THash_MD4() {
  WipeBytes(buffer_, sizeof(buffer_));
  WipeBytes(chain_, sizeof(chain_));
}

const THashKnownAnswer& THash_MD4::KnownAnswer() const { return kMD4Answer; }

// All ten chaining words are cleared before the four MD4 start values are set, so words 4 to 9
// stay zero unless a subclass sets them after calling this.
void THash_MD4::HashReset() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof(buffer_));
  std::memset(chain_, 0, sizeof(chain_));
  chain_[0] = 0x67452301;
  chain_[1] = 0xEFCDAB89;
  chain_[2] = 0x98BADCFE;
  chain_[3] = 0x10325476;
}

// Shared by the subclasses: blocks go through the virtual HashBlock and HashBlocks, so RIPEMD-160
// and SHA reuse this buffering unchanged.
void THash_MD4::HashUpdate(const void* data, size_t length) {
  if (length == 0) return;  // data may then be null
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Bytes already buffered, read from count_ before the new length is added. Example: count_ 60
  // and length 10 give used 60 and take 4, which completes one block, then 6 bytes are copied to
  // the buffer's start.
  size_t used = static_cast<size_t>(count_ % kBlockSize);
  count_ += length;
  if (used != 0) {
    const size_t take = std::min(length, kBlockSize - used);
    std::memcpy(buffer_ + used, bytes, take);
    bytes += take;
    length -= take;
    if (used + take < kBlockSize) return;
    HashBlock(buffer_);
  }
  // Whole blocks straight from the caller's memory.
  const size_t blocks = length / kBlockSize;
  if (blocks != 0) {
    HashBlocks(bytes, blocks);
    bytes += blocks * kBlockSize;
    length -= blocks * kBlockSize;
  }
  // The remainder is under 64 bytes and always lands at offset 0, which is what count_ % 64 gives
  // on the next call.
  if (length != 0) std::memcpy(buffer_, bytes, length);
}

void THash_MD4::HashFinal() {
  PadFinal(false);
  StoreDigestLittleEndian(4);
}

// The qualified call keeps MD4's compression here even in subclasses; they override HashBlock
// themselves.
void THash_MD4::HashBlock(const uint8_t* block) { THash_MD4::HashBlocks(block, 1); }

void THash_MD4::HashBlocks(const uint8_t* blocks, size_t count) {
  uint32_t x[16];
  for (; count != 0; --count, blocks += kBlockSize) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(blocks + 4 * i);
    uint32_t a = chain_[0], b = chain_[1], c = chain_[2], d = chain_[3];
    for (int i = 0; i < 16; i += 4) {
      a = std::rotl(a + F(b, c, d) + x[i], 3);
      d = std::rotl(d + F(a, b, c) + x[i + 1], 7);
      c = std::rotl(c + F(d, a, b) + x[i + 2], 11);
      b = std::rotl(b + F(c, d, a) + x[i + 3], 19);
    }
    for (int i = 0; i < 4; ++i) {
      a = std::rotl(a + G(b, c, d) + x[i] + 0x5A827999, 3);
      d = std::rotl(d + G(a, b, c) + x[i + 4] + 0x5A827999, 5);
      c = std::rotl(c + G(d, a, b) + x[i + 8] + 0x5A827999, 9);
      b = std::rotl(b + G(c, d, a) + x[i + 12] + 0x5A827999, 13);
    }
    // Third-round word order: i takes 0, 2, 1, 3, so the words go 0, 8, 4, 12, 2, 10, 6, 14, and
    // so on.
    constexpr int kRound3Order[4] = {0, 2, 1, 3};
    for (int i : kRound3Order) {
      a = std::rotl(a + H(b, c, d) + x[i] + 0x6ED9EBA1, 3);
      d = std::rotl(d + H(a, b, c) + x[i + 8] + 0x6ED9EBA1, 9);
      c = std::rotl(c + H(d, a, b) + x[i + 4] + 0x6ED9EBA1, 11);
      b = std::rotl(b + H(c, d, a) + x[i + 12] + 0x6ED9EBA1, 15);
    }
    chain_[0] += a;
    chain_[1] += b;
    chain_[2] += c;
    chain_[3] += d;
  }
  WipeBytes(x, sizeof(x));
}

void THash_MD4::PadFinal(bool bigEndianLength) {
  size_t used = static_cast<size_t>(count_ % kBlockSize);
  // There is always room for the marker, because HashUpdate leaves fewer than 64 bytes in the
  // buffer.
  buffer_[used++] = 0x80;
  // The 8-byte length must fit after the marker; otherwise this block is zero-filled and hashed,
  // and a fresh block holds the length. Example: count_ 60 gives used 61 and two blocks; count_ 55
  // gives used 56 and one block.
  if (used > kBlockSize - 8) {
    std::memset(buffer_ + used, 0, kBlockSize - used);
    HashBlock(buffer_);
    used = 0;
  }
  std::memset(buffer_ + used, 0, kBlockSize - 8 - used);
  const uint64_t bits = count_ << 3;
  for (int i = 0; i < 8; ++i) {
    const int shift = bigEndianLength ? 56 - 8 * i : 8 * i;
    buffer_[kBlockSize - 8 + i] = static_cast<uint8_t>(bits >> shift);
  }
  HashBlock(buffer_);
}

void THash_MD4::StoreDigestLittleEndian(int words) {
  for (int i = 0; i < words; ++i) {
    for (int j = 0; j < 4; ++j) digest_[4 * i + j] = static_cast<uint8_t>(chain_[i] >> (8 * j));
  }
}

void THash_MD4::StoreDigestBigEndian(int words) {
  for (int i = 0; i < words; ++i) {
    for (int j = 0; j < 4; ++j) digest_[4 * i + j] = static_cast<uint8_t>(chain_[i] >> (24 - 8 * j));
  }
}

}  // namespace davuzi
