// The registered encryption algorithms "Blowfish", "Twofish" and "Gost" through the
// encryption manager: selection by name, keys kept or dropped, streams in chunks, and the
// chain back at the IV after every call, failed ones included.
#include "engine/process/EncAlgo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "engine/process/AlgoRegistry.h"
#include "engine/process/DataProcessMgr.h"
#include "engine/process/DatabaseError.h"
#include "engine/process/Enc_Blowfish.h"
#include "engine/process/Enc_Gost.h"
#include "engine/process/Enc_Twofish.h"
#include "tests/support/CipherTestSupport.h"

namespace davuzi {
namespace {

using testing::Bytes;

// Ties a registry name to the algorithm's dynamic type and to the class name its cipher reports.
struct AlgoKind {
  const char* name;
  const std::type_info& algoType;
  const char* cipherName;
};

// Listed in registration order; BuiltinsAreRegisteredInOrder relies on this order.
const AlgoKind kAlgos[] = {
    {"Blowfish", typeid(TEncAlgo_Blowfish), "TEnc_Blowfish"},
    {"Twofish", typeid(TEncAlgo_Twofish), "TEnc_Twofish"},
    {"Gost", typeid(TEncAlgo_Gost), "TEnc_Gost"},
};

// A dynamic_cast to a reference throws std::bad_cast if the algorithm is not a TEncAlgo_Base. The
// manager must already have an algorithm, since the pointer is dereferenced.
TEncAlgo_Base& AlgoOf(const TEncryptMgr& mgr) { return dynamic_cast<TEncAlgo_Base&>(*mgr.EncryptAlgo()); }

// Copies BlockSize bytes of the feedback register; comparing it with Vector shows whether the
// chain is back at the IV.
Bytes Feedback(const TEncrypt& cipher) {
  return Bytes(cipher.Feedback(), cipher.Feedback() + cipher.BlockSize());
}
Bytes Vector(const TEncrypt& cipher) { return Bytes(cipher.Vector(), cipher.Vector() + cipher.BlockSize()); }

// A keyed manager as the engine sets one up for an encrypted file.
std::unique_ptr<TEncryptMgr> KeyedMgr(const char* name, uint8_t mode, const std::string& password = "pdf") {
  // The name must be selected first: without an algorithm, SetMode and InitKey fail with "General
  // error".
  auto mgr = std::make_unique<TEncryptMgr>(nullptr);
  mgr->SetAlgoName(name);
  mgr->SetMode(mode);
  mgr->InitKey(password);
  return mgr;
}

Bytes EncryptWith(TEncryptMgr& mgr, const Bytes& plain) {
  Bytes out(plain.size());
  mgr.EncryptBuffer(plain.data(), out.data(), static_cast<int64_t>(out.size()));
  return out;
}

TEST(EncAlgo, BuiltinsAreRegisteredInOrder) {
  const TEncryptAlgoList& list = EncryptAlgoList();
  ASSERT_GE(list.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].Name, kAlgos[i].name);
    EXPECT_TRUE(*list[i].Class.Type == kAlgos[i].algoType) << kAlgos[i].name;
  }
}

