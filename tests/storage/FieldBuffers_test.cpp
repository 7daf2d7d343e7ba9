#include "engine/storage/FieldBuffers.h"

#include <gtest/gtest.h>

#include "engine/storage/FieldType.h"

namespace davuzi {
namespace {

TEST(FieldBuffersTest, BlobItemsKeepTheStreamHeldInTheirSlot) {
  TOptimBlobStream stream;
  TOptimBlobStream* slot = &stream;
  int32_t value = 5;
  TFieldBuffers buffers;
  buffers.Add(&value, ftInteger, 4);
  buffers.Add(&slot, ftMemo, 20);
  ASSERT_EQ(buffers.Count(), 2);
  EXPECT_EQ(buffers.Items(0).Buffer(), &value);
  EXPECT_EQ(buffers.Items(0).BlobStream(), nullptr);
  EXPECT_FALSE(buffers.Items(0).IsBlob());
  EXPECT_EQ(buffers.Items(1).BlobStream(), &stream);
  EXPECT_TRUE(buffers.Items(1).IsBlob());
  EXPECT_TRUE(buffers.Items(1).Active());
  EXPECT_FALSE(buffers.Items(1).FreeBuffer());
  buffers.Clear();
  EXPECT_EQ(buffers.Count(), 0);
  stream.Write("still here", 10);  // not freed by the list
}

TEST(FieldBuffersTest, OwnedItemsStartZeroedAndAreFreedWithTheList) {
  struct Case {
    int type;
    int32_t size;
  };
  const Case cases[] = {{ftString, 11}, {ftInteger, 4}, {ftBlob, 20}, {ftFmtMemo, 20}, {ftFloat, 0}};
  TFieldBuffers buffers;
  for (const Case& c : cases) {
    TFieldBufferItem& item = buffers.AddOwned(c.type, c.size);
    EXPECT_TRUE(item.FreeBuffer());
    EXPECT_EQ(item.IsBlob(), IsBlobType(c.type));
    if (item.IsBlob()) {
      EXPECT_EQ(item.BlobStream()->Size(), 0);
    } else {
      for (int32_t i = 0; i < c.size; ++i) EXPECT_EQ(static_cast<uint8_t*>(item.Buffer())[i], 0);
    }
  }
  // Leak checking of the sanitizer build covers the freeing.
}

}  // namespace
}  // namespace davuzi
