// The registries and the two managers: lookup by name, selection, forwarding, chain resets,
// progress forwarding and the errors of each.
#include "engine/process/DataProcessMgr.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/process/AlgoRegistry.h"
#include "engine/process/Compress_Zip.h"
#include "engine/process/DatabaseError.h"
#include "tests/support/ErrorText.h"

namespace davuzi {
namespace {

using testing::ErrorOf;

// A cipher stand-in whose output depends on its chain state, so a missed reset shows.
class TTestChainAlgo : public TEncryptAlgo {
 public:
  explicit TTestChainAlgo(IDataProcessOwner* owner) : TEncryptAlgo(owner) {}
  void InitKey(const std::string& password) override {
    // An empty password keys with 1, any other with its first byte only, so "k" and "kite" give
    // the same key.
    key_ = password.empty() ? 1 : static_cast<uint8_t>(password[0]);
    // Once this is set, Run stops throwing. A fresh object, such as one built when another class
    // is selected, throws until InitKey is called.
    keyed_ = true;
  }
  // Only the chain goes back to 0; the key stays. The count of calls is public so a test can read
  // it.
  void ResetChain() override {
    chain_ = 0;
    ++resets;
  }
  void SetMode(uint8_t mode) override { mode_ = mode; }
  uint8_t GetMode() const override { return mode_; }
  void EncryptBuffer(const void* source, void* dest, int64_t length) override { Run(source, dest, length, true); }
  void DecryptBuffer(const void* source, void* dest, int64_t length) override { Run(source, dest, length, false); }
  int resets = 0;

