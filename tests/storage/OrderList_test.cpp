// The blocked order list against a plain vector doing the same inserts and erases, holding
// whole entries and taking block offsets from a shared table.
#include "engine/storage/OrderList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace davuzi {
namespace {

void ExpectSame(const TOrderList& list, const std::vector<TOrderEntry>& model) {
  ASSERT_EQ(list.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << "position " << i;
  EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
}

int32_t OffsetOf(int32_t recordNo) { return 4096 + recordNo * 7; }

// A table of `count` records whose blocks lie at OffsetOf(recordNo).
std::shared_ptr<TRecordOffsets> OffsetsFor(int32_t count) {
  auto offsets = std::make_shared<TRecordOffsets>();
  for (int32_t r = 0; r < count; ++r) offsets->Append(OffsetOf(r));
  return offsets;
}

TEST(OrderList, BehavesLikeAVectorAcrossBlockSplitsAndMerges) {
  constexpr int32_t kSteps = 20000;
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared offsets" : "whole entries");
    std::mt19937 rng(11);
    TOrderList list(shared ? OffsetsFor(kSteps) : nullptr);
    std::vector<TOrderEntry> model;
    for (int32_t step = 0; step < kSteps; ++step) {
      bool grow = model.size() < 100 || rng() % 3 != 0;
      size_t at = model.empty() ? 0 : rng() % (model.size() + (grow ? 1 : 0));
      if (grow) {
        TOrderEntry entry{OffsetOf(step), step};
        auto it = list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry);
        EXPECT_EQ(*it, entry);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), entry);
      } else {
        auto it = list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        if (at < model.size()) {
          EXPECT_EQ(*it, model[at]);
        }
      }
      if (step % 997 == 0) ExpectSame(list, model);
    }
    ExpectSame(list, model);
    EXPECT_EQ(list.Offsets() != nullptr, shared);
    // Erasing everything from the front leaves an empty list that can grow again.
    while (!list.empty()) list.erase(list.begin());
    EXPECT_EQ(list.begin(), list.end());
    list.push_back({OffsetOf(2), 2});
    EXPECT_EQ(list.back(), (TOrderEntry{OffsetOf(2), 2}));
    EXPECT_EQ(list.Offsets() != nullptr, shared);
  }
}

TEST(OrderList, AppendedEntriesSupportBinarySearch) {
  TOrderList list(OffsetsFor(5000));
  // As a table builds its lists: by record number, the block from the table.
  for (int32_t r = 0; r < 5000; r += 2) list.PushRecordNo(r);
  auto found = std::lower_bound(list.begin(), list.end(), 3001,
                                [](const TOrderEntry& e, int32_t recordNo) { return e.RecordNo < recordNo; });
  ASSERT_NE(found, list.end());
  EXPECT_EQ(found->RecordNo, 3002);
  EXPECT_EQ(found->BlockOffset, OffsetOf(3002));
  EXPECT_EQ(found - list.begin(), 1501);
  EXPECT_EQ(list.RecordNoAt(1501), 3002);
  EXPECT_EQ(list.back(), (TOrderEntry{OffsetOf(4998), 4998}));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_NE(list.Offsets(), nullptr);
}

// An entry the shared table does not hold (a list copied before its table was reloaded, say)
// must keep the block offset it came with, and so must every entry already in the list.
TEST(OrderList, EntryOutsideTheSharedTableTurnsTheListWhole) {
  struct TCase {
    const char* name;
    TOrderEntry entry;
    bool insertAtFront;
  };
  const TCase cases[] = {
      {"record beyond the table, appended", {9000, 3000}, false},
      {"record beyond the table, inserted", {9000, 3000}, true},
      {"other block offset, appended", {OffsetOf(5) + 1, 5}, false},
      {"other block offset, inserted", {OffsetOf(5) + 1, 5}, true},
      {"negative record number", {OffsetOf(0), -1}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOrderList list(OffsetsFor(2500));
    std::vector<TOrderEntry> model;
    // Enough entries for several blocks.
    for (int32_t r = 0; r < 2500; ++r) {
      list.push_back({OffsetOf(r), r});
      model.push_back({OffsetOf(r), r});
    }
    if (c.insertAtFront) {
      list.insert(list.begin(), c.entry);
      model.insert(model.begin(), c.entry);
    } else {
      list.push_back(c.entry);
      model.push_back(c.entry);
    }
    EXPECT_EQ(list.Offsets(), nullptr);
    ExpectSame(list, model);
    // The whole list goes on changing like any other.
    list.erase(list.begin() + 1200);
    model.erase(model.begin() + 1200);
    list.insert(list.begin() + 700, {OffsetOf(1), 1});
    model.insert(model.begin() + 700, {OffsetOf(1), 1});
    ExpectSame(list, model);
  }
}

// Copies of a table's list (a cursor's) share the table: they see records the table gained
// after the copy was made, and hold record numbers alone.
TEST(OrderList, CopiesShareTheTableAndHoldRecordNumbersAlone) {
  constexpr int32_t kRecords = 20000;
  auto offsets = OffsetsFor(kRecords);
  TOrderList shared(offsets), whole;
  for (int32_t r = 0; r < kRecords; ++r) {
    shared.push_back({OffsetOf(r), r});
    whole.push_back({OffsetOf(r), r});
  }
  shared.shrink_to_fit();
  whole.shrink_to_fit();
  EXPECT_LE(shared.MemoryUsage(), kRecords * sizeof(int32_t) * 21 / 20);
  EXPECT_GE(whole.MemoryUsage(), kRecords * sizeof(TOrderEntry));
  EXPECT_GE(offsets->MemoryUsage(), kRecords * sizeof(int32_t));

  TOrderList copy = shared;
  offsets->Append(OffsetOf(kRecords));
  copy.insert(copy.begin() + 10, {OffsetOf(kRecords), kRecords});
  EXPECT_EQ(copy.Offsets(), shared.Offsets());
  EXPECT_EQ(copy[10], (TOrderEntry{OffsetOf(kRecords), kRecords}));
  EXPECT_EQ(copy[11], (TOrderEntry{OffsetOf(10), 10}));
  EXPECT_EQ(shared.size(), static_cast<size_t>(kRecords));
  // A list built from the copy's entries takes the same table.
  TOrderList built(copy.Offsets());
  for (size_t p = 0; p < copy.size(); p += 3) built.push_back(copy[p]);
  EXPECT_EQ(built.Offsets(), offsets);
  EXPECT_EQ(built[4], copy[12]);
}

}  // namespace
}  // namespace davuzi
