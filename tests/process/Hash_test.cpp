// The block hashes (MD4, RIPEMD-160, SHA-0) and the digest text forms: known answers,
// differential checks against libgcrypt and an independent SHA-0, digest wiping.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <typeinfo>
#include <string>
#include <vector>

#include "engine/process/HashBase.h"
#include "engine/process/Hash_CheckSum.h"
#include "engine/process/Hash_MD.h"
#include "engine/process/Hash_RipeMD.h"
#include "engine/process/Hash_SHA.h"
#include "tests/support/TestBytes.h"

namespace davuzi {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// Copies exactly DigestSize bytes of the current digest.
Bytes Digest(THash& hash) { return Bytes(hash.DigestBytes(), hash.DigestBytes() + hash.DigestSize()); }

// Resetting first discards whatever state the object held before.
Bytes HashInOnePiece(THash& hash, const Bytes& data) {
  hash.HashReset();
  hash.HashUpdate(data.data(), data.size());
  hash.HashFinal();
  return Digest(hash);
}

// Random piece lengths, mostly small so that block boundaries fall everywhere.
Bytes HashInPieces(THash& hash, const Bytes& data, uint32_t seed) {
  std::mt19937 random(seed);
  hash.HashReset();
  size_t pos = 0;
  while (pos < data.size()) {
    // One piece in four is up to 999 bytes and the rest are up to 69, so updates both straddle and
    // span whole 64-byte blocks. Zero-length pieces also occur.
    size_t piece = random() % 4 == 0 ? random() % 1000 : random() % 70;
    piece = std::min(piece, data.size() - pos);
    hash.HashUpdate(data.data() + pos, piece);
    pos += piece;
  }
  hash.HashFinal();
  return Digest(hash);
}

// SHA-0 straight from the standard's description: pad, expand to 80 words, 80 steps.
Bytes ReferenceSha0(const Bytes& message) {
  Bytes padded = message;
  // Padding is 0x80, then zeros until the length is 56 mod 64, then the 64-bit big-endian bit
  // count. A 55-byte message fills exactly one block, while a 56-byte one needs two (120 + 8 = 128
  // bytes).
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  for (int i = 7; i >= 0; --i) padded.push_back(static_cast<uint8_t>(bits >> (8 * i)));

  // These are the standard initial chaining values shared by SHA-0 and SHA-1.
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (size_t block = 0; block < padded.size(); block += 64) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
      const uint8_t* p = &padded[block + 4 * t];
      w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // The expansion has no rotate-by-one, which is what sets SHA-0 apart from SHA-1.
    for (int t = 16; t < 80; ++t) w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      // Four 20-step rounds: choose, parity, majority, parity, each with its own constant.
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t temp = std::rotl(a, 5) + f + e + w[t] + k;
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = temp;
    }
    // The block's result is added into the chaining values, modulo 2^32.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  Bytes digest;
  for (uint32_t word : h) {
    // Each word is emitted high byte first.
    for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(static_cast<uint8_t>(word >> shift));
  }
  return digest;
}

Bytes GcryptDigest(int algorithm, const Bytes& data) {
  // Sizes the buffer from libgcrypt's digest length for the algorithm and hashes in one call.
  Bytes digest(gcry_md_get_algo_dlen(algorithm));
  gcry_md_hash_buffer(algorithm, digest.data(), data.data(), data.size());
  return digest;
}

Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  // Takes two hex digits per byte; a trailing odd digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Lengths around the padding boundaries (55/56 bytes of the last block), whole blocks
// and larger inputs up to a few hundred KiB.
const size_t kLengths[] = {0,   1,   2,   3,    55,   56,   57,    63,    64,     65,
                           119, 120, 127, 128,  129,  191,  1000,  4095,  65536,  65537,
                           300 * 1024 + 13};

// Runs `check` with the processor's SHA instructions on (where present) and off.
void ForEachShaPath(const std::function<void()>& check) {
  // Saves the setting and restores it afterwards so later tests keep the process-wide choice. The
  // trace reads the setting back rather than using `on`, so it labels the path actually in effect.
  const bool saved = ShaUsesProcessorInstructions();
  for (bool on : {true, false}) {
    SetShaUsesProcessorInstructions(on);
    SCOPED_TRACE(ShaUsesProcessorInstructions() ? "SHA instructions" : "portable code");
    check();
  }
  SetShaUsesProcessorInstructions(saved);
}

class HashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // libgcrypt needs a version check and the initialization-finished control before any hashing.
    // Secure memory is switched off first.
    ASSERT_NE(gcry_check_version(nullptr), nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  }
};

TEST_F(HashTest, Sha0OfAbcAndItsTextForms) {
  ForEachShaPath([] {
    THash_SHA sha;
    EXPECT_EQ(HashInOnePiece(sha, BytesOf("abc")), FromHex("0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880"));
    EXPECT_EQ(sha.DigestText(16), "0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880");
    // Formats 0 and 64 both give the DigestTextEncode form. Its last group, 0xF8 0x80, yields
    // digits "+IA", and the trailing zero digit "A" is dropped before the "=".
    EXPECT_EQ(sha.DigestText(0), "AWS4qRTNKl50xPf/CCxNl/Ht+I=");
    EXPECT_EQ(sha.DigestText(64), "AWS4qRTNKl50xPf/CCxNl/Ht+I=");
  });
}