TEST(EncAlgo, NamesSelectTheirCipherWhateverTheCase) {
  struct Case {
    const char* given;
    const AlgoKind& kind;
  };
  const Case cases[] = {{"twofish", kAlgos[1]},  {"TWOFISH", kAlgos[1]}, {"Twofish", kAlgos[1]},
                        {"bLoWfIsH", kAlgos[0]}, {"GOST", kAlgos[2]},    {"gost", kAlgos[2]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TEncryptMgr mgr(nullptr);
    mgr.SetAlgoName(c.given);
    ASSERT_NE(mgr.EncryptAlgo(), nullptr);
    // typeid on a dereferenced polymorphic pointer yields the dynamic type, so this checks which
    // class the name built.
    EXPECT_TRUE(typeid(*mgr.EncryptAlgo()) == c.kind.algoType);
    EXPECT_STREQ(AlgoOf(mgr).Cipher().ClassName(), c.kind.cipherName);
  }
}

TEST(EncAlgo, ReselectingKeepsTheKeyAnotherAlgorithmHasNone) {
  auto mgr = KeyedMgr("Twofish", emCBC);
  TEncryptAlgo* first = mgr->EncryptAlgo();
  const Bytes plain = testing::RandomBytes(40, 1);
  const Bytes sealed = EncryptWith(*mgr, plain);

  mgr->SetAlgoName("TWOFISH");
  EXPECT_EQ(mgr->EncryptAlgo(), first);
  EXPECT_EQ(mgr->EncryptAlgo()->GetMode(), emCBC);
  // Equal bytes after reselection show that the key, the IV and the mode were all kept.
  EXPECT_EQ(EncryptWith(*mgr, plain), sealed);

  mgr->SetAlgoName("Blowfish");
  EXPECT_TRUE(typeid(*mgr->EncryptAlgo()) == typeid(TEncAlgo_Blowfish));
  // The new object starts in emFeedbackXor, not in the CBC mode set on the old one.
  EXPECT_EQ(mgr->EncryptAlgo()->GetMode(), emFeedbackXor);
  try {
    EncryptWith(*mgr, plain);
    ADD_FAILURE() << "a new algorithm encrypted without a key";
  } catch (const EEncryptException& e) {
    // Code 3 is the not-initialized error; its message names the cipher class.
    EXPECT_EQ(e.Code(), 3);
    EXPECT_STREQ(e.what(), "TEnc_Blowfish is not initialized call Init() or InitKey() before.");
  }
}

TEST(EncAlgo, UnknownNameKeepsTheCurrentAlgorithm) {
  auto mgr = KeyedMgr("Gost", emFeedbackXor);
  TEncryptAlgo* before = mgr->EncryptAlgo();
  EXPECT_THROW(mgr->SetAlgoName("Serpent"), EDatabaseError);
  EXPECT_EQ(mgr->EncryptAlgo(), before);
}

TEST(EncAlgo, ModeAndKeyReachTheCipher) {
  for (const AlgoKind& kind : kAlgos) {
    SCOPED_TRACE(kind.name);
    auto mgr = KeyedMgr(kind.name, emOFB8, "reach");
    TEncrypt& cipher = AlgoOf(*mgr).Cipher();
    EXPECT_EQ(cipher.Mode(), emOFB8);
    EXPECT_EQ(mgr->EncryptAlgo()->GetMode(), emOFB8);

    // A cipher built directly from the same class, mode and password must have the same IV, so the
    // manager passes the password on unchanged.
    auto direct = AlgoOf(*mgr).CipherClass().Create();
    direct->SetMode(emOFB8);
    direct->InitKey("reach");
    EXPECT_EQ(Vector(cipher), Vector(*direct));
    // An out-of-range mode is refused by the cipher and leaves its mode as it was.
    EXPECT_THROW(mgr->SetMode(9), EEncryptException);
    EXPECT_EQ(cipher.Mode(), emOFB8);
  }
}

// Every buffer starts from the IV: equal values give equal bytes, and a value decrypts
// after others were processed in between.
TEST(EncAlgo, EveryBufferStartsFromTheIv) {
  for (const AlgoKind& kind : kAlgos) {
    // Every mode value from 0 to emECB.
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode));
      auto mgr = KeyedMgr(kind.name, mode);
      const Bytes value = testing::RandomBytes(257, 2);
      const Bytes sealed = EncryptWith(*mgr, value);
      // Calls of other lengths, including partial blocks, between the two equal values would shift
      // the chain if the manager did not reset it.
      EncryptWith(*mgr, testing::RandomBytes(61, 3));
      EXPECT_EQ(EncryptWith(*mgr, value), sealed);
      EncryptWith(*mgr, testing::RandomBytes(13, 4));
      Bytes back(sealed.size());
      mgr->DecryptBuffer(sealed.data(), back.data(), static_cast<int64_t>(back.size()));
      EXPECT_EQ(back, value);
      // After a decrypt the feedback register is back at the IV.
      EXPECT_EQ(Feedback(AlgoOf(*mgr).Cipher()), Vector(AlgoOf(*mgr).Cipher()));
    }
  }
}

