// The in-memory order of a table's live records, natural or by index: a sequence of
// (record block offset, record number) entries with vector-like access. Records are
// inserted at their key position, so the entries sit in blocks of bounded size: an insert
// or erase moves at most one block's entries instead of half the table's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace davuzi {

struct TOrderEntry {
  int32_t BlockOffset = 0;
  int32_t RecordNo = 0;
  bool operator==(const TOrderEntry&) const = default;
};

class TOrderList {
 public:
  // Random-access iterator over positions; valid while the list is not changed.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TOrderEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const TOrderEntry*;
    using reference = const TOrderEntry&;

    const_iterator() = default;
    const_iterator(const TOrderList* list, size_t position) : list_(list), position_(position) {}
    reference operator*() const { return (*list_)[position_]; }
    pointer operator->() const { return &(*list_)[position_]; }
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

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // REQUIRES: position < size().
  const TOrderEntry& operator[](size_t position) const;
  const TOrderEntry& front() const { return (*this)[0]; }
  const TOrderEntry& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  void push_back(const TOrderEntry& entry);
  // Inserts before `at`; returns an iterator to the new entry.
  const_iterator insert(const_iterator at, const TOrderEntry& entry);
  // Removes the entry at `at`; returns an iterator to the entry after it.
  const_iterator erase(const_iterator at);
  void clear();
  void reserve(size_t) {}
  void shrink_to_fit();
  // Entries the list has room for without allocating (for memory accounting).
  size_t capacity() const;

 private:
  // Index of the block holding `position` (REQUIRES: position < size()).
  size_t BlockOf(size_t position) const;
  void SplitIfLarge(size_t block);

  std::vector<std::vector<TOrderEntry>> blocks_;
  std::vector<size_t> starts_;  // position of each block's first entry
  size_t size_ = 0;
  // The block of the last lookup: walks in list order find theirs without a search.
  mutable size_t lastBlock_ = 0;
};

}  // namespace davuzi
