/*
 * Checks the planning functions behind record writes, which work from plain inputs without
 * touching a file. They decide the auto-increment counter on append and on change, and whether a
 * change keeps a stored blob. They also lay out an appended record at the end of the file, choose
 * where changed blobs go, and pick which index chains a change must unlink and relink. Errors are
 * caught as text by ErrorOf and compared whole.
 */
#include "engine/storage/RecordWritePlan.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/TableFixture.h"

namespace davuzi::testing {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Builds a list whose entries carry their own block offsets, 100 bytes apart per record number
// from kDataAreaOffset.
TOrderList ListOf(const std::vector<int32_t>& recordNos) {
  TOrderList list;
  for (int32_t recordNo : recordNos) list.push_back({kDataAreaOffset + 100 * recordNo, recordNo});
  return list;
}

TEST(RecordWritePlanTest, AppendAutoIncrementFollowsTheCounterAndExplicitValues) {
  struct Case {
    int32_t counter, given;
    int32_t newCounter;
    bool assigned;
  };
  // A given value of 0 asks for assignment, so counter 5 gives 6. Any other value is kept and only
  // raises the counter when above it: 10 raises 5 to 10, while 3 and -2 leave it at 5.
  const Case cases[] = {
      {0, 0, 1, true},       {5, 0, 6, true},        {5, 10, 10, false}, {5, 3, 5, false},
      {5, -2, 5, false},     {kMax, 7, kMax, false}, {kMax - 1, 0, kMax, true},
  };
  for (const Case& c : cases) {
    const TAutoIncPlan plan = PlanAutoIncAppend(c.counter, c.given, "T");
    EXPECT_EQ(plan.Counter, c.newCounter) << c.counter << " / " << c.given;
    EXPECT_EQ(plan.Assigned, c.assigned) << c.counter << " / " << c.given;
  }
  // Assigning past kMax fails rather than wrapping, though kMax - 1 could still assign kMax.
  EXPECT_EQ(ErrorOf([] { PlanAutoIncAppend(kMax, 0, "T"); }),
            "Auto-increment value of table 'T' would exceed 2147483647");
}

TEST(RecordWritePlanTest, ChangeOnlyEverRaisesTheCounter) {
  const struct {
    int32_t counter, given, newCounter;
  } cases[] = {{5, 10, 10}, {5, 5, 5}, {5, 3, 5}, {5, -1, 5}};
  for (const auto& c : cases) {
    const TAutoIncPlan plan = PlanAutoIncModify(c.counter, c.given);
    EXPECT_EQ(plan.Counter, c.newCounter) << c.given;
    EXPECT_FALSE(plan.Assigned);
  }
}

TEST(RecordWritePlanTest, ChangeKeepsStoredBlobsItHasNoNewValueFor) {
  const struct {
    const char* what;
    TBlobBufferState state;
    bool keeps;
  } cases[] = {
      {"inactive item", {.Active = false, .HasStream = true, .Loaded = true}, true},
      {"no stream: an empty value", {.Active = true, .HasStream = false}, false},
      {"value the user wrote", {.HasStream = true, .Loaded = true}, false},
      {"written over a value of this slot", {.HasStream = true, .Loaded = true, .FromThisSlot = true}, false},
      {"failed to load", {.HasStream = true, .Loaded = true, .LoadFailed = true, .FromThisSlot = true}, true},
      {"never loaded from this slot", {.HasStream = true, .FromThisSlot = true}, true},
      {"never loaded, from another record", {.HasStream = true, .FromThisSlot = false}, false},
  };
  // A stored blob is kept when the item is inactive, its load failed, or it was never loaded from
  // this same slot. A never-loaded value from another record must be written, as must anything
  // loaded and then written.
  for (const auto& c : cases) EXPECT_EQ(KeepsStoredBlob(c.state), c.keeps) << c.what;
}

TEST(RecordWritePlanTest, AppendLaysOutOneRunAtTheEndOfTheFile) {
  constexpr int64_t kFile = 100000;
  constexpr int32_t kRecordSize = 60;
  const TOrderList byName = ListOf({3, 1, 4}), byNum = ListOf({});
  struct Case {
    int32_t recordTotal;
    std::vector<int64_t> blobLengths;
    std::vector<int> positions;  // for byName, byNum
    bool newChunk;
    int64_t blockAt;
    std::vector<std::pair<int64_t, int64_t>> blobAreas;
    std::vector<int64_t> indexChunkAt;
    int64_t end;
    std::vector<int32_t> after;
  };
  // The new record chunk is laid at the old end of the file, so the first block follows right
  // after it.
  const int64_t firstBlock = kFile + kRecordChunkSize;
  // Blob areas are the smallest multiple of 64 above the stored length: 0 and 63 take 64, 64 and
  // 100 take 128. At byName position 2 the record follows record 1 in {3, 1, 4}; position 0 has no
  // predecessor (-1) and position 3 follows record 4.
  const Case cases[] = {
      // The first record of a chunk: chunk, block, areas, one link chunk per index.
      {0, {0, 100}, {0, 0}, true, firstBlock,
       {{firstBlock + kRecordSize, 64}, {firstBlock + kRecordSize + 64, 128}},
       {firstBlock + kRecordSize + 192, firstBlock + kRecordSize + 192 + kIndexChunkSize},
       firstBlock + kRecordSize + 192 + 2 * kIndexChunkSize, {-1, -1}},
      // Inside a chunk: block and areas only; a key between others follows its predecessor.
      {5, {63, 64}, {2, 0}, false, kFile, {{kFile + kRecordSize, 64}, {kFile + kRecordSize + 64, 128}}, {0, 0},
       kFile + kRecordSize + 192, {1, -1}},
      {kItemsPerChunk, {}, {3, 0}, true, firstBlock, {},
       {firstBlock + kRecordSize, firstBlock + kRecordSize + kIndexChunkSize},
       firstBlock + kRecordSize + 2 * kIndexChunkSize, {4, -1}},
  };
  for (const Case& c : cases) {
    TAppendInput input;
    input.TableName = "T";
    input.FileName = "f";
    input.RecordTotal = c.recordTotal;
    input.RecordSize = kRecordSize;
    input.FileSize = kFile;
    // Field numbers 7 and 8 only check that each planned area keeps the field it belongs to.
    for (size_t b = 0; b < c.blobLengths.size(); ++b) input.BlobFields.push_back(static_cast<int>(b) + 7);
    input.BlobStoredLengths = c.blobLengths;
    input.Lists = {&byName, &byNum};
    input.Positions = c.positions;
    const TAppendPlan plan = PlanAppend(input);
    SCOPED_TRACE("record " + std::to_string(c.recordTotal));
    EXPECT_EQ(plan.RecordNo, c.recordTotal);
    EXPECT_EQ(plan.Start, kFile);
    EXPECT_EQ(plan.NewChunk, c.newChunk);
    // RecordChunkAt is 0 when no chunk is added, as for record 5, and IndexChunkAt then holds 0
    // for each index.
    EXPECT_EQ(plan.RecordChunkAt, c.newChunk ? kFile : 0);
    EXPECT_EQ(plan.BlockAt, c.blockAt);
    ASSERT_EQ(plan.Blobs.size(), c.blobAreas.size());
    for (size_t b = 0; b < plan.Blobs.size(); ++b) {
      EXPECT_EQ(plan.Blobs[b].FieldNo, static_cast<int>(b) + 7);
      EXPECT_EQ(plan.Blobs[b].Offset, c.blobAreas[b].first) << b;
      EXPECT_EQ(plan.Blobs[b].Length, c.blobAreas[b].second) << b;
    }
    EXPECT_EQ(plan.IndexChunkAt, c.indexChunkAt);
    EXPECT_EQ(plan.End, c.end);
    EXPECT_EQ(plan.Positions, c.positions);
    EXPECT_EQ(plan.After, c.after);
  }
}

TEST(RecordWritePlanTest, AppendRefusesWhatTheFormatCannotHold) {
  TAppendInput input;
  input.TableName = "T";
  input.FileName = "f";
  input.RecordTotal = 3;
  input.RecordSize = 60;
  // A 60-byte block plus a 64-byte area for 10 bytes would end 24 bytes past kMaxFileSize.
  input.FileSize = kMaxFileSize - 100;
  input.BlobFields = {1};
  input.BlobStoredLengths = {10};
  EXPECT_EQ(ErrorOf([&] { PlanAppend(input); }), "Database file 'f' cannot grow past 2147483647 bytes");
  input.BlobStoredLengths = {0};
  input.FileSize = kMaxFileSize - 124;  // block and a 64-byte area end exactly at the limit
  EXPECT_EQ(PlanAppend(input).End, kMaxFileSize);
  // With RecordTotal at kMax the table is refused another record even though the file has room.
  input.RecordTotal = kMax;
  EXPECT_EQ(ErrorOf([&] { PlanAppend(input); }), "Table 'T' cannot hold more records");
}

TEST(RecordWritePlanTest, ChangedBlobsReuseTheirAreaWhereTheyCan) {
  constexpr int64_t kFile = 20000;
  struct Case {
    const char* what;
    std::vector<TBlobRewrite> blobs;
    std::vector<std::pair<int64_t, int64_t>> areas;
    int64_t end;
  };
  // Each rewrite is {field, new length, old {offset, stored length, area length}}. An old area is
  // reused when the new length is below its area length, or grown in place when it ends the file;
  // otherwise a new area goes at the end. Empty, misplaced, odd-sized or overrunning old areas are
  // never reused.
  const Case cases[] = {
      {"fits the old area", {{1, 100, {5000, 90, 128}}}, {{5000, 128}}, kFile},
      {"exactly the old length leaves no padding", {{1, 128, {5000, 120, 128}}}, {{kFile, 192}}, kFile + 192},
      {"the old area ends the file: it grows", {{1, 300, {kFile - 128, 100, 128}}}, {{kFile - 128, 320}},
       kFile - 128 + 320},
      {"a shorter value stays in its area", {{1, 0, {kFile - 128, 100, 128}}}, {{kFile - 128, 128}}, kFile},
      {"too long for an area inside the file", {{1, 300, {5000, 100, 128}}}, {{kFile, 320}}, kFile + 320},
      {"empty old descriptor", {{1, 10, {0, 0, 0}}}, {{kFile, 64}}, kFile + 64},
      {"old area before the data area", {{1, 10, {100, 10, 64}}}, {{kFile, 64}}, kFile + 64},
      {"old area not a multiple of 64", {{1, 10, {5000, 10, 100}}}, {{kFile, 64}}, kFile + 64},
      {"old area beyond the file", {{1, 10, {kFile - 64, 10, 128}}}, {{kFile, 64}}, kFile + 64},
      {"once a first blob took a new area, a second one's old area no longer ends the file",
       {{1, 300, {5000, 100, 128}}, {2, 100, {kFile - 64, 5, 64}}},
       {{kFile, 320}, {kFile + 320, 128}},
       kFile + 448},
  };
  for (const Case& c : cases) {
    TModifyInput input;
    input.FileName = "f";
    input.FileSize = kFile;
    input.Blobs = c.blobs;
    const TModifyPlan plan = PlanModify(input);
    ASSERT_EQ(plan.Blobs.size(), c.areas.size()) << c.what;
    for (size_t b = 0; b < plan.Blobs.size(); ++b) {
      EXPECT_EQ(plan.Blobs[b].FieldNo, c.blobs[b].FieldNo) << c.what;
      EXPECT_EQ(plan.Blobs[b].Offset, c.areas[b].first) << c.what;
      EXPECT_EQ(plan.Blobs[b].Length, c.areas[b].second) << c.what;
    }
    EXPECT_EQ(plan.End, c.end) << c.what;
    // No index lists are given, so no record moves.
    EXPECT_TRUE(plan.Moves.empty()) << c.what;
  }
}

TEST(RecordWritePlanTest, ChangedBlobPastTwoGigabytesIsRefused) {
  TModifyInput input;
  input.FileName = "f";
  input.FileSize = kMaxFileSize - 10;
  // 100 bytes do not fit the 64-byte area, and a 128-byte area at the end would pass kMaxFileSize.
  input.Blobs = {{1, 100, {5000, 10, 64}}};
  EXPECT_EQ(ErrorOf([&] { PlanModify(input); }), "Database file 'f' cannot grow past 2147483647 bytes");
}

TEST(RecordWritePlanTest, ChangeMovesARecordOnlyInChainsWhoseOrderItChanges) {
  // Record 30 in a chain of five; `to` is its place once taken out and put back.
  const TOrderList list = ListOf({10, 20, 30, 40, 50});
  const TOrderList headFirst = ListOf({30, 10, 20});
  struct Case {
    const TOrderList* list;
    int from, to;
    bool moves;
    int32_t unlinkAfter, linkAfter;
  };
  // UnlinkAfter is the record before 30 at its old place (-1 at the head). LinkAfter is the record
  // before it at its new place in the chain without it, so moving to 3 in {10, 20, 40, 50} follows
  // 40.
  const Case cases[] = {
      {&list, 2, 2, false, 0, 0},    // stays
      {&list, -1, -1, false, 0, 0},  // not in this chain
      {&list, 2, 0, true, 20, -1},   // to the head
      {&list, 2, 1, true, 20, 10},   // one step forward
      {&list, 2, 3, true, 20, 40},   // one step back
      {&list, 2, 4, true, 20, 50},   // to the end
      {&headFirst, 0, 2, true, -1, 20},  // from the head to the end
      {&headFirst, 0, 1, true, -1, 10},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TModifyInput input;
    input.FileName = "f";
    input.FileSize = 10000;
    // The case's chain is index 1; index 0 is a chain in which the record stays.
    input.Lists = {&list, c.list};
    // Index 0 keeps the record at position 2, so any move must come from index 1.
    input.From = {2, c.from};
    input.To = {2, c.to};
    const TModifyPlan plan = PlanModify(input);
    ASSERT_EQ(plan.Moves.size(), c.moves ? 1u : 0u) << "case " << i;
    if (!c.moves) continue;
    const TIndexMove& move = plan.Moves[0];
    EXPECT_EQ(move.IndexIdx, 1) << "case " << i;
    EXPECT_EQ(move.From, c.from) << "case " << i;
    EXPECT_EQ(move.To, c.to) << "case " << i;
    EXPECT_EQ(move.UnlinkAfter, c.unlinkAfter) << "case " << i;
    EXPECT_EQ(move.LinkAfter, c.linkAfter) << "case " << i;
  }
}

}  // namespace
}  // namespace davuzi::testing
