/*
 * Checks that a blob stream loads its stored value lazily. SetBlobData only records where the
 * field's descriptor lies. The first reading call loads the value from the file once, while a
 * write replaces the content without reading. A failed load raises once and leaves an empty value.
 * The fixture stores one record whose blob holds kValue, and each test points a fresh stream at
 * that record's descriptor and counts the bytes read through the test environment.
 */
#include "engine/storage/OptimBlobStream.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/TableFixture.h"

namespace davuzi::testing {
namespace {

class OptimBlobStreamTest : public TTableFixture {
 protected:
  void SetUp() override {
    CreateDatabase();
    CreateTable("B", {FieldItem("N", ftInteger, 0, 0), FieldItem("Data", ftBlob, 0, 0)});
    table_ = OpenTable("B");
    TTestRecord record(*table_);
    record.SetInt(0, 1).SetBlob(1, kValue);
    table_->AppendRecord(record.Buffers(), false);
    // The descriptor sits inside the record's block: the block offset from the primary order list
    // plus the offset of field 1 within the record.
    descriptorPos_ = table_->OrderList(0)[0].BlockOffset + table_->FieldOffsets()[1];
  }
  static constexpr const char* kValue = "the stored value";
  std::unique_ptr<TTinyTableIO> table_;
  int32_t descriptorPos_ = 0;
};

std::string Content(TOptimBlobStream& stream) {
  stream.SetPosition(0);
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  stream.Read(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

TEST_F(OptimBlobStreamTest, ReadingARecordLoadsNoBlobBytesUntilTheValueIsUsed) {
  TTestRecord record(*table_);
  env_.ReadBytes = 0;
  table_->ReadRecord(record.Buffers(), 0, 0);
  // Only the record block is read; the blob bytes are read later, when Blob(1) uses the stream.
  EXPECT_EQ(env_.ReadBytes, table_->RecordSize());
  EXPECT_FALSE(record.Item(1).BlobStream()->Loaded());
  EXPECT_EQ(record.Blob(1), kValue);
}

TEST_F(OptimBlobStreamTest, EachReadingOperationLoadsOncePerSetBlobData) {
  struct Case {
    const char* name;
    std::function<void(TOptimBlobStream&)> touch;
  };
  const Case cases[] = {
      {"Read", [](TOptimBlobStream& s) { char c; s.Read(&c, 1); }},
      {"SetPosition", [](TOptimBlobStream& s) { s.SetPosition(4); }},
      {"Size", [](TOptimBlobStream& s) { (void)s.Size(); }},
      {"ReadView", [](TOptimBlobStream& s) { (void)s.ReadView(2); }},
      {"Load", [](TOptimBlobStream& s) { s.Load(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOptimBlobStream stream(io_.get());
    stream.SetBlobData(descriptorPos_, false, false);
    env_.ReadBytes = 0;
    c.touch(stream);
    EXPECT_TRUE(stream.Loaded());
    const int64_t loadBytes = env_.ReadBytes;
    // The load reads at least the value itself, so every case must have read kValue's bytes.
    EXPECT_GE(loadBytes, static_cast<int64_t>(std::strlen(kValue)));
    EXPECT_EQ(Content(stream), kValue);
    // A second touch of the same kind finds the value already loaded and reads nothing more.
    c.touch(stream);
    EXPECT_EQ(env_.ReadBytes, loadBytes);
    // A fresh SetBlobData drops the loaded value, so reading the content loads again and the byte
    // count doubles.
    stream.SetBlobData(descriptorPos_, false, false);
    EXPECT_EQ(Content(stream), kValue);
    EXPECT_EQ(env_.ReadBytes, 2 * loadBytes);
  }
}

TEST_F(OptimBlobStreamTest, LoadKeepsThePositionItWasAskedFor) {
  TOptimBlobStream stream(io_.get());
  stream.SetBlobData(descriptorPos_, false, false);
  // The position asked for before the load survives it: from offset 4, kValue reads "store".
  stream.SetPosition(4);
  char text[6] = {};
  stream.Read(text, 5);
  EXPECT_STREQ(text, "store");
}

TEST_F(OptimBlobStreamTest, WritingMarksTheContentAsTheUsersOwn) {
  struct Case {
    const char* name;
    std::function<void(TOptimBlobStream&)> write;
    std::string content;
  };
  const Case cases[] = {
      {"Write", [](TOptimBlobStream& s) { s.Write("mine", 4); }, "mine"},
      {"SetSize", [](TOptimBlobStream& s) { s.SetSize(0); }, ""},
      {"Clear", [](TOptimBlobStream& s) { s.Clear(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOptimBlobStream stream(io_.get());
    stream.SetBlobData(descriptorPos_, false, false);
    env_.ReadBytes = 0;
    c.write(stream);
    EXPECT_TRUE(stream.Loaded());
    EXPECT_EQ(Content(stream), c.content);
    // A write needs none of the stored bytes, so nothing is read and the content is only what was
    // written.
    EXPECT_EQ(env_.ReadBytes, 0);
  }
}

TEST_F(OptimBlobStreamTest, NothingToLoadWithoutDescriptor) {
  TOptimBlobStream stream(io_.get());
  stream.Write("kept", 4);
  // Descriptor position 0 means there is no stored value, so "kept" stays and nothing is read.
  stream.SetBlobData(0, false, false);
  env_.ReadBytes = 0;
  EXPECT_EQ(Content(stream), "kept");
  EXPECT_EQ(env_.ReadBytes, 0);
}

TEST_F(OptimBlobStreamTest, FailedLoadRaisesOnceAndCountsAsLoaded) {
  // A descriptor whose area would lie beyond the end of the file.
  std::vector<uint8_t> bytes = FileBytes();
  // A stored length of 2^30 puts the value's area past the end of the file.
  PutInt32(bytes.data() + descriptorPos_ + kBlobDescStoredLength, 1 << 30);
  WriteFileBytes(file_, bytes);
  TOptimBlobStream stream(io_.get());
  stream.Write("old", 3);
  stream.SetBlobData(descriptorPos_, false, false);
  EXPECT_NE(ErrorOf([&] { Content(stream); }).find("damaged"), std::string::npos);
  // After the one error the stream counts as loaded with empty content, dropping the earlier
  // "old", until a write clears LoadFailed.
  EXPECT_TRUE(stream.Loaded());
  EXPECT_TRUE(stream.LoadFailed());
  EXPECT_EQ(Content(stream), "");
  stream.Write("new", 3);
  EXPECT_FALSE(stream.LoadFailed());
}

TEST_F(OptimBlobStreamTest, StreamWithoutDatabaseFailsClearly) {
  // Without a file I/O object the load has nothing to read from, so it raises and marks itself
  // failed.
  TOptimBlobStream stream;
  stream.SetBlobData(descriptorPos_, false, false);
  EXPECT_NE(ErrorOf([&] { stream.Load(); }), "");
  EXPECT_TRUE(stream.LoadFailed());
}

}  // namespace
}  // namespace davuzi::testing
