// The in-memory order of a table's live records, natural or by index: a sequence of
// (record block offset, record number) entries with vector-like access. Records are
// inserted at their key position, so the entries sit in blocks of bounded size: an insert
// or erase moves at most one block's entries instead of half the table's.
//
// A table's lists (and copies of them) share one table of block offsets by record number,
// so each of them holds record numbers alone; a list without that table holds whole entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace davuzi {

struct TOrderEntry {
  int32_t BlockOffset = 0;
  int32_t RecordNo = 0;
  bool operator==(const TOrderEntry&) const = default;
};

// Block offsets of a table's records by record number. A record's block stays where its
// append put it, so the table only ever grows.
class TRecordOffsets {
 public:
  void Reserve(size_t count) { offsets_.reserve(count); }
  // Adds the block offset of record number Count().
  void Append(int32_t blockOffset) { offsets_.push_back(blockOffset); }
  size_t Count() const { return offsets_.size(); }
  // REQUIRES: 0 <= recordNo < Count().
  int32_t At(int32_t recordNo) const { return offsets_[static_cast<size_t>(recordNo)]; }
  // Whether `entry` names a record of this table at the block the table has for it.
  bool Holds(const TOrderEntry& entry) const {
    return entry.RecordNo >= 0 && static_cast<size_t>(entry.RecordNo) < offsets_.size() &&
           At(entry.RecordNo) == entry.BlockOffset;
  }
  // Bytes held, allocation overhead included.
  size_t MemoryUsage() const;

 private:
  std::vector<int32_t> offsets_;
};

class TOrderList {
 public:
  // Random-access iterator over positions; valid while the list is not changed. Entries
  // are handed out by value.
  class const_iterator {
   public:
    // What operator-> gives: the entry held by value.
    struct TEntryPointer {
      TOrderEntry Entry;
      const TOrderEntry* operator->() const { return &Entry; }
    };
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TOrderEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = TEntryPointer;
    using reference = TOrderEntry;

    const_iterator() = default;
    const_iterator(const TOrderList* list, size_t position) : list_(list), position_(position) {}
    reference operator*() const { return (*list_)[position_]; }
    pointer operator->() const { return {(*list_)[position_]}; }
    reference operator[](difference_type n) const { return (*list_)[position_ + static_cast<size_t>(n)]; }
    const_iterator& operator++() { ++position_; return *this; }
    const_iterator operator++(int) { auto copy = *this; ++position_; return copy; }
    const_iterator& operator--() { --position_; return *this; }
    const_iterator operator--(int) { auto copy = *this; --position_; return copy; }
    const_iterator& operator+=(difference_type n) { position_ += static_cast<size_t>(n); return *this; }
    const_iterator& operator-=(difference_type n) { position_ -= static_cast<size_t>(n); return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.position_ == b.position_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.position_ <=> b.position_; }
    size_t Position() const { return position_; }

   private:
    const TOrderList* list_ = nullptr;
    size_t position_ = 0;
  };
  using iterator = const_iterator;
  using value_type = TOrderEntry;

  // A list holding whole entries.
  TOrderList() = default;
  // An empty list taking block offsets from `offsets` (null: a list holding whole entries).
  // An entry added that the table does not hold turns the list into one holding whole
  // entries, so every entry keeps the block offset it was given.
  explicit TOrderList(std::shared_ptr<const TRecordOffsets> offsets) : offsets_(std::move(offsets)) {}
  // The shared offsets (null when the list holds whole entries), for a list built from this one.
  const std::shared_ptr<const TRecordOffsets>& Offsets() const { return offsets_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // REQUIRES: position < size().
  TOrderEntry operator[](size_t position) const {
    const size_t block = BlockOf(position);
    const int32_t* at = blocks_[block].data() + (position - starts_[block]) * Stride();
    return offsets_ ? TOrderEntry{offsets_->At(at[0]), at[0]} : TOrderEntry{at[1], at[0]};
  }
  // The record number alone, without looking up its block.
  int32_t RecordNoAt(size_t position) const {
    const size_t block = BlockOf(position);
    return blocks_[block][(position - starts_[block]) * Stride()];
  }
  TOrderEntry front() const { return (*this)[0]; }
  TOrderEntry back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  void push_back(const TOrderEntry& entry);
  // Appends record `recordNo` at the block the shared table has for it (a table building
  // its lists). REQUIRES: Offsets() is set and 0 <= recordNo < Offsets()->Count().
  void PushRecordNo(int32_t recordNo);
  // Inserts before `at`; returns an iterator to the new entry.
  const_iterator insert(const_iterator at, const TOrderEntry& entry);
  // Removes the entry at `at`; returns an iterator to the entry after it.
  const_iterator erase(const_iterator at);
  // Empties the list; it keeps taking block offsets from the same table.
  void clear();
  void reserve(size_t) {}
  void shrink_to_fit();
  // Bytes the list holds (entries with their spare room, blocks and their bookkeeping,
  // allocation overhead), without the shared offsets.
  size_t MemoryUsage() const;

 private:
  // Values per entry: the record number, then the block offset unless the table has it.
  size_t Stride() const { return offsets_ ? 1 : 2; }
  size_t EntriesIn(size_t block) const { return blocks_[block].size() >> (offsets_ ? 0 : 1); }
  // Index of the block holding `position` (REQUIRES: position < size()).
  size_t BlockOf(size_t position) const;
  void SplitIfLarge(size_t block);
  // Turns the list into one holding whole entries, when `entry` is not in the shared table.
  void HoldWholeUnlessShared(const TOrderEntry& entry);

  std::vector<std::vector<int32_t>> blocks_;
  std::vector<size_t> starts_;  // position of each block's first entry
  size_t size_ = 0;
  // The block of the last lookup: walks in list order find theirs without a search.
  mutable size_t lastBlock_ = 0;
  std::shared_ptr<const TRecordOffsets> offsets_;
};

}  // namespace davuzi
