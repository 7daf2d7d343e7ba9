// Blowfish block function: published vectors and agreement with libgcrypt on random keys.
#include "engine/process/Enc_Blowfish.h"

#include <gtest/gtest.h>

#include "tests/support/CipherTestSupport.h"

namespace davuzi {
namespace {

using testing::Bytes;
using testing::Hex;

// Each row is checked both ways: the key encrypts plain to cipher and decrypts cipher back to
// plain.
TEST(EncBlowfish, MatchesPublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // Schneier's test set, including two of its variable-key-length rows.
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // RawBlocks with true encrypts and with false decrypts.
    EXPECT_EQ(testing::RawBlocks<TEnc_Blowfish>(Hex(c.key), Hex(c.plain), true), Hex(c.cipher));
    EXPECT_EQ(testing::RawBlocks<TEnc_Blowfish>(Hex(c.key), Hex(c.cipher), false), Hex(c.plain));
  }
}

TEST(EncBlowfish, OwnKnownAnswerHolds) { testing::ExpectOwnKnownAnswer<TEnc_Blowfish>(); }

// libgcrypt takes Blowfish keys from 1 byte on (it refuses only an empty one).
TEST(EncBlowfish, AgreesWithLibgcryptForKeyLengths1To56) {
  // A fixed seed gives the same keys and data on every run.
  std::mt19937 rng(1993);
  for (size_t keyLength = 1; keyLength <= 56; ++keyLength) {
    SCOPED_TRACE(keyLength);
    for (int round = 0; round < 4; ++round) {
      Bytes key = testing::RandomBytes(keyLength, rng);
      // Sixteen 8-byte blocks per key.
      Bytes data = testing::RandomBytes(8 * 16, rng);
      Bytes expected = testing::GcryptEcb(GCRY_CIPHER_BLOWFISH, key, data, true);
      ASSERT_EQ(testing::RawBlocks<TEnc_Blowfish>(key, data, true), expected);
      ASSERT_EQ(testing::RawBlocks<TEnc_Blowfish>(key, expected, false), data);
    }
  }
}

// Only the first 56 bytes of an 80-byte key take effect.
TEST(EncBlowfish, KeyBeyond56BytesIsCut) {
  Bytes longKey = testing::RandomBytes(80, 5);
  Bytes key56(longKey.begin(), longKey.begin() + 56);
  Bytes data = testing::RandomBytes(64, 6);
  EXPECT_EQ(testing::RawBlocks<TEnc_Blowfish>(longKey, data, true),
            testing::RawBlocks<TEnc_Blowfish>(key56, data, true));
}

}  // namespace
}  // namespace davuzi
