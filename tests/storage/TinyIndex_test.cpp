/*
 * Unit tests for key comparison and the per-field key cache. CompareKeyField is run over a case
 * table covering integer, unsigned, 64-bit, float, date, boolean and text keys, with and without
 * the case-insensitive and partial (star) flags. TKeyCache is checked for which fields it keeps,
 * how Forget and Suspend drop values, how texts of many lengths come back across its blocks, and
 * that rewriting one record keeps memory bounded. The small TValue, Of and Text helpers build
 * owned byte strings whose View feeds both APIs.
 */
#include "engine/storage/TinyIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/FieldType.h"

namespace davuzi {
namespace {

// A key value owning its bytes.
struct TValue {
  // Owns the bytes; View only borrows them, so a TValue must outlive any TKeyValue taken from it.
  std::string bytes;
  TKeyValue View() const { return {bytes.data(), bytes.size()}; }
};
template <typename T>
TValue Of(T value) {
  TValue v;
  // Copies the value's raw object bytes in native byte order, so Of<int32_t>(-5) gives exactly 4
  // bytes and Of<uint16_t>(65535) gives 2.
  v.bytes.assign(reinterpret_cast<const char*>(&value), sizeof value);
  return v;
}
// The size is the C string's length; the terminating zero is not part of the key bytes.
TValue Text(const char* text) { return {text}; }

TEST(CompareKeyFieldTest, ComparesByTypeCaseAndStar) {
  struct Case {
    const char* name;
    int type;
    TValue left, right;
    bool partial, caseInsensitive;
    int expected;
  };
  // With NaN on the left the expected result is 1: a NaN key sorts after the other value, not
  // equal to it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Star cases: with partial set, "Ab*" compares only "Ab" against the other key, so "Abc" is
  // equal and "Ac" is greater; without partial the star is an ordinary character below 'c'. "Ab"
  // with no star is compared whole, so it is shorter and less. Blob-type keys get no star
  // handling.
  const Case cases[] = {
      {"integers", ftInteger, Of<int32_t>(-5), Of<int32_t>(3), false, false, -1},
      {"integers equal", ftAutoInc, Of<int32_t>(7), Of<int32_t>(7), false, false, 0},
      {"words are unsigned", ftWord, Of<uint16_t>(65535), Of<uint16_t>(1), false, false, 1},
      {"large integers", ftLargeint, Of<int64_t>(1LL << 40), Of<int64_t>((1LL << 40) + 1), false, false, -1},
      {"floats", ftFloat, Of<double>(2.5), Of<double>(2.25), false, false, 1},
      {"NaN is neither equal nor less", ftFloat, Of<double>(nan), Of<double>(1.0), false, false, 1},
      {"dates", ftDate, Of<int32_t>(738000), Of<int32_t>(738001), false, false, -1},
      {"booleans", ftBoolean, Of<uint16_t>(0), Of<uint16_t>(1), false, false, -1},
      {"text", ftString, Text("abc"), Text("abd"), false, false, -1},
      {"text with case", ftString, Text("abc"), Text("ABC"), false, false, -1},
      {"text without case", ftString, Text("abc"), Text("ABC"), false, true, 0},
      {"star ignored without partial", ftString, Text("Ab*"), Text("Abc"), false, false, -1},
      {"star compares the prefix", ftString, Text("Ab*"), Text("Abc"), true, false, 0},
      {"star prefix differs", ftString, Text("Ab*"), Text("Ac"), true, false, -1},
      {"no star is whole", ftString, Text("Ab"), Text("Abc"), true, false, -1},
      {"star on a blob key is plain text", ftMemo, Text("Ab*"), Text("Abc"), true, false, -1},
      {"lone star matches all", ftFixedChar, Text("*"), Text("zzz"), true, false, 0},
      {"characters, not bytes, before the star", ftString, Text("\xC3\xA4*"), Text("\xC3\xA4x"), true, false, 0},
  };
  // The case name is printed on failure, so one broken type does not hide behind the others.
  for (const Case& c : cases)
    EXPECT_EQ(CompareKeyField(c.left.View(), c.right.View(), c.partial, c.caseInsensitive, c.type), c.expected)
        << c.name;
}

class KeyCacheTest : public ::testing::Test {
 protected:
  // Fields: 0 integer key, 1 string key, 2 blob key, 3 integer not a key.
  void SetUp() override { cache_.Reset({ftInteger, ftString, ftBlob, ftInteger}, {4, 11, 20, 4}, {true, true, true, false}); }
  std::string Found(int field, int32_t record) {
    TKeyValue value;
    // "<absent>" is a sentinel no stored value in these tests equals, so a missing entry and a
    // stored empty text stay distinguishable.
    if (!cache_.Find(field, record, value)) return "<absent>";
    return std::string(static_cast<const char*>(value.Data), value.Size);
  }
  TKeyCache cache_;
};

TEST_F(KeyCacheTest, KeepsKeyFieldsOnlyAndForgetsRecords) {
  const TValue number = Of<int32_t>(42), text = Text("hello");
  struct Case {
    int field;
    TValue value;
    std::string expected;
  };
  // Only fields 0 and 1 keep their value; the blob-typed key field and the non-key field both come
  // back absent.
  const Case cases[] = {{0, number, number.bytes}, {1, text, "hello"}, {2, text, "<absent>"}, {3, number, "<absent>"}};
  for (const Case& c : cases) {
    cache_.Store(c.field, 1000, c.value.View());
    EXPECT_EQ(Found(c.field, 1000), c.expected) << "field " << c.field;
    // A neighbouring record number must not see the value stored under 1000.
    EXPECT_EQ(Found(c.field, 999), "<absent>") << "field " << c.field;
  }
  // Forget drops every field of the record at once, and the cache accepts new values afterwards.
  cache_.Forget(1000);
  EXPECT_EQ(Found(0, 1000), "<absent>");
  EXPECT_EQ(Found(1, 1000), "<absent>");
  cache_.Store(1, 5, Text("again").View());
  EXPECT_EQ(Found(1, 5), "again");
}

TEST_F(KeyCacheTest, TextsOfEveryLengthComeBackWholeAcrossBlocks) {
  struct Case {
    size_t length;
    bool kept;
  };
  // A text and its 3-byte length fill at most one 64 KiB block; longer ones stay uncached.
  const Case cases[] = {{0, true}, {1, true}, {254, true}, {255, true}, {256, true}, {65533, true}, {65534, false}};
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each text uses its own letter ('a' + i), so a value returned for the wrong record shows up.
    texts.emplace_back(cases[i].length, static_cast<char>('a' + i));
    cache_.Store(1, static_cast<int32_t>(i), TKeyValue{texts.back().data(), texts.back().size()});
  }
  // Enough records to fill several blocks, stored in no particular order.
  constexpr int kMany = 3000;
  auto many = [](int r) { return std::to_string(r) + std::string(static_cast<size_t>(r % 97), 'x'); };
  for (int i = 0; i < kMany; ++i) {
    // 7919 shares no factor with 3000, so i * 7919 % 3000 visits each of 0..2999 once, storing
    // records 100..3099 each exactly once in scattered order.
    const int r = 100 + (i * 7919) % kMany;
    const std::string text = many(r);
    cache_.Store(1, r, TKeyValue{text.data(), text.size()});
  }
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(Found(1, static_cast<int32_t>(i)) == (cases[i].kept ? texts[i] : "<absent>")) << cases[i].length;
  for (int r = 100; r < 100 + kMany; r += 1) ASSERT_EQ(Found(1, r), many(r));
  // Record 4 holds the 256-byte text; after Forget it must be gone while record 5 beside it and an
  // overwrite of record 101 are unaffected.
  cache_.Forget(4);
  cache_.Store(1, 101, Text("new").View());
  EXPECT_EQ(Found(1, 4), "<absent>");
  EXPECT_EQ(Found(1, 101), "new");
  EXPECT_TRUE(Found(1, 5) == texts[5]);
}

TEST_F(KeyCacheTest, FixedValuesOfAnotherSizeAreNotKept) {
  // Field 0 has a 4-byte slot, so a 2-byte value is refused rather than stored short.
  cache_.Store(0, 1, Of<int16_t>(1).View());
  EXPECT_EQ(Found(0, 1), "<absent>");
}

TEST_F(KeyCacheTest, SuspendDropsEverythingUntilReset) {
  cache_.Store(1, 1, Text("x").View());
  // After Suspend the cache is disabled: lookups fail, stores are ignored and no memory is held;
  // calling SetUp again runs Reset, which turns it back on.
  cache_.Suspend();
  EXPECT_FALSE(cache_.Enabled());
  EXPECT_EQ(Found(1, 1), "<absent>");
  cache_.Store(1, 1, Text("x").View());
  EXPECT_EQ(Found(1, 1), "<absent>");
  EXPECT_EQ(cache_.MemoryUsage(), 0);
  SetUp();
  cache_.Store(1, 1, Text("x").View());
  EXPECT_EQ(Found(1, 1), "x");
}

TEST_F(KeyCacheTest, RewritingOneRecordKeepsMemoryBounded) {
  const std::string long_text(200, 'q');
  // Storing 100000 copies of a 200-byte text without reuse would need about 20 MB; the bound of 8
  // MiB checks that each rewrite replaces rather than accumulates.
  for (int i = 0; i < 100000; ++i) cache_.Store(1, 3, TKeyValue{long_text.data(), long_text.size()});
  EXPECT_EQ(Found(1, 3), long_text);
  EXPECT_LT(cache_.MemoryUsage(), 8 << 20);
}

}  // namespace
}  // namespace davuzi
