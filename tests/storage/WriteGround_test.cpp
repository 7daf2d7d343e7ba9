// No writes on damaged ground: when any table's structures reach past the end of the file
// (a truncated file, a damaged offset), an insert into another, sound table, or a new table,
// is refused with the damaged-file message and the file stays byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/FieldType.h"
#include "tests/support/TableFixture.h"

namespace davuzi::testing {
namespace {

class WriteGroundTest : public TTableFixture {
 protected:
  // Table A (sound, written first), then B with three records and memos written last, and
  // an empty C with an index.
  void SetUp() override {
    CreateDatabase();
    CreateTable("A", {{"ID", ftAutoInc, 0, 0}, {"S", ftString, 10, 0}});
    CreateTable("B", {{"N", ftInteger, 0, 0}, {"M", ftMemo, 0, 0}});
    CreateTable("C", {{"X", ftInteger, 0, 0}});
    CreateIndex("C", "ByX", {}, {"X"});
    auto a = OpenTable("A");
    for (int i = 0; i < 2; ++i) {
      TTestRecord record(*a);
      record.SetInt(0, 0).SetText(1, "a");
      a->AppendRecord(record.Buffers(), false);
    }
    auto b = OpenTable("B");
    for (int i = 0; i < 3; ++i) {
      TTestRecord record(*b);
      record.SetInt(0, i).SetBlob(1, std::string(100, static_cast<char>('p' + i)));
      b->AppendRecord(record.Buffers(), false);
    }
    bChunk_ = b->RecTabChunkOffsets()[0];
    bLastBlock_ = b->OrderList(0).back().BlockOffset;  // list 0 is in record order
    cIndexAt_ = io_->TableHeaderOffset(2) + IndexDescriptorOffset(0) + kIndexDescLinkTabOffset;
    io_.reset();
    base_ = FileBytes();
  }

  std::vector<uint8_t> base_;
  int32_t bChunk_ = 0;
  int32_t bLastBlock_ = 0;
  int64_t cIndexAt_ = 0;
};

TEST_F(WriteGroundTest, WritesNextToStructuresPastTheEndAreRefusedAndWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const auto putAt = [](std::vector<uint8_t>& bytes, int64_t at, int32_t value) {
    PutInt32(bytes.data() + at, value);
  };
  const std::vector<Case> cases = {
      {"cut into the last memo area", [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() - 10); }},
      {"cut into the last record block",
       [this](std::vector<uint8_t>& bytes) { bytes.resize(static_cast<size_t>(bLastBlock_) + 2); }},
      {"cut into a record-table chunk",
       [this](std::vector<uint8_t>& bytes) { bytes.resize(static_cast<size_t>(bChunk_) + 100); }},
      {"a record item points past the end",
       [&, this](std::vector<uint8_t>& bytes) {
         putAt(bytes, RecordTabItemOffset(bChunk_, 1), static_cast<int32_t>(bytes.size()) + 1000);
       }},
      {"an index's first chunk would lie past the end",
       [&, this](std::vector<uint8_t>& bytes) {
         putAt(bytes, cIndexAt_, static_cast<int32_t>(bytes.size()) + 8196);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = base_;
    c.damage(damaged);
    WriteFileBytes(file_, damaged);
    io_ = OpenConnection();
    auto a = OpenTable("A");
    TTestRecord record(*a);
    record.SetInt(0, 0).SetText(1, "new");
    const std::string damagedPrefix = "Database file '" + file_ + "' is damaged: ";
    EXPECT_EQ(ErrorOf([&] { a->AppendRecord(record.Buffers(), false); }).rfind(damagedPrefix, 0), 0u);
    EXPECT_EQ(ErrorOf([&] { io_->CreateTable("D", {{"X", ftInteger, 0, 0}}); }).rfind(damagedPrefix, 0), 0u);
    EXPECT_TRUE(FileBytes() == damaged);
    a.reset();
    io_.reset();
  }
  // The sound file takes both.
  WriteFileBytes(file_, base_);
  io_ = OpenConnection();
  auto a = OpenTable("A");
  TTestRecord record(*a);
  record.SetInt(0, 0).SetText(1, "new");
  a->AppendRecord(record.Buffers(), false);
  EXPECT_TRUE(io_->CreateTable("D", {{"X", ftInteger, 0, 0}}));
  EXPECT_EQ(IntegrityProblems(), "");
}

}  // namespace
}  // namespace davuzi::testing