TEST_F(HashTest, OtherFormatsGiveTheRawDigest) {
  THash_SHA sha;
  const Bytes digest = HashInOnePiece(sha, BytesOf("abc"));
  // Any format other than 0, 16 or 64 returns the digest bytes as they are, including negative and
  // out-of-range values.
  for (int format : {1, 8, 32, -1, 256}) {
    const std::string raw = sha.DigestText(format);
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), digest) << "format " << format;
  }
}

TEST_F(HashTest, Sha0MultiBlockVectorAgreesWithReference) {
  // This 56-byte message pads to two blocks. The reference is checked against the constant first
  // so it can be trusted in later tests.
  const Bytes message = BytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  const Bytes expected = FromHex("D2516EE1ACFA5BAF33DFC1C471E438449EF134C8");
  EXPECT_EQ(ReferenceSha0(message), expected);
  ForEachShaPath([&] {
    THash_SHA sha;
    EXPECT_EQ(HashInOnePiece(sha, message), expected);
  });
}

TEST_F(HashTest, EachClassPassesItsKnownAnswer) {
  std::vector<std::unique_ptr<THash>> hashes;
  hashes.push_back(std::make_unique<THash_MD4>());
  hashes.push_back(std::make_unique<THash_RipeMD160>());
  hashes.push_back(std::make_unique<THash_SHA>());
  hashes.push_back(std::make_unique<THash_XOR32>());
  hashes.push_back(std::make_unique<THash_CRC32>());
  for (auto& hash : hashes) {
    const THashKnownAnswer& answer = hash->KnownAnswer();
    // Stops here if the sizes differ, before answer.digestSize bytes are read from the known
    // answer.
    ASSERT_EQ(answer.digestSize, hash->DigestSize());
    EXPECT_EQ(HashInOnePiece(*hash, BytesOf(answer.message)),
              Bytes(answer.digest, answer.digest + answer.digestSize))
        << typeid(*hash).name();
  }
}

struct GcryptCase {
  const char* name;
  std::function<std::unique_ptr<THash>()> make;
  int algorithm;
};

TEST_F(HashTest, MD4AndRipeMD160MatchLibgcrypt) {
  const GcryptCase cases[] = {
      {"MD4", [] { return std::make_unique<THash_MD4>(); }, GCRY_MD_MD4},
      {"RIPEMD-160", [] { return std::make_unique<THash_RipeMD160>(); }, GCRY_MD_RMD160},
  };
  for (const auto& c : cases) {
    // Fails early if this libgcrypt build cannot compute the algorithm.
    ASSERT_EQ(gcry_md_test_algo(c.algorithm), 0) << c.name;
    auto hash = c.make();
    for (size_t length : kLengths) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << length << " bytes");
      const Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 1);
      const Bytes expected = GcryptDigest(c.algorithm, data);
      EXPECT_EQ(HashInOnePiece(*hash, data), expected);
      // For length 0 the seed is 0, and the loop makes no updates at all.
      EXPECT_EQ(HashInPieces(*hash, data, static_cast<uint32_t>(length) * 7), expected);
    }
  }
}

TEST_F(HashTest, Sha0MatchesReferenceInOnePieceAndInPieces) {
  ForEachShaPath([] {
    THash_SHA sha;
    for (size_t length : kLengths) {
      SCOPED_TRACE(::testing::Message() << length << " bytes");
      const Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 99);
      const Bytes expected = ReferenceSha0(data);
      EXPECT_EQ(HashInOnePiece(sha, data), expected);
      EXPECT_EQ(HashInPieces(sha, data, static_cast<uint32_t>(length) * 3), expected);
    }
  });
}

TEST_F(HashTest, Sha0IsNotSha1) {
  // Guards against the rotation of SHA-1 creeping in: the two must differ.
  const Bytes data = BytesOf("abc");
  THash_SHA sha;
  // The SHA-1 digest comes from libgcrypt.
  EXPECT_NE(HashInOnePiece(sha, data), GcryptDigest(GCRY_MD_SHA1, data));
}