// Streams go in 4096-byte chunks; since 4096 is a multiple of every block size, a stream
// encrypts to the same bytes as one buffer call over the whole value.
TEST(EncAlgo, StreamsInChunksEqualOneBufferCall) {
  for (const AlgoKind& kind : kAlgos) {
    for (uint8_t mode = 0; mode <= emECB; ++mode) {
      auto mgr = KeyedMgr(kind.name, mode);
      // Sizes around the 4096-byte chunk boundary, with 0 and several-chunk cases.
      for (size_t size : {0, 1, 4095, 4096, 4097, 8192 + 5, 12345}) {
        SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode) + " size " +
                     std::to_string(size));
        const Bytes value = testing::RandomBytes(size, static_cast<uint32_t>(size));
        TMemoryStream source(value), sealed;
        mgr->EncodeStream(&source, &sealed, static_cast<int64_t>(size));
        ASSERT_EQ(sealed.Bytes(), EncryptWith(*mgr, value));

        TMemoryStream restored;
        sealed.SetPosition(0);
        mgr->DecodeStream(&sealed, &restored, static_cast<int64_t>(size));
        ASSERT_EQ(restored.Bytes(), value);
      }
    }
  }
}

TEST(EncAlgo, StreamOntoItselfWithSizeMinusOneReplacesAllFromTheStart) {
  for (const AlgoKind& kind : kAlgos) {
    SCOPED_TRACE(kind.name);
    auto mgr = KeyedMgr(kind.name, emFeedbackXor);
    const Bytes value = testing::RandomBytes(9000, 5);
    TMemoryStream stream(value);
    // With -1 the starting position does not matter: the whole content is encrypted from offset 0.
    stream.SetPosition(1234);
    mgr->EncodeStream(&stream, &stream, -1);
    EXPECT_EQ(stream.Bytes(), EncryptWith(*mgr, value));

    stream.SetPosition(77);
    mgr->DecodeStream(&stream, nullptr, -1);  // no dest: the source itself
    EXPECT_EQ(stream.Bytes(), value);
  }
}

// A stream whose writes fail after the first chunk.
class FailingStream : public TMemoryStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    // The first write succeeds and every later one throws, so the encode fails with a chunk
    // already written.
    if (++writes > 1) throw std::runtime_error("disk full");
    return TMemoryStream::Write(buffer, count);
  }
  int writes = 0;
};

TEST(EncAlgo, ChainIsBackAtTheIvAfterAFailedCall) {
  for (const AlgoKind& kind : kAlgos) {
    SCOPED_TRACE(kind.name);
    auto mgr = KeyedMgr(kind.name, emCBC);
    TMemoryStream source(testing::RandomBytes(10000, 6));
    FailingStream dest;
    EXPECT_THROW(mgr->EncodeStream(&source, &dest, -1), std::runtime_error);
    TEncrypt& cipher = AlgoOf(*mgr).Cipher();
    // Even after the throw the chain is back at the IV and the key is still set.
    EXPECT_EQ(Feedback(cipher), Vector(cipher));
    EXPECT_TRUE(cipher.Initialized());
  }
}

TEST(EncAlgo, DatabaseKeyCheckBlockRoundTrips) {
  // What creating an encrypted file does: a stand-alone manager, mode 0, 257 zero bytes in place.
  for (const AlgoKind& kind : kAlgos) {
    SCOPED_TRACE(kind.name);
    auto mgr = KeyedMgr(kind.name, emFeedbackXor, "file password");
    Bytes block(257, 0);
    mgr->EncryptBuffer(block.data(), block.data(), 257);
    EXPECT_NE(block, Bytes(257, 0));
    auto reader = KeyedMgr(kind.name, emFeedbackXor, "file password");
    // A separate manager keyed from the same password decrypts the block, so the key and IV come
    // only from the password.
    reader->DecryptBuffer(block.data(), block.data(), 257);
    EXPECT_EQ(block, Bytes(257, 0));
  }
}

}  // namespace
}  // namespace davuzi
