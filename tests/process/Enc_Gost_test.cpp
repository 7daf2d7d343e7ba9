// GOST 28147-89 block function with the GOST R 34.11-94 test S-boxes: a published
// value and agreement with libgcrypt on random keys.
#include "engine/process/Enc_Gost.h"

#include <gtest/gtest.h>

#include "tests/support/CipherTestSupport.h"

namespace davuzi {
namespace {

using testing::Bytes;
using testing::Hex;

constexpr const char* kTestParamSetOid = "1.2.643.2.2.30.0";

TEST(EncGost, MatchesPublishedVector) {
  const Bytes key = Hex("BE5EC2006CFF9DCF52354959F1FF0CBFE95061B5A648C10387069C25997C0672");
  const Bytes plain = Hex("0DF82802B741A292");
  const Bytes cipher = Hex("07F9027DF7F7DF89");
  EXPECT_EQ(testing::RawBlocks<TEnc_Gost>(key, plain, true), cipher);
  EXPECT_EQ(testing::RawBlocks<TEnc_Gost>(key, cipher, false), plain);
}

TEST(EncGost, OwnKnownAnswerHolds) { testing::ExpectOwnKnownAnswer<TEnc_Gost>(); }

// libgcrypt reads block and key as little-endian words, as this cipher does, so the bytes
// compare directly.
TEST(EncGost, AgreesWithLibgcryptTestParamSet) {
  std::mt19937 rng(1989);
  for (int round = 0; round < 200; ++round) {
    Bytes key = testing::RandomBytes(32, rng);
    Bytes data = testing::RandomBytes(8 * 8, rng);
    Bytes expected = testing::GcryptEcb(GCRY_CIPHER_GOST28147, key, data, true, kTestParamSetOid);
    ASSERT_EQ(testing::RawBlocks<TEnc_Gost>(key, data, true), expected) << round;
    ASSERT_EQ(testing::RawBlocks<TEnc_Gost>(key, expected, false), data) << round;
  }
}

TEST(EncGost, ShortKeyIsZeroPadded) {
  const Bytes data = testing::RandomBytes(16, 4);
  for (int given : {0, 1, 20, 31}) {
    SCOPED_TRACE(given);
    Bytes key = testing::RandomBytes(static_cast<size_t>(given), 40 + given);
    Bytes padded = key;
    padded.resize(32, 0);
    EXPECT_EQ(testing::RawBlocks<TEnc_Gost>(key, data, true),
              testing::GcryptEcb(GCRY_CIPHER_GOST28147, padded, data, true, kTestParamSetOid));
  }
}

}  // namespace
}  // namespace davuzi
