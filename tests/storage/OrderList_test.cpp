// The blocked order list against a plain vector doing the same inserts and erases.
#include "engine/storage/OrderList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace davuzi {
namespace {

void ExpectSame(const TOrderList& list, const std::vector<TOrderEntry>& model) {
  ASSERT_EQ(list.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << "position " << i;
  EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
}

TEST(OrderList, BehavesLikeAVectorAcrossBlockSplitsAndMerges) {
  std::mt19937 rng(11);
  TOrderList list;
  std::vector<TOrderEntry> model;
  for (int32_t step = 0; step < 20000; ++step) {
    bool grow = model.size() < 100 || rng() % 3 != 0;
    size_t at = model.empty() ? 0 : rng() % (model.size() + (grow ? 1 : 0));
    if (grow) {
      TOrderEntry entry{step * 7, step};
      auto it = list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry);
      EXPECT_EQ(*it, entry);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (step % 997 == 0) ExpectSame(list, model);
  }
  ExpectSame(list, model);
  // Erasing everything from the front leaves an empty list that can grow again.
  while (!list.empty()) list.erase(list.begin());
  EXPECT_EQ(list.begin(), list.end());
  list.push_back({1, 2});
  EXPECT_EQ(list.back(), (TOrderEntry{1, 2}));
}

TEST(OrderList, AppendedEntriesSupportBinarySearch) {
  TOrderList list;
  for (int32_t r = 0; r < 5000; r += 2) list.push_back({r * 10, r});
  auto found = std::lower_bound(list.begin(), list.end(), 3001,
                                [](const TOrderEntry& e, int32_t recordNo) { return e.RecordNo < recordNo; });
  ASSERT_NE(found, list.end());
  EXPECT_EQ(found->RecordNo, 3002);
  EXPECT_EQ(found - list.begin(), 1501);
  list.shrink_to_fit();
  EXPECT_GE(list.capacity(), list.size());
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace davuzi
