/*
 * Keeps a list of blocks of int32 values, where starts_ holds each block's first position. An
 * entry takes one value (the record number) when the list shares a TRecordOffsets table, and two
 * (record number, then block offset) when it does not. Lookups go through BlockOf, which tries the
 * cached block and the one after it before a binary search. Inserts grow one block and split it
 * past twice kBlockSize entries, and erases remove a block once it is empty.
 */
#include "engine/storage/OrderList.h"

#include <algorithm>

namespace davuzi {

namespace {
// A block is split when it grows past twice this many entries; appends fill blocks to twice this.
constexpr size_t kBlockSize = 512;
// What the allocator keeps beside each heap block.
constexpr size_t kAllocationOverhead = 2 * sizeof(void*);

template <typename T>
size_t HeapBytes(const std::vector<T>& values) {
  // Counts capacity rather than size, plus the allocator overhead. A vector that never allocated
  // counts as 0.
  return values.capacity() == 0 ? 0 : values.capacity() * sizeof(T) + kAllocationOverhead;
}
}  // namespace

size_t TRecordOffsets::MemoryUsage() const { return HeapBytes(offsets_); }

size_t TOrderList::BlockOf(size_t position) const {
  // With one block every valid position is in block 0, so the search is skipped.
  if (blocks_.size() == 1) return 0;
  // Checks the cached block and the next one, so a walk that crosses into the following block
  // still avoids a search.
  for (size_t block = lastBlock_; block < lastBlock_ + 2 && block < blocks_.size(); ++block)
    if (position >= starts_[block] && position - starts_[block] < EntriesIn(block)) return lastBlock_ = block;
  // Blocks are never left empty, so starts_ rises strictly. For example, with starts {0, 512,
  // 1024}, position 700 finds 1024 and steps back to block 1.
  auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
  lastBlock_ = static_cast<size_t>(after - starts_.begin()) - 1;
  return lastBlock_;
}

// Rebuilds every block so that each record number is followed by its offset from the shared table.
// This runs before the new entry is stored, because that entry's offset is not in the table.
void TOrderList::HoldWholeUnlessShared(const TOrderEntry& entry) {
  if (!offsets_ || offsets_->Holds(entry)) return;
  for (auto& values : blocks_) {
    std::vector<int32_t> whole;
    whole.reserve(values.capacity() * 2);
    for (int32_t recordNo : values) {
      whole.push_back(recordNo);
      whole.push_back(offsets_->At(recordNo));
    }
    values = std::move(whole);
  }
  offsets_ = nullptr;
}

void TOrderList::push_back(const TOrderEntry& entry) {
  HoldWholeUnlessShared(entry);
  // A new block starts when the last one already holds twice kBlockSize entries.
  if (blocks_.empty() || EntriesIn(blocks_.size() - 1) >= 2 * kBlockSize) {
    blocks_.emplace_back();
    starts_.push_back(size_);
  }
  auto& values = blocks_.back();
  values.push_back(entry.RecordNo);
  if (!offsets_) values.push_back(entry.BlockOffset);
  ++size_;
}

void TOrderList::PushRecordNo(int32_t recordNo) {
  // This counts values, which equal entries here because the precondition guarantees a shared
  // table and so a stride of 1.
  if (blocks_.empty() || blocks_.back().size() >= 2 * kBlockSize) {
    blocks_.emplace_back();
    // Appends fill whole blocks: room for all of them at once.
    blocks_.back().reserve(2 * kBlockSize);
    starts_.push_back(size_);
  }
  blocks_.back().push_back(recordNo);
  ++size_;
}

TOrderList::const_iterator TOrderList::insert(const_iterator at, const TOrderEntry& entry) {
  size_t position = at.Position();
  // A position at or past the end becomes an append.
  if (position >= size_) {
    push_back(entry);
    return {this, size_ - 1};
  }
  HoldWholeUnlessShared(entry);
  size_t block = BlockOf(position);
  auto& values = blocks_[block];
  // The entry's first value lies at (position - block start) × stride. For example, position 700
  // in a block starting at 512 with stride 2 gives index 376.
  const auto where = values.begin() + static_cast<std::ptrdiff_t>((position - starts_[block]) * Stride());
  if (offsets_)
    values.insert(where, entry.RecordNo);
  else
    values.insert(where, {entry.RecordNo, entry.BlockOffset});
  // Every later block starts one position further on.
  for (size_t b = block + 1; b < starts_.size(); ++b) ++starts_[b];
  ++size_;
  // Splitting cannot invalidate the returned iterator, which holds a position, not a block.
  SplitIfLarge(block);
  return {this, position};
}

TOrderList::const_iterator TOrderList::erase(const_iterator at) {
  size_t position = at.Position();
  size_t block = BlockOf(position);
  auto& values = blocks_[block];
  const auto where = values.begin() + static_cast<std::ptrdiff_t>((position - starts_[block]) * Stride());
  values.erase(where, where + static_cast<std::ptrdiff_t>(Stride()));
  for (size_t b = block + 1; b < starts_.size(); ++b) --starts_[b];
  --size_;
  if (values.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(block));
    // Block indices after the removed block shift down, so the cached block may no longer exist
    // and is reset.
    lastBlock_ = 0;
  }
  return {this, position};
}

void TOrderList::SplitIfLarge(size_t block) {
  const size_t count = EntriesIn(block);
  if (count <= 2 * kBlockSize) return;
  // For example, 1025 entries split into a lower block of 512 and an upper block of 513 starting
  // at start + 512.
  const size_t half = count / 2;
  auto& values = blocks_[block];
  std::vector<int32_t> upper(values.begin() + static_cast<std::ptrdiff_t>(half * Stride()), values.end());
  values.resize(half * Stride());
  const size_t upperStart = starts_[block] + half;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block) + 1, upperStart);
}

// offsets_ is kept, so the list keeps using the same shared table.
void TOrderList::clear() {
  blocks_.clear();
  starts_.clear();
  size_ = 0;
  lastBlock_ = 0;
}

void TOrderList::shrink_to_fit() {
  for (auto& values : blocks_) values.shrink_to_fit();
  blocks_.shrink_to_fit();
  starts_.shrink_to_fit();
}

size_t TOrderList::MemoryUsage() const {
  size_t bytes = HeapBytes(blocks_) + HeapBytes(starts_);
  for (const auto& values : blocks_) bytes += HeapBytes(values);
  return bytes;
}

}  // namespace davuzi