 private:
  // Each output byte is input xor key xor chain, and the chain then grows by the plaintext byte
  // plus 1. With key 'k' (0x6B) and plain {10, 20}, the first byte is 10^0x6B, the chain becomes
  // 11, and the second byte is 20^0x6B^11. A chain left over from an earlier call therefore
  // changes every byte.
  void Run(const void* source, void* dest, int64_t length, bool encrypt) {
    // A std::runtime_error, not an EEncryptException, so the tests can tell "no key" apart from
    // the manager's own errors.
    if (!keyed_) throw std::runtime_error("no key");
    auto in = static_cast<const uint8_t*>(source);
    auto out = static_cast<uint8_t*>(dest);
    for (int64_t i = 0; i < length; ++i) {
      uint8_t p = in[i];
      out[i] = static_cast<uint8_t>(p ^ key_ ^ chain_);
      // When decrypting, out[i] is the recovered plaintext, so both directions advance the chain
      // by the same bytes and stay in step.
      chain_ = static_cast<uint8_t>(chain_ + (encrypt ? p : out[i]) + 1);
    }
  }
  // mode_ is only stored and reported; it never affects Run. A new object reports 0.
  uint8_t key_ = 0, chain_ = 0, mode_ = 0;
  bool keyed_ = false;
};

// A distinct class with the same behaviour. Selecting it by name makes the manager build a new,
// unkeyed object instead of keeping the TTestChainAlgo one.
class TOtherTestAlgo : public TTestChainAlgo {
 public:
  using TTestChainAlgo::TTestChainAlgo;
};

// Keeps every progress call in arrival order, so a test can compare the whole sequence.
class RecordingOwner : public IDataProcessOwner {
 public:
  void DataProcessProgress(TProgressKind kind, int percent) override { reports.push_back({kind, percent}); }
  std::vector<std::pair<TProgressKind, int>> reports;
};

class ManagersTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The two registrations stay in the global list for every later test,
  // which is why the renaming test puts the old name back.
  static void SetUpTestSuite() {
    StartDataProcessing();
    RegisterEncryptAlgo(AlgoClassOf<TTestChainAlgo>(), "TestChain");
    RegisterEncryptAlgo(AlgoClassOf<TOtherTestAlgo>(), "OtherTest");
  }
};

TEST_F(ManagersTest, LooksUpNamesIgnoringCase) {
  TCompressMgr compress(nullptr);
  EXPECT_EQ(compress.IndexOfAlgo("zip"), 0);
  EXPECT_EQ(compress.IndexOfAlgo("Zip"), 0);
  TEncryptMgr encrypt(nullptr);
  // IndexOfAlgo returns an int index into EncryptAlgoList(), so it is cast before indexing the
  // vector.
  EXPECT_EQ(EncryptAlgoList()[static_cast<size_t>(encrypt.IndexOfAlgo("testCHAIN"))].Name, "TestChain");

  EXPECT_EQ(ErrorOf([&] { compress.IndexOfAlgo("Rar"); }), "Compression algorithm module 'Rar' not found");
  EXPECT_EQ(ErrorOf([&] { encrypt.IndexOfAlgo("Rot13"); }), "Encryption algorithm module 'Rot13' not found");
}

TEST_F(ManagersTest, SelectingTheSameClassKeepsTheObjectAndAFailedLookupKeepsThePrevious) {
  TCompressMgr compress(nullptr);
  compress.SetAlgoName("ZIP");
  TCompressAlgo* first = compress.CompressAlgo();
  ASSERT_NE(first, nullptr);
  // The level is changed so that finding it again below proves the same object was kept, not
  // merely the same class.
  first->SetLevel(clFastest);
  compress.SetAlgoName("zip");
  EXPECT_EQ(compress.CompressAlgo(), first);
  EXPECT_EQ(compress.CompressAlgo()->GetLevel(), clFastest);
  // The failed lookup throws before anything is replaced, so the selected object survives.
  EXPECT_THROW(compress.SetAlgoName("nope"), EDatabaseError);
  EXPECT_EQ(compress.CompressAlgo(), first);

  TEncryptMgr encrypt(nullptr);
  encrypt.SetAlgoName("TestChain");
  encrypt.InitKey("k");
  encrypt.SetMode(3);
  TEncryptAlgo* keyed = encrypt.EncryptAlgo();
  encrypt.SetAlgoName("TESTCHAIN");
  EXPECT_EQ(encrypt.EncryptAlgo(), keyed);
  EXPECT_EQ(encrypt.EncryptAlgo()->GetMode(), 3);
  uint8_t value[4] = {1, 2, 3, 4};
  // Succeeds only if the kept object still has its key from InitKey("k").
  EXPECT_NO_THROW(encrypt.EncryptBuffer(value, value, 4));
  // Another class replaces the object; the new one has no key.
  encrypt.SetAlgoName("OtherTest");
  EXPECT_EQ(encrypt.EncryptAlgo()->GetMode(), 0);
  EXPECT_THROW(encrypt.EncryptBuffer(value, value, 4), std::runtime_error);
}

// No SetAlgoName is called, so each manager has no algorithm object at all.
TEST_F(ManagersTest, EveryOperationWithoutAnAlgorithmIsAGeneralError) {
  TCompressMgr compress(nullptr);
  TEncryptMgr encrypt(nullptr);
  TMemoryStream a, b;
  uint8_t buffer[8] = {};
  const std::function<void()> operations[] = {
      [&] { compress.EncodeStream(&a, &b, 0); },
      [&] { compress.DecodeStream(&a, &b, 0); },
      [&] { encrypt.EncodeStream(&a, &b, 0); },
      [&] { encrypt.DecodeStream(&a, &b, 0); },
      [&] { encrypt.EncryptBuffer(buffer, buffer, 8); },
      [&] { encrypt.DecryptBuffer(buffer, buffer, 8); },
      [&] { encrypt.SetMode(1); },
      [&] { encrypt.InitKey("x"); },
      [&] { encrypt.ResetChain(); },
  };
  // SCOPED_TRACE tags a failure with the index of the operation that gave the wrong text.
  for (size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ErrorOf(operations[i]), "General error");
  }
}

TEST_F(ManagersTest, ReRegisteringAClassRenamesItsEntry) {
  size_t before = EncryptAlgoList().size();
  // The same class under a new name replaces its entry instead of adding one, so the list size
  // does not change.
  RegisterEncryptAlgo(AlgoClassOf<TOtherTestAlgo>(), "Renamed");
  EXPECT_EQ(EncryptAlgoList().size(), before);
  TEncryptMgr encrypt(nullptr);
  EXPECT_EQ(EncryptAlgoList()[static_cast<size_t>(encrypt.IndexOfAlgo("Renamed"))].Name, "Renamed");
  EXPECT_THROW(encrypt.IndexOfAlgo("OtherTest"), EDatabaseError);
  // Restores the suite-wide registration for tests that run after this one.
  RegisterEncryptAlgo(AlgoClassOf<TOtherTestAlgo>(), "OtherTest");
}

