// Twofish block function: the paper's vectors, libgcrypt for 128/256-bit keys, Botan for
// 192-bit keys (which libgcrypt refuses), and the zero padding of odd key lengths.
#include "engine/process/Enc_Twofish.h"

#include <botan/block_cipher.h>
#include <gtest/gtest.h>

#include "tests/support/CipherTestSupport.h"

namespace davuzi {
namespace {

using testing::Bytes;
using testing::Hex;

// Encrypts or decrypts whole 16-byte blocks in place (ECB). out.size()/16 drops any partial tail,
// which is left as given.
Bytes BotanTwofish(const Bytes& key, const Bytes& data, bool encrypt) {
  auto cipher = Botan::BlockCipher::create_or_throw("Twofish");
  cipher->set_key(key.data(), key.size());
  Bytes out = data;
  if (encrypt)
    cipher->encrypt_n(out.data(), out.data(), out.size() / 16);
  else
    cipher->decrypt_n(out.data(), out.data(), out.size() / 16);
  return out;
}

TEST(EncTwofish, MatchesPaperVectors) {
  struct Case {
    const char* key;
    // Every row encrypts the 16-byte zero block; the three keys are 16, 24 and 32 bytes long.
    const char* cipher;  // of an all-zero block
  };
  const Case cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  const Bytes zero(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(testing::RawBlocks<TEnc_Twofish>(Hex(c.key), zero, true), Hex(c.cipher));
    EXPECT_EQ(testing::RawBlocks<TEnc_Twofish>(Hex(c.key), Hex(c.cipher), false), zero);
  }
}

TEST(EncTwofish, OwnKnownAnswerHolds) { testing::ExpectOwnKnownAnswer<TEnc_Twofish>(); }

// Pairs a key length with its reference function. The lambdas capture nothing, so they convert to
// the plain function pointer.
TEST(EncTwofish, AgreesWithReferenceLibrariesOnRandomKeys) {
  struct Case {
    size_t keyLength;
    Bytes (*reference)(const Bytes& key, const Bytes& data, bool encrypt);
  };
  const Case cases[] = {
      {16, [](const Bytes& k, const Bytes& d,
              bool e) { return testing::GcryptEcb(GCRY_CIPHER_TWOFISH128, k, d, e); }},
      {24, &BotanTwofish},
      {32, [](const Bytes& k, const Bytes& d,
              bool e) { return testing::GcryptEcb(GCRY_CIPHER_TWOFISH, k, d, e); }},
  };
  // A fixed seed keeps the random keys the same across runs.
  std::mt19937 rng(1998);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLength);
    for (int round = 0; round < 64; ++round) {
      Bytes key = testing::RandomBytes(c.keyLength, rng);
      // Eight 16-byte blocks per key.
      Bytes data = testing::RandomBytes(16 * 8, rng);
      Bytes expected = c.reference(key, data, true);
      ASSERT_EQ(testing::RawBlocks<TEnc_Twofish>(key, data, true), expected);
      ASSERT_EQ(testing::RawBlocks<TEnc_Twofish>(key, expected, false), data);
    }
  }
}

// A key between the standard lengths is zero-padded up to the next one; longer keys are cut.
TEST(EncTwofish, ShortKeysAreZeroPadded) {
  struct Case {
    int given;
    size_t padded;
  };
  // Each given length pads with zeros up to the next standard length: 20 bytes get 4 zeros to make
  // 24. 40 bytes are cut to 32 and 0 bytes become a zero 16-byte key.
  const Case cases[] = {{0, 16}, {1, 16}, {15, 16}, {17, 24}, {20, 24}, {25, 32}, {31, 32}, {40, 32}};
  const Bytes data = testing::RandomBytes(32, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Bytes key = testing::RandomBytes(static_cast<size_t>(c.given), 100 + c.given);
    Bytes padded = key;
    padded.resize(c.padded, 0);
    // Botan gets the padded key explicitly, so equal output shows the cipher padded in the same
    // way.
    EXPECT_EQ(testing::RawBlocks<TEnc_Twofish>(key, data, true), BotanTwofish(padded, data, true));
  }
}

}  // namespace
}  // namespace davuzi
