// The cipher framework over all three ciphers: the five chaining modes and their final
// partial blocks, key set-up from a password, the IV, wiping, and use before a key.
#include "engine/process/EncryptBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/process/Enc_Blowfish.h"
#include "engine/process/Enc_Gost.h"
#include "engine/process/Enc_Twofish.h"
#include "engine/process/Hash_SHA.h"
#include "tests/support/CipherTestSupport.h"

namespace davuzi {
namespace {

using testing::Bytes;

// Ties each cipher class to its libgcrypt algorithm. sboxOid is set only for GOST, which needs a
// named S-box set.
struct CipherKind {
  const char* name;
  TEncryptClass cipherClass;
  int gcryptAlgo;
  const char* sboxOid;
  size_t keySize;  // a raw key length libgcrypt takes as it is
};

const CipherKind kCiphers[] = {
    {"TEnc_Blowfish", EncryptClassOf<TEnc_Blowfish>(), GCRY_CIPHER_BLOWFISH, nullptr, 16},
    {"TEnc_Twofish", EncryptClassOf<TEnc_Twofish>(), GCRY_CIPHER_TWOFISH, nullptr, 32},
    {"TEnc_Gost", EncryptClassOf<TEnc_Gost>(), GCRY_CIPHER_GOST28147, "1.2.643.2.2.30.0", 32},
};

// The mode is set before Init. An empty iv passes nullptr, so Init chooses the IV.
std::unique_ptr<TEncrypt> Keyed(const CipherKind& kind, uint8_t mode, const Bytes& key,
                                const Bytes& iv = {}) {
  auto cipher = kind.cipherClass.Create();
  cipher->SetMode(mode);
  cipher->Init(key.data(), static_cast<int>(key.size()), iv.empty() ? nullptr : iv.data());
  return cipher;
}

Bytes Encrypt(TEncrypt& cipher, const Bytes& plain) {
  Bytes out(plain.size());
  cipher.EncryptBuffer(plain.data(), out.data(), static_cast<int64_t>(out.size()));
  return out;
}

Bytes Decrypt(TEncrypt& cipher, const Bytes& data) {
  Bytes out(data.size());
  cipher.DecryptBuffer(data.data(), out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// Copies BlockSize bytes from a register such as Vector, Feedback or Scratch.
Bytes Block(const TEncrypt& cipher, const uint8_t* bytes) { return Bytes(bytes, bytes + cipher.BlockSize()); }

// The chaining modes written out from their definitions with the raw block function:
// the model the framework is compared with where no library offers the mode. Leaves the
// final feedback register in `feedbackOut`.
Bytes ModelEncrypt(TEncrypt& raw, uint8_t mode, const Bytes& plain, Bytes& feedbackOut) {
  const size_t n = static_cast<size_t>(raw.BlockSize());
  Bytes feedback = Block(raw, raw.Vector()), out(plain.size());
  // The block is taken by value, so the caller's feedback is not changed by the encryption.
  auto e = [&](Bytes block) {
    raw.EncryptBlock(block.data());
    return block;
  };
  size_t at = 0;
  // In CFB8 and OFB8 each byte encrypts the whole register and uses the first keystream byte. The
  // register then shifts left one byte and takes the ciphertext byte (CFB8) or the keystream byte
  // (OFB8).
  if (mode == emCFB8 || mode == emOFB8) {
    for (; at < plain.size(); ++at) {
      Bytes t = e(feedback);
      out[at] = plain[at] ^ t[0];
      feedback.erase(feedback.begin());
      feedback.push_back(mode == emCFB8 ? out[at] : t[0]);
    }
    feedbackOut = feedback;
    return out;
  }
  for (; at + n <= plain.size(); at += n) {
    Bytes p(plain.begin() + at, plain.begin() + at + n);
    // ECB encrypts each block alone; the feedback register is never touched.
    if (mode == emECB) {
      Bytes c = e(p);
      std::copy(c.begin(), c.end(), out.begin() + at);
      continue;
    }
    // Every other mode xors the block with feedback before encrypting it.
    for (size_t i = 0; i < n; ++i) p[i] ^= feedback[i];
    Bytes c = e(p);
    std::copy(c.begin(), c.end(), out.begin() + at);
    // CBC keeps C as the next feedback. emFeedbackXor keeps C xor the old feedback; with feedback
    // F and output C, the next register is C^F.
    for (size_t i = 0; i < n; ++i) feedback[i] = mode == emFeedbackXor ? c[i] ^ feedback[i] : c[i];
  }
  // For a partial tail, ECB copies the plaintext unchanged. Other modes xor it with E(feedback),
  // and emFeedbackXor also folds that keystream into the register. For 20 bytes in 16-byte blocks,
  // bytes 16 to 19 use the first 4 keystream bytes.
  if (at < plain.size()) {
    if (mode == emECB) {
      std::copy(plain.begin() + at, plain.end(), out.begin() + at);
    } else {
      Bytes t = e(feedback);
      for (size_t i = at; i < plain.size(); ++i) out[i] = plain[i] ^ t[i - at];
      if (mode == emFeedbackXor)
        for (size_t i = 0; i < n; ++i) feedback[i] ^= t[i];
    }
  }
  feedbackOut = feedback;
  return out;
}

TEST(Encrypt, EveryModeAndLengthRoundTripsInPlaceAndOutOfPlace) {
  for (const CipherKind& kind : kCiphers) {
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode));
      auto cipher = Keyed(kind, mode, testing::RandomBytes(kind.keySize, mode));
      // Every length from 0 to 300 covers empty input, partial blocks and several whole blocks for
      // both block sizes.
      for (size_t length = 0; length <= 300; ++length) {
        const Bytes plain = testing::RandomBytes(length, static_cast<uint32_t>(length));
        // The chain carries over between calls, so each of the four passes starts again from the
        // IV.
        cipher->ResetChain();
        const Bytes sealed = Encrypt(*cipher, plain);
        ASSERT_EQ(sealed.size(), plain.size());
        // The inequality check is skipped where output may equal input: short lengths, where this
        // can happen by chance, and ECB shorter than one block, whose tail stays plain.
        if (length >= 8 && (mode != emECB || length >= static_cast<size_t>(cipher->BlockSize()))) {
          ASSERT_NE(sealed, plain) << length;
        }
        cipher->ResetChain();
        Bytes inPlace = plain;
        // Same source and destination must give the same bytes as separate buffers.
        cipher->EncryptBuffer(inPlace.data(), inPlace.data(), static_cast<int64_t>(length));
        ASSERT_EQ(inPlace, sealed) << length;
        cipher->ResetChain();
        ASSERT_EQ(Decrypt(*cipher, sealed), plain) << length;
        cipher->ResetChain();
        cipher->DecryptBuffer(inPlace.data(), inPlace.data(), static_cast<int64_t>(length));
        ASSERT_EQ(inPlace, plain) << length;
      }
    }
  }
}

// ECB, CBC over whole blocks and CFB with 8-bit feedback are standard modes: libgcrypt
// given the same key and IV must agree byte for byte.
TEST(Encrypt, StandardModesAgreeWithLibgcrypt) {
  struct Case {
    uint8_t mode;
    int gcryptMode;
    bool wholeBlocksOnly;
  };
  const Case cases[] = {{emECB, GCRY_CIPHER_MODE_ECB, true},
                        {emCBC, GCRY_CIPHER_MODE_CBC, true},
                        {emCFB8, GCRY_CIPHER_MODE_CFB8, false}};
  for (const CipherKind& kind : kCiphers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(c.mode));
      const Bytes key = testing::RandomBytes(kind.keySize, 11);
      auto cipher = Keyed(kind, c.mode, key);
      const size_t blockSize = static_cast<size_t>(cipher->BlockSize());
      // ECB takes no IV. The other modes give libgcrypt the cipher's own IV so both start from the
      // same register.
      const Bytes iv = c.mode == emECB ? Bytes{} : Block(*cipher, cipher->Vector());
      for (size_t length : {blockSize, 5 * blockSize, size_t{4096}, size_t{3}, size_t{37}}) {
        // ECB and CBC are compared only on whole blocks; lengths 3 and 37 reach the CFB8 case
        // only.
        if (c.wholeBlocksOnly && length % blockSize != 0) continue;
        const Bytes plain = testing::RandomBytes(length, static_cast<uint32_t>(length) + 1);
        const Bytes expected =
            testing::GcryptCrypt(kind.gcryptAlgo, c.gcryptMode, key, iv, plain, true, kind.sboxOid);
        cipher->ResetChain();
        ASSERT_EQ(Encrypt(*cipher, plain), expected) << length;
        cipher->ResetChain();
        ASSERT_EQ(Decrypt(*cipher, expected), plain) << length;
      }
    }
  }
}

