/*
 * Tests the list of per-field value buffers and its items. An item is either borrowed, pointing at
 * a caller's bytes or blob stream, or owned, starting zeroed or empty and freed with the list.
 * Fixed-size types live in a byte slot and blob types in a stream; the factories raise when the
 * two are mixed, and typed accessors raise when the value does not fit the slot. MakeRecordBuffers
 * builds one owned item per field of an open table, sized from the table header.
 */
#include "engine/storage/FieldBuffers.h"

#include <gtest/gtest.h>

#include "engine/storage/FieldType.h"
#include "tests/support/TableFixture.h"

namespace davuzi::testing {
namespace {

// Borrowed items alias the caller's storage: Put writes straight into `value`. Clearing the list
// leaves the caller's stream usable.
TEST(FieldBuffersTest, BorrowedItemsUseTheCallersValueAndStream) {
  TOptimBlobStream stream;
  int32_t value = 5;
  TFieldBuffers buffers;
  buffers.Add(TFieldBufferItem::BorrowedSlot(ftInteger, BytesOf(value)));
  buffers.Add(TFieldBufferItem::BorrowedStream(ftMemo, &stream));
  ASSERT_EQ(buffers.Count(), 2);
  const TFieldBufferItem& number = buffers.Items(0);
  // The slot is a view over the four bytes of `value`, not a copy of them.
  EXPECT_EQ(number.Slot().data(), reinterpret_cast<uint8_t*>(&value));
  EXPECT_EQ(number.DataSize(), 4);
  EXPECT_EQ(number.BlobStream(), nullptr);
  EXPECT_FALSE(number.IsBlob());
  EXPECT_FALSE(number.Owned());
  buffers.Items(0).Put<int32_t>(9);
  EXPECT_EQ(value, 9);

  const TFieldBufferItem& memo = buffers.Items(1);
  EXPECT_EQ(memo.BlobStream(), &stream);
  EXPECT_TRUE(memo.Slot().empty());
  EXPECT_TRUE(memo.IsBlob());
  EXPECT_TRUE(memo.Active());
  EXPECT_FALSE(memo.Owned());
  buffers.Clear();
  EXPECT_EQ(buffers.Count(), 0);
  stream.Write("still here", 10);  // not freed by the list
}

// The type decides the storage. Blob types get an empty stream and an empty slot; every other type
// gets a zero-filled slot of the requested size, including a size of 0 for ftFloat.
TEST(FieldBuffersTest, OwnedItemsStartEmptyAndAreFreedWithTheList) {
  struct Case {
    int type;
    int32_t size;
  };
  const Case cases[] = {{ftString, 11}, {ftInteger, 4}, {ftBlob, 20}, {ftFmtMemo, 20}, {ftFloat, 0}};
  TFieldBuffers buffers;
  for (const Case& c : cases) {
    TFieldBufferItem& item = buffers.AddOwned(c.type, c.size);
    EXPECT_TRUE(item.Owned());
    EXPECT_EQ(item.IsBlob(), IsBlobType(c.type));
    if (item.IsBlob()) {
      ASSERT_NE(item.BlobStream(), nullptr);
      EXPECT_EQ(item.BlobStream()->Size(), 0);
      EXPECT_TRUE(item.Slot().empty());
    } else {
      EXPECT_EQ(item.BlobStream(), nullptr);
      ASSERT_EQ(item.DataSize(), c.size);
      for (uint8_t byte : item.Slot()) EXPECT_EQ(byte, 0);
    }
  }
  // Leak checking of the sanitizer build covers the freeing.
}

// The integer and the memo's stream address survive 100 further appends and a move of the whole
// list. Code may therefore keep an item's stream pointer across appends.
TEST(FieldBuffersTest, ItemsKeepTheirValuesWhenTheListGrows) {
  TFieldBuffers buffers;
  buffers.AddOwned(ftInteger, 4).Put<int32_t>(42);
  buffers.AddOwned(ftMemo, 20).BlobStream()->Write("memo", 4);
  TOptimBlobStream* stream = buffers.Items(1).BlobStream();
  for (int i = 0; i < 100; ++i) buffers.AddOwned(ftString, 11).SetText("x");
  EXPECT_EQ(buffers.Items(0).Get<int32_t>(), 42);
  EXPECT_EQ(buffers.Items(1).BlobStream(), stream);
  EXPECT_EQ(stream->Size(), 4);

  TFieldBuffers moved = std::move(buffers);
  EXPECT_EQ(moved.Items(0).Get<int32_t>(), 42);
  EXPECT_EQ(moved.Items(1).BlobStream(), stream);
}

// Each action either builds an item whose storage does not match its type, or makes a typed access
// wider than the slot. `value` staying 0 shows that nothing was written before the error.
TEST(FieldBuffersTest, MisusedItemsRaiseInsteadOfTouchingMemory) {
  int32_t value = 0;
  TOptimBlobStream stream;
  const struct {
    const char* what;
    std::function<void()> action;
  } cases[] = {
      {"slot for a blob type", [&] { TFieldBufferItem::BorrowedSlot(ftBlob, BytesOf(value)); }},
      {"owned slot for a memo", [&] { TFieldBufferItem::OwnedSlot(ftMemo, 20); }},
      {"stream for an integer", [&] { TFieldBufferItem::BorrowedStream(ftInteger, &stream); }},
      {"owned stream for a string", [&] { TFieldBufferItem::OwnedStream(ftString, nullptr); }},
      {"double from a 4-byte slot", [&] { TFieldBufferItem::BorrowedSlot(ftInteger, BytesOf(value)).Get<double>(); }},
      {"int64 into a 4-byte slot", [&] { TFieldBufferItem::OwnedSlot(ftInteger, 4).Put<int64_t>(1); }},
      {"int32 into a blob item", [&] { TFieldBufferItem::OwnedStream(ftBlob, nullptr).Put<int32_t>(1); }},
  };
  // Each case only has to raise; the wording of the message is not checked here.
  for (const auto& c : cases) EXPECT_NE(ErrorOf(c.action), "") << c.what;
  EXPECT_EQ(value, 0);
}

// SetInteger returns false for 65536 in a 2-byte word and keeps the earlier 65535. A boolean is
// read back as a 16-bit 1, and a currency slot holds a double.
TEST(FieldBuffersTest, TypedAccessorsFollowTheItemsFieldType) {
  TFieldBufferItem word = TFieldBufferItem::OwnedSlot(ftWord, 2);
  EXPECT_TRUE(word.SetInteger(65535));
  EXPECT_FALSE(word.SetInteger(65536));
  EXPECT_EQ(word.Integer(), 65535);
  EXPECT_EQ(word.Number(), 65535.0);
  TFieldBufferItem flag = TFieldBufferItem::OwnedSlot(ftBoolean, 2);
  flag.SetBoolean(true);
  EXPECT_TRUE(flag.Boolean());
  EXPECT_EQ(flag.Get<uint16_t>(), 1);
  TFieldBufferItem price = TFieldBufferItem::OwnedSlot(ftCurrency, 8);
  price.Put(2.5);
  EXPECT_EQ(price.Number(), 2.5);
  // A slot smaller than its type's is refused, not overrun.
  EXPECT_NE(ErrorOf([] { TFieldBufferItem::OwnedSlot(ftLargeint, 4).Integer(); }), "");
  EXPECT_NE(ErrorOf([] { TFieldBufferItem::OwnedSlot(ftBoolean, 1).SetBoolean(true); }), "");
}

// A 5-byte slot holds 4 text bytes plus a terminating NUL. "ab" plus a 2-byte sequence fills
// exactly 4 bytes. Two 3-byte sequences need 6, so only the first one stays.
TEST(FieldBuffersTest, TextsAreCutToTheSlotOnCharacterBoundaries) {
  TFieldBufferItem item = TFieldBufferItem::OwnedSlot(ftString, 5);
  item.SetText("ab\xC3\xA4xyz");
  EXPECT_EQ(item.Text(), "ab\xC3\xA4");
  item.SetText("\xE2\x82\xAC\xE2\x82\xAC");  // the second euro sign does not fit
  EXPECT_EQ(item.Text(), "\xE2\x82\xAC");
  EXPECT_EQ(item.Slot()[3], 0);  // nothing of the longer text is left behind
}

// ClearValues empties every text slot and every stream, and turns Active back on even for an item
// that was switched off.
TEST(FieldBuffersTest, ClearValuesEmptiesEveryItemAndMakesItActive) {
  TFieldBuffers buffers;
  buffers.AddOwned(ftString, 11).SetText("name");
  buffers.AddOwned(ftMemo, 20).BlobStream()->Write("memo", 4);
  buffers.Items(0).SetActive(false);
  buffers.ClearValues();
  EXPECT_EQ(buffers.Items(0).Text(), "");
  EXPECT_TRUE(buffers.Items(0).Active());
  EXPECT_EQ(buffers.Items(1).BlobStream()->Size(), 0);
}

class MakeRecordBuffersTest : public TTableFixture {};

// Expected slot sizes: autoinc 4, a string of 10 gets 11 bytes (room for the NUL), boolean 2, and
// memo 0. The memo's stream is tied to the fixture's io_.
TEST_F(MakeRecordBuffersTest, OneOwnedItemPerFieldSizedAsItsSlot) {
  CreateDatabase();
  CreateTable("T", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Name", ftString, 10, 0),
                    FieldItem("Flag", ftBoolean, 0, 0), FieldItem("Note", ftMemo, 0, 0)});
  auto table = OpenTable("T");
  TFieldBuffers buffers = MakeRecordBuffers(*table);
  ASSERT_EQ(buffers.Count(), 4);
  const int32_t sizes[] = {4, 11, 2, 0};
  for (int f = 0; f < 4; ++f) {
    EXPECT_TRUE(buffers.Items(f).Owned()) << f;
    EXPECT_EQ(buffers.Items(f).FieldType(), table->TableHeader().Fields[static_cast<size_t>(f)].FieldType) << f;
    EXPECT_EQ(buffers.Items(f).DataSize(), sizes[f]) << f;
  }
  ASSERT_NE(buffers.Items(3).BlobStream(), nullptr);
  EXPECT_EQ(buffers.Items(3).BlobStream()->FileIO(), io_.get());
}

}  // namespace
}  // namespace davuzi::testing
