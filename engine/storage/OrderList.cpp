#include "engine/storage/OrderList.h"

#include <algorithm>

namespace davuzi {

namespace {
// A block is split when it grows past twice this; appends fill blocks to twice this.
constexpr size_t kBlockSize = 512;
}  // namespace

size_t TOrderList::BlockOf(size_t position) const {
  if (blocks_.size() == 1) return 0;
  for (size_t block = lastBlock_; block < lastBlock_ + 2 && block < blocks_.size(); ++block)
    if (position >= starts_[block] && position - starts_[block] < blocks_[block].size()) return lastBlock_ = block;
  auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
  lastBlock_ = static_cast<size_t>(after - starts_.begin()) - 1;
  return lastBlock_;
}

const TOrderEntry& TOrderList::operator[](size_t position) const {
  size_t block = BlockOf(position);
  return blocks_[block][position - starts_[block]];
}

void TOrderList::push_back(const TOrderEntry& entry) {
  if (blocks_.empty() || blocks_.back().size() >= 2 * kBlockSize) {
    blocks_.emplace_back();
    starts_.push_back(size_);
  }
  blocks_.back().push_back(entry);
  ++size_;
}

TOrderList::const_iterator TOrderList::insert(const_iterator at, const TOrderEntry& entry) {
  size_t position = at.Position();
  if (position >= size_) {
    push_back(entry);
    return {this, size_ - 1};
  }
  size_t block = BlockOf(position);
  auto& entries = blocks_[block];
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position - starts_[block]), entry);
  for (size_t b = block + 1; b < starts_.size(); ++b) ++starts_[b];
  ++size_;
  SplitIfLarge(block);
  return {this, position};
}

TOrderList::const_iterator TOrderList::erase(const_iterator at) {
  size_t position = at.Position();
  size_t block = BlockOf(position);
  auto& entries = blocks_[block];
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position - starts_[block]));
  for (size_t b = block + 1; b < starts_.size(); ++b) --starts_[b];
  --size_;
  if (entries.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(block));
  }
  return {this, position};
}

void TOrderList::SplitIfLarge(size_t block) {
  auto& entries = blocks_[block];
  if (entries.size() <= 2 * kBlockSize) return;
  size_t half = entries.size() / 2;
  std::vector<TOrderEntry> upper(entries.begin() + static_cast<std::ptrdiff_t>(half), entries.end());
  entries.resize(half);
  size_t upperStart = starts_[block] + half;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block) + 1, upperStart);
}

void TOrderList::clear() {
  blocks_.clear();
  starts_.clear();
  size_ = 0;
}

void TOrderList::shrink_to_fit() {
  for (auto& entries : blocks_) entries.shrink_to_fit();
  blocks_.shrink_to_fit();
  starts_.shrink_to_fit();
}

size_t TOrderList::capacity() const {
  size_t entries = 0;
  for (const auto& block : blocks_) entries += block.capacity();
  // The block bookkeeping, counted in entries of the same size.
  size_t bookkeeping = (blocks_.capacity() * sizeof(std::vector<TOrderEntry>) + starts_.capacity() * sizeof(size_t)) /
                       sizeof(TOrderEntry);
  return entries + bookkeeping;
}

}  // namespace davuzi