// Modes 0 and 3 and the partial blocks of modes 0, 1 and 4 exist in no library: compare
// with the modes written out from their definitions.
TEST(Encrypt, ModesFollowTheirDefinitions) {
  for (const CipherKind& kind : kCiphers) {
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode));
      const Bytes key = testing::RandomBytes(kind.keySize, 21);
      auto cipher = Keyed(kind, mode, key);
      // A second object with the same key, so the model's use of EncryptBlock cannot disturb the
      // chain of the cipher under test.
      auto raw = Keyed(kind, mode, key);
      for (size_t length : {1, 7, 8, 9, 15, 16, 17, 20, 33, 100}) {
        const Bytes plain = testing::RandomBytes(length, static_cast<uint32_t>(length) + 2);
        cipher->ResetChain();
        Bytes feedback;
        ASSERT_EQ(Encrypt(*cipher, plain), ModelEncrypt(*raw, mode, plain, feedback)) << length;
        // ECB has no chain; the register stays at the IV.
        ASSERT_EQ(Block(*cipher, cipher->Feedback()), feedback) << length;
      }
    }
  }
}

TEST(Encrypt, TwofishMode0TwentyBytesEndsWithFeedbackKeystream) {
  const CipherKind& twofish = kCiphers[1];
  // A 20-byte key and 20 bytes of data give one whole 16-byte block plus a 4-byte tail.
  const Bytes key = testing::RandomBytes(20, 5);
  auto cipher = Keyed(twofish, emFeedbackXor, key);
  const Bytes plain = testing::RandomBytes(20, 6);
  const Bytes sealed = Encrypt(*cipher, plain);

  // First block: C1 = E(P1 xor IV); then F = C1 xor IV, and the tail is P xor E(F).
  auto raw = Keyed(twofish, emFeedbackXor, key);
  Bytes first(plain.begin(), plain.begin() + 16);
  for (int i = 0; i < 16; ++i) first[i] ^= raw->Vector()[i];
  raw->EncryptBlock(first.data());
  EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 16), first);
  Bytes feedback(16);
  // In mode 0 the feedback after the first block is C1 xor IV; its encryption is the tail's
  // keystream.
  for (int i = 0; i < 16; ++i) feedback[i] = first[i] ^ raw->Vector()[i];
  raw->EncryptBlock(feedback.data());
  for (int i = 16; i < 20; ++i) EXPECT_EQ(sealed[i], plain[i] ^ feedback[i - 16]) << i;

  cipher->ResetChain();
  EXPECT_EQ(Decrypt(*cipher, sealed), plain);
}