TEST_F(HashTest, ResetObjectGivesTheDigestOfAFreshOne) {
  const Bytes first = RandomBytes(200, 1);
  const Bytes second = RandomBytes(77, 2);
  std::vector<std::unique_ptr<THash>> hashes;
  hashes.push_back(std::make_unique<THash_MD4>());
  hashes.push_back(std::make_unique<THash_RipeMD160>());
  hashes.push_back(std::make_unique<THash_SHA>());
  hashes.push_back(std::make_unique<THash_XOR32>());
  hashes.push_back(std::make_unique<THash_CRC32>());
  for (auto& hash : hashes) {
    SCOPED_TRACE(typeid(*hash).name());
    const Bytes empty = HashInOnePiece(*hash, {});
    const Bytes ofSecond = HashInOnePiece(*hash, second);
    // Used, finished, then reset in the middle of a block and reused.
    hash->HashReset();
    hash->HashUpdate(first.data(), first.size());
    hash->HashFinal();
    hash->HashReset();
    // 13 bytes stay buffered as a partial block, which the next reset must drop.
    hash->HashUpdate(first.data(), 13);
    // A null pointer with length 0 is accepted as an update that changes nothing.
    hash->HashUpdate(nullptr, 0);
    EXPECT_EQ(HashInOnePiece(*hash, second), ofSecond);
    hash->HashReset();
    // Finishing right after a reset, with no data, must give the empty-input digest.
    hash->HashFinal();
    EXPECT_EQ(Digest(*hash), empty);
  }
}

TEST_F(HashTest, HashOfStringReturnsTextAndRawDigest) {
  // The optional second argument receives the raw 20-byte digest, while the return value is its
  // DigestTextEncode text.
  uint8_t raw[20] = {};
  EXPECT_EQ(HashOfString<THash_SHA>("abc", raw), "AWS4qRTNKl50xPf/CCxNl/Ht+I=");
  EXPECT_EQ(Bytes(raw, raw + 20), FromHex("0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880"));
  EXPECT_EQ(HashOfString<THash_SHA>("abc"), HashOfString<THash_SHA>("abc"));
  EXPECT_NE(HashOfString<THash_SHA>("abc"), HashOfString<THash_SHA>("abd"));
  // The bytes of the text only: an embedded zero counts, no terminator is added.
  EXPECT_EQ(HashOfString<THash_SHA>(std::string_view("a\0b", 3)),
            DigestTextEncode(ReferenceSha0({'a', 0, 'b'}).data(), 20));
  // An empty string hashes as the empty message.
  EXPECT_EQ(HashOfString<THash_SHA>(""), DigestTextEncode(ReferenceSha0({}).data(), 20));
}

TEST_F(HashTest, DestroyedObjectLeavesItsDigestZeroed) {
  const std::function<THash*(void*)> makers[] = {
      [](void* at) -> THash* { return new (at) THash_MD4; },
      [](void* at) -> THash* { return new (at) THash_RipeMD160; },
      [](void* at) -> THash* { return new (at) THash_SHA; },
      [](void* at) -> THash* { return new (at) THash_XOR32; },
      [](void* at) -> THash* { return new (at) THash_CRC32; },
  };
  for (const auto& make : makers) {
    // Placement new into local storage keeps the memory readable after the destructor runs.
    alignas(std::max_align_t) unsigned char storage[512];
    static_assert(sizeof(THash_SHA) <= sizeof(storage));
    THash* hash = make(storage);
    hash->HashUpdate("secret", 6);
    hash->HashFinal();
    // Reading through a volatile pointer keeps the reads after destruction from being optimized
    // away.
    const volatile unsigned char* digest = hash->DigestBytes();
    const int size = hash->DigestSize();
    bool anyNonZero = false;
    for (int i = 0; i < size; ++i) anyNonZero |= digest[i] != 0;
    // A non-zero digest must be seen first, or the all-zero check afterwards would prove nothing.
    ASSERT_TRUE(anyNonZero);
    // The destructor is called directly because the storage is a local buffer, not heap memory.
    hash->~THash();
    for (int i = 0; i < size; ++i) EXPECT_EQ(digest[i], 0) << "byte " << i;
  }
}

struct EncodeCase {
  Bytes input;
  std::string expected;
};

TEST(DigestTextEncodeTest, DropsTrailingZeroDigitsOfEachGroup) {
  const EncodeCase cases[] = {
      {{}, ""},
      {BytesOf("abc"), "YWJj"},
      {BytesOf("A"), "QQ=="},
      {BytesOf("AB"), "QUI="},
      {{0x41, 0x00, 0x00}, "QQ"},            // trailing zero digits dropped
      {{0x00, 0x00, 0x00}, ""},              // a zero group emits nothing
      {{0x00, 0x10, 0x00}, "AB"},            // leading zero digits stay
      {{0x00, 0x00, 0x01}, "AAAB"},
      {{0x00}, "=="},
      {{0x00, 0x00}, "="},
      {{0xFF, 0xFF, 0xFF}, "////"},
      {{0x41, 0x00, 0x00, 0x41}, "QQQQ=="},
      {BytesOf("Man is"), "TWFuIGlz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestTextEncode(c.input.data(), c.input.size()), c.expected);
  }
}

TEST(DigestTextEncodeTest, HexIsUpperCaseHighDigitFirst) {
  // Each byte becomes two upper-case hex digits, high nibble first. A null pointer with length 0
  // gives the empty string.
  const Bytes bytes = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(DigestTextHex(bytes.data(), bytes.size()), "000FA0FF");
  EXPECT_EQ(DigestTextHex(nullptr, 0), "");
}

}  // namespace
}  // namespace davuzi