TEST_F(ManagersTest, EveryValueStartsFromTheInitialChainEvenAfterAFailure) {
  TEncryptMgr encrypt(nullptr);
  encrypt.SetAlgoName("TestChain");
  encrypt.InitKey("k");
  const uint8_t plain[6] = {10, 20, 30, 40, 50, 60};
  uint8_t first[6], second[6];
  encrypt.EncryptBuffer(plain, first, 6);
  encrypt.EncryptBuffer(plain, second, 6);
  // TTestChainAlgo never resets itself, so equal results mean the manager reset the chain before
  // the second call.
  EXPECT_EQ(std::vector<uint8_t>(first, first + 6), std::vector<uint8_t>(second, second + 6));

  // A stream whose reads fail midway leaves the chain dirty inside the algorithm.
  class TFailingStream : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
      // With 9000 bytes, reads succeed up to position 4096 and then throw, so the chain has
      // already moved when the exception leaves EncodeStream.
      if (Position() >= 4096) throw std::runtime_error("read failed");
      return TMemoryStream::Read(buffer, count);
    }
  } failing(std::vector<uint8_t>(9000, 7));
  TMemoryStream sink;
  EXPECT_THROW(encrypt.EncodeStream(&failing, &sink, -1), std::runtime_error);
  encrypt.EncryptBuffer(plain, second, 6);
  // Matching the first result shows the chain was reset after the throw, not left where the failed
  // call stopped.
  EXPECT_EQ(std::vector<uint8_t>(first, first + 6), std::vector<uint8_t>(second, second + 6));
  encrypt.DecryptBuffer(second, second, 6);
  // Decrypting from the reset chain recovers the plaintext, so decryption starts from the same
  // state as encryption.
  EXPECT_EQ(std::vector<uint8_t>(plain, plain + 6), std::vector<uint8_t>(second, second + 6));
}