TEST(Encrypt, BlowfishEcbLeavesPartialTailPlain) {
  // Blowfish has 8-byte blocks, so 13 bytes are one encrypted block and 5 plain bytes.
  auto cipher = Keyed(kCiphers[0], emECB, testing::RandomBytes(16, 7));
  const Bytes plain = testing::RandomBytes(13, 8);
  const Bytes sealed = Encrypt(*cipher, plain);
  EXPECT_NE(Bytes(sealed.begin(), sealed.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
  EXPECT_EQ(Bytes(sealed.begin() + 8, sealed.end()), Bytes(plain.begin() + 8, plain.end()));
  EXPECT_EQ(Decrypt(*cipher, sealed), plain);
}

TEST(Encrypt, ConsecutiveCallsOfWholeBlocksEqualOneCall) {
  // 4196 = 4096 + 100. 4096 is a multiple of 8 and of 16, so the first call ends on a block
  // boundary and hands its chain to the second.
  const Bytes plain = testing::RandomBytes(4196, 9);
  for (const CipherKind& kind : kCiphers) {
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode));
      auto cipher = Keyed(kind, mode, testing::RandomBytes(kind.keySize, 10));
      const Bytes whole = Encrypt(*cipher, plain);
      cipher->ResetChain();
      Bytes split(plain.size());
      cipher->EncryptBuffer(plain.data(), split.data(), 4096);
      cipher->EncryptBuffer(plain.data() + 4096, split.data() + 4096, 100);
      EXPECT_EQ(split, whole);
      cipher->ResetChain();
      Bytes back(plain.size());
      cipher->DecryptBuffer(whole.data(), back.data(), 4096);
      cipher->DecryptBuffer(whole.data() + 4096, back.data() + 4096, 100);
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(Encrypt, ZeroLengthChangesNothing) {
  for (const CipherKind& kind : kCiphers) {
    auto cipher = Keyed(kind, emFeedbackXor, testing::RandomBytes(kind.keySize, 12));
    const Bytes plain = testing::RandomBytes(static_cast<size_t>(cipher->BlockSize()), 13);
    // After this call the chain is off the IV, so a zero-length call that reset it would show.
    Encrypt(*cipher, plain);  // moves the chain off the IV
    const Bytes feedback = Block(*cipher, cipher->Feedback());
    uint8_t untouched = 0x5A;
    cipher->EncryptBuffer(&untouched, &untouched, 0);
    // Null pointers are accepted with length 0; with length 16 they are refused (see
    // ImpossibleArgumentsAreRefused).
    cipher->DecryptBuffer(nullptr, nullptr, 0);
    EXPECT_EQ(untouched, 0x5A);
    EXPECT_EQ(Block(*cipher, cipher->Feedback()), feedback) << kind.name;
  }
}

// The key is the SHA-0 digest of the password, cut to the cipher's largest key (20 bytes
// for all three), and the IV is E(FF..FF) under it.
TEST(Encrypt, InitKeyUsesShaDigestOfPassword) {
  // An empty password, a short one and one over 1000 bytes.
  const std::string passwords[] = {"", "secret", std::string(1000, 'x') + "tail"};
  for (const CipherKind& kind : kCiphers) {
    for (const std::string& password : passwords) {
      SCOPED_TRACE(std::string(kind.name) + " password length " + std::to_string(password.size()));
      uint8_t digest[20];
      HashOfString<THash_SHA>(password, digest);
      // The raw digest used as a key is the reference that the password path must match.
      auto fromDigest = Keyed(kind, emFeedbackXor, Bytes(digest, digest + 20));

      auto fromPassword = kind.cipherClass.Create();
      fromPassword->InitKey(password);
      ASSERT_TRUE(fromPassword->Initialized());
      EXPECT_EQ(Block(*fromPassword, fromPassword->Vector()), Block(*fromDigest, fromDigest->Vector()));
      // Both schedules are compared over the whole KeyScheduleSize.
      EXPECT_TRUE(std::equal(fromPassword->KeySchedule(),
                             fromPassword->KeySchedule() + fromPassword->KeyScheduleSize(),
                             fromDigest->KeySchedule()));

      // Computes the expected IV independently: the all-0xFF block through the raw function under
      // the digest key.
      Bytes ones(static_cast<size_t>(fromDigest->BlockSize()), 0xFF);
      fromDigest->EncryptBlock(ones.data());
      EXPECT_EQ(Block(*fromPassword, fromPassword->Vector()), ones);
      EXPECT_EQ(Block(*fromPassword, fromPassword->Feedback()), ones);

      // The digest left in the hash object was encrypted in place, from the IV.
      ASSERT_NE(fromPassword->Hash(), nullptr);
      // fromDigest has not encrypted anything yet, so this starts from the IV in emFeedbackXor,
      // the mode the digest was encrypted in.
      const Bytes sealedDigest = Encrypt(*fromDigest, Bytes(digest, digest + 20));
      EXPECT_EQ(Bytes(fromPassword->Hash()->DigestBytes(), fromPassword->Hash()->DigestBytes() + 20),
                sealedDigest);
    }
  }
}

TEST(Encrypt, SamePasswordSameKeyAndIvOtherPasswordChangesBoth) {
  const Bytes plain = testing::RandomBytes(64, 14);
  for (const CipherKind& kind : kCiphers) {
    SCOPED_TRACE(kind.name);
    auto a = kind.cipherClass.Create(), b = kind.cipherClass.Create(), c = kind.cipherClass.Create();
    a->InitKey("password");
    b->InitKey("password");
    c->InitKey("Password");
    EXPECT_EQ(Block(*a, a->Vector()), Block(*b, b->Vector()));
    EXPECT_EQ(Encrypt(*a, plain), Encrypt(*b, plain));
    EXPECT_NE(Block(*a, a->Vector()), Block(*c, c->Vector()));
    // Same plaintext block through the raw function: differs only if the key does.
    Bytes blockA(plain.begin(), plain.begin() + a->BlockSize()), blockC = blockA;
    a->EncryptBlock(blockA.data());
    c->EncryptBlock(blockC.data());
    EXPECT_NE(blockA, blockC);
  }
}

TEST(Encrypt, InitKeyInEveryModeKeepsTheSameKeyAndIv) {
  for (const CipherKind& kind : kCiphers) {
    auto reference = kind.cipherClass.Create();
    reference->InitKey("mode independent");
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      auto cipher = kind.cipherClass.Create();
      cipher->SetMode(mode);
      cipher->InitKey("mode independent");
      EXPECT_EQ(Block(*cipher, cipher->Vector()), Block(*reference, reference->Vector()))
          << kind.name << int(mode);
      // After InitKey, in any mode, the feedback register starts equal to the IV.
      EXPECT_EQ(Block(*cipher, cipher->Feedback()), Block(*cipher, cipher->Vector()));
    }
  }
}

TEST(Encrypt, GivenIvIsUsedAsIs) {
  for (const CipherKind& kind : kCiphers) {
    auto probe = kind.cipherClass.Create();
    const Bytes iv = testing::RandomBytes(static_cast<size_t>(probe->BlockSize()), 15);
    // A given IV is copied into both the IV and the feedback register.
    auto cipher = Keyed(kind, emCBC, testing::RandomBytes(kind.keySize, 16), iv);
    EXPECT_EQ(Block(*cipher, cipher->Vector()), iv) << kind.name;
    EXPECT_EQ(Block(*cipher, cipher->Feedback()), iv) << kind.name;
  }
}

TEST(Encrypt, UseBeforeKeyRaisesCode3WithClassName) {
  for (const CipherKind& kind : kCiphers) {
    auto fresh = kind.cipherClass.Create();
    auto wiped = Keyed(kind, emFeedbackXor, testing::RandomBytes(kind.keySize, 17));
    wiped->Wipe();
    // Both a never-keyed cipher and a wiped one must refuse data in each direction.
    for (TEncrypt* cipher : {fresh.get(), wiped.get()}) {
      uint8_t data[32] = {};
      for (bool encrypt : {true, false}) {
        try {
          if (encrypt)
            cipher->EncryptBuffer(data, data, sizeof(data));
          else
            cipher->DecryptBuffer(data, data, sizeof(data));
          ADD_FAILURE() << kind.name << " accepted data without a key";
        } catch (const EEncryptException& e) {
          EXPECT_EQ(e.Code(), 3);
          EXPECT_EQ(std::string(e.what()),
                    std::string(kind.name) + " is not initialized call Init() or InitKey() before.");
        }
      }
      // Refused calls leave the data untouched.
      EXPECT_EQ(Bytes(data, data + 32), Bytes(32, 0));
    }
  }
}

TEST(Encrypt, FreshAndWipedStateIsTheSame) {
  struct Case {
    const CipherKind& kind;
    TCipherSizes sizes;
  };
  // Sizes in the order BlockSize, MaxKeySize, KeyScheduleSize for Blowfish, Twofish and GOST.
  const Case cases[] = {
      {kCiphers[0], {8, 56, 4168}}, {kCiphers[1], {16, 32, 4256}}, {kCiphers[2], {8, 32, 32}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    auto fresh = c.kind.cipherClass.Create();
    auto wiped = Keyed(c.kind, emOFB8, testing::RandomBytes(c.kind.keySize, 18));
    wiped->Wipe();
    EXPECT_STREQ(fresh->ClassName(), c.kind.name);
    for (TEncrypt* cipher : {fresh.get(), wiped.get()}) {
      EXPECT_EQ(cipher->BlockSize(), c.sizes.BlockSize);
      EXPECT_EQ(cipher->MaxKeySize(), c.sizes.MaxKeySize);
      EXPECT_EQ(cipher->KeyScheduleSize(), c.sizes.KeyScheduleSize);
      EXPECT_FALSE(cipher->Initialized());
      const Bytes ones(static_cast<size_t>(c.sizes.BlockSize), 0xFF);
      // Fresh and wiped ciphers alike have an all-0xFF IV and feedback, zero scratch and a zeroed
      // key schedule.
      EXPECT_EQ(Block(*cipher, cipher->Vector()), ones);
      EXPECT_EQ(Block(*cipher, cipher->Feedback()), ones);
      EXPECT_EQ(Block(*cipher, cipher->Scratch()), Bytes(ones.size(), 0));
      EXPECT_TRUE(std::all_of(cipher->KeySchedule(), cipher->KeySchedule() + c.sizes.KeyScheduleSize,
                              [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(fresh->Mode(), emFeedbackXor);
    EXPECT_EQ(wiped->Mode(), emOFB8);  // Wipe drops the key, not the mode
  }
}

TEST(Encrypt, ScratchIsZeroAfterEveryBufferCall) {
  for (const CipherKind& kind : kCiphers) {
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      auto cipher = Keyed(kind, mode, testing::RandomBytes(kind.keySize, 19));
      const Bytes zero(static_cast<size_t>(cipher->BlockSize()), 0);
      // 45 bytes end on a partial block in every mode, so the tail path has also run before
      // scratch is checked.
      Bytes data = testing::RandomBytes(45, 20);
      cipher->EncryptBuffer(data.data(), data.data(), static_cast<int64_t>(data.size()));
      EXPECT_EQ(Block(*cipher, cipher->Scratch()), zero) << kind.name << int(mode);
      cipher->DecryptBuffer(data.data(), data.data(), static_cast<int64_t>(data.size()));
      EXPECT_EQ(Block(*cipher, cipher->Scratch()), zero) << kind.name << int(mode);
    }
  }
}

TEST(Encrypt, ChangingModeKeepsKeyAndIv) {
  for (const CipherKind& kind : kCiphers) {
    auto cipher = kind.cipherClass.Create();
    cipher->InitKey("kept");
    const Bytes iv = Block(*cipher, cipher->Vector());
    const Bytes schedule(cipher->KeySchedule(), cipher->KeySchedule() + cipher->KeyScheduleSize());
    // Changing the mode keeps the key schedule and the IV.
    cipher->SetMode(emECB);
    EXPECT_TRUE(cipher->Initialized());
    EXPECT_EQ(Block(*cipher, cipher->Vector()), iv);
    EXPECT_EQ(Bytes(cipher->KeySchedule(), cipher->KeySchedule() + cipher->KeyScheduleSize()), schedule);
  }
}

TEST(Encrypt, ImpossibleArgumentsAreRefused) {
  auto cipher = Keyed(kCiphers[1], emCBC, testing::RandomBytes(16, 22));
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
  };
  uint8_t data[16] = {};
  // Modes above emECB are refused. A negative length, null data with a non-zero length and a null
  // key with size 16 are refused with the invalid-argument code.
  const Case cases[] = {
      {"mode 5", [&] { cipher->SetMode(5); }, kEncErrInvalidMode},
      {"mode 255", [&] { cipher->SetMode(255); }, kEncErrInvalidMode},
      {"negative length", [&] { cipher->EncryptBuffer(data, data, -1); }, kEncErrInvalidArgument},
      {"negative length decrypting", [&] { cipher->DecryptBuffer(data, data, -16); }, kEncErrInvalidArgument},
      {"no memory", [&] { cipher->EncryptBuffer(nullptr, data, 16); }, kEncErrInvalidArgument},
      {"no key memory", [&] { cipher->Init(nullptr, 16, nullptr); }, kEncErrInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "accepted";
    } catch (const EEncryptException& e) {
      EXPECT_EQ(e.Code(), c.code);
    }
  }
  // After every refusal the mode is unchanged and the buffer is untouched.
  EXPECT_EQ(cipher->Mode(), emCBC);
  EXPECT_EQ(Bytes(data, data + 16), Bytes(16, 0));
}

// A negative key size counts as 0 and a size above the largest key is cut to it.
TEST(Encrypt, KeySizeIsClamped) {
  for (const CipherKind& kind : kCiphers) {
    SCOPED_TRACE(kind.name);
    auto probe = kind.cipherClass.Create();
    const Bytes key = testing::RandomBytes(100, 23);
    const Bytes plain = testing::RandomBytes(32, 24);
    auto negative = kind.cipherClass.Create(), empty = kind.cipherClass.Create();
    // -5 behaves exactly like an empty key. Init(nullptr, 0) is accepted, unlike Init(nullptr,
    // 16).
    negative->Init(key.data(), -5, nullptr);
    empty->Init(nullptr, 0, nullptr);
    EXPECT_EQ(Encrypt(*negative, plain), Encrypt(*empty, plain));
    // A key longer than MaxKeySize encrypts like its first MaxKeySize bytes.
    auto cut = Keyed(kind, emFeedbackXor, Bytes(key.begin(), key.begin() + probe->MaxKeySize()));
    auto tooLong = Keyed(kind, emFeedbackXor, key);
    EXPECT_EQ(Encrypt(*tooLong, plain), Encrypt(*cut, plain));
  }
}

}  // namespace
}  // namespace davuzi