TEST_F(ManagersTest, StreamOntoItselfWithWholeSizeReplacesTheContent) {
  TEncryptMgr encrypt(nullptr);
  encrypt.SetAlgoName("TestChain");
  encrypt.InitKey("k");
  std::vector<uint8_t> plain(10000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream stream(plain);
  // The position is ignored with size -1: the result below equals the encryption of all 10000
  // bytes from offset 0, and the size stays 10000.
  stream.SetPosition(123);
  encrypt.EncodeStream(&stream, &stream, -1);
  EXPECT_EQ(stream.Size(), 10000);
  std::vector<uint8_t> expected(plain.size());
  encrypt.EncryptBuffer(plain.data(), expected.data(), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(stream.Bytes(), expected);
  stream.SetPosition(0);
  // A null destination decodes in place, back onto the source stream.
  encrypt.DecodeStream(&stream, nullptr, -1);
  EXPECT_EQ(stream.Bytes(), plain);
}

TEST_F(ManagersTest, ProgressReachesTheOwnerUnderItsKind) {
  RecordingOwner owner;
  TCompressMgr compress(&owner);
  compress.SetAlgoName("ZIP");
  TMemoryStream value(std::vector<uint8_t>(10, 1)), packed, restored;
  compress.EncodeStream(&value, &packed, value.Size());
  compress.DecodeStream(&packed, &restored, packed.Size());
  TEncryptMgr encrypt(&owner);
  encrypt.SetAlgoName("TestChain");
  encrypt.InitKey("k");
  encrypt.EncodeStream(&value, &value, -1);
  encrypt.DecodeStream(&value, &value, -1);

  // Each of the four operations reports 0, then 100, then 0 again under its own kind. The 10-byte
  // value produces a single 100 report.
  std::vector<std::pair<TProgressKind, int>> expected = {
      {TProgressKind::pkCompress, 0},   {TProgressKind::pkCompress, 100},   {TProgressKind::pkCompress, 0},
      {TProgressKind::pkUncompress, 0}, {TProgressKind::pkUncompress, 100}, {TProgressKind::pkUncompress, 0},
      {TProgressKind::pkEncrypt, 0},    {TProgressKind::pkEncrypt, 100},    {TProgressKind::pkEncrypt, 0},
      {TProgressKind::pkDecrypt, 0},    {TProgressKind::pkDecrypt, 100},    {TProgressKind::pkDecrypt, 0},
  };
  EXPECT_EQ(owner.reports, expected);
  EXPECT_EQ(restored.Bytes(), std::vector<uint8_t>(10, 1));

  // A stand-alone manager reports nothing.
  TCompressMgr standalone(nullptr);
  standalone.SetAlgoName("ZIP");
  standalone.EncodeStream(&value, &packed, value.Size());
  // An unchanged count proves the manager built with nullptr called no owner.
  EXPECT_EQ(owner.reports.size(), expected.size());
}

TEST_F(ManagersTest, AProgressHandlerReenteringTheManagerGetsAClearError) {
  class ReenteringOwner : public IDataProcessOwner {
   public:
    void DataProcessProgress(TProgressKind, int percent) override {
      // Acts only on the 100 report and only while mgr is set, so the nested call is tried at most
      // once per outer operation.
      if (percent != 100 || !mgr) return;
      try {
        TMemoryStream a(std::vector<uint8_t>(3, 3)), b;
        mgr->EncodeStream(&a, &b, a.Size());
      } catch (const EDatabaseError& e) {
        error = e.what();
      }
    }
    TCompressMgr* mgr = nullptr;
    std::string error;
  } owner;
  TCompressMgr compress(&owner);
  compress.SetAlgoName("ZIP");
  owner.mgr = &compress;
  TMemoryStream value(std::vector<uint8_t>(5000, 9)), packed, restored;
  compress.EncodeStream(&value, &packed, value.Size());
  EXPECT_EQ(owner.error, "Data processing manager re-entered while an operation is running");
  // Cleared so the decode's progress reports do not try the nested call again.
  owner.mgr = nullptr;
  compress.DecodeStream(&packed, &restored, packed.Size());
  // A full round trip shows that the refused inner call left the outer encode's output intact.
  EXPECT_EQ(restored.Bytes(), value.Bytes());
}

TEST(ProgressPercent, RoundsHalvesToEvenIn64Bits) {
  struct Case {
    int64_t done, total;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 0},      {5, 0, 0},     {0, 10, 0},       {1, 2, 50},  {1, 8, 12},
      {3, 8, 38},     {5, 1000, 0},  {15, 1000, 2},    {2, 3, 67},  {10, 10, 100},
      {3'000'000'000, 4'000'000'000, 75}, {2'147'483'647, 2'147'483'647, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST(MemoryStream, GrowsSeeksAndCopies) {
  TMemoryStream s;
  // Writing past the end fills the gap with zeros: position 4 gives four zero bytes before "ab".
  s.SetPosition(4);
  s.Write("ab", 2);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0, 'a', 'b'}));
  // Writing a slice of the stream's own memory past its end.
  s.SetPosition(6);
  // The source points into the stream's own buffer while the write grows it, yet byte 7 still
  // holds the copied 'b'.
  s.Write(s.Memory() + 4, 2);
  EXPECT_EQ(s.Size(), 8);
  EXPECT_EQ(s.Bytes()[7], 'b');
  s.SetSize(3);
  // Shrinking below the position moves the position down to the new end.
  EXPECT_EQ(s.Position(), 3);
  char buffer[4];
  // Reading at the end returns 0 bytes.
  EXPECT_EQ(s.Read(buffer, 4), 0);
  TMemoryStream copy;
  s.SetPosition(1);
  // A count of 0 copies the whole source from its start, whatever its position: 3 bytes, although
  // the position was 1.
  EXPECT_EQ(copy.CopyFrom(s, 0), 3);
  EXPECT_EQ(copy.Size(), 3);
}

}  // namespace
}  // namespace davuzi
