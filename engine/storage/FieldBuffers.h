// The record buffer that carries one record between the table cursor and the table I/O
// object: one item per field, a value slot for an ordinary field, a blob stream for a blob
// field. A cursor keeps several of them, reads a record into one, edits it and posts it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/FieldType.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/OptimBlobStream.h"

namespace davuzi {

class TTinyTableIO;

// One field value in transit: a value slot (bytes in the slot layout of the field's type)
// for an ordinary field, a blob stream for a blob field; either owned by the item or
// borrowed from the caller, who keeps it alive as long as the item.
class TFieldBufferItem {
 public:
  // A zeroed value slot of `size` bytes. Raises EDatabaseError for a blob type.
  static TFieldBufferItem OwnedSlot(int fieldType, int32_t size);
  // An empty blob stream reading through `fileIO` (may be null until a record is read).
  // Raises EDatabaseError for a type that is no blob type.
  static TFieldBufferItem OwnedStream(int fieldType, TDavuZIFileIO* fileIO);
  // The caller's value bytes (may be empty: the field then has no value to give or take).
  static TFieldBufferItem BorrowedSlot(int fieldType, std::span<uint8_t> value);
  // The caller's blob stream (may be null: no value).
  static TFieldBufferItem BorrowedStream(int fieldType, TOptimBlobStream* stream);

  TFieldBufferItem(TFieldBufferItem&&) noexcept = default;
  TFieldBufferItem& operator=(TFieldBufferItem&&) noexcept = default;

  uint8_t FieldType() const { return fieldType_; }
  // Field type in 15..21 or 30..31: the item holds a stream, never a slot.
  bool IsBlob() const;
  // Whether the item frees its slot or stream itself.
  bool Owned() const { return ownedSlot_ != nullptr || ownedStream_ != nullptr; }
  // Inactive items are neither filled by ReadRecord nor written by ModifyRecord.
  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }

  // The value slot; empty for a blob item.
  std::span<uint8_t> Slot() { return slot_; }
  std::span<const uint8_t> Slot() const { return slot_; }
  int32_t DataSize() const { return static_cast<int32_t>(slot_.size()); }
  // The blob stream of a blob item; null for any other item.
  TOptimBlobStream* BlobStream() const { return stream_; }

  // The slot read or written as one T (int32_t, double, ...); raises EDatabaseError when the
  // slot is smaller than T.
  template <typename T>
  T Get() const {
    RequireSlot(sizeof(T));
    return LoadSlot<T>(slot_.data());
  }
  template <typename T>
  void Put(T value) {
    RequireSlot(sizeof(T));
    StoreSlot(slot_.data(), value);
  }
  // The value by the item's field type (see FieldValue); each raises EDatabaseError when
  // the slot is smaller than the type's slot size.
  // Integer types; Number also float and currency. Other types read as 0.
  int64_t Integer() const {
    RequireSlot(TypeSlotSize());
    return ReadIntegerValue(fieldType_, slot_.data());
  }
  double Number() const {
    RequireSlot(TypeSlotSize());
    return ReadNumberValue(fieldType_, slot_.data());
  }
  // False, storing nothing, for a value outside the type's range or a type that is no
  // integer type.
  bool SetInteger(int64_t value) {
    RequireSlot(TypeSlotSize());
    return StoreIntegerValue(fieldType_, slot_.data(), value);
  }
  bool Boolean() const {
    RequireSlot(kSlotSize16);
    return ReadBooleanValue(slot_.data());
  }
  void SetBoolean(bool value) {
    RequireSlot(kSlotSize16);
    StoreBooleanValue(slot_.data(), value);
  }
  // The text of a string slot (the bytes before its NUL).
  std::string_view Text() const;
  // Puts `text` into the slot, cut on a character boundary to leave room for the NUL.
  void SetText(std::string_view text);
  // Empties the value: a zeroed slot, an empty stream.
  void ClearValue();

 private:
  TFieldBufferItem(int fieldType, std::span<uint8_t> slot, TOptimBlobStream* stream)
      : fieldType_(static_cast<uint8_t>(fieldType)), slot_(slot), stream_(stream) {}
  size_t TypeSlotSize() const {
    const int32_t size = SlotSize(fieldType_, 0);
    return size > 0 ? static_cast<size_t>(size) : 0;
  }
  void RequireSlot(size_t size) const {
    if (slot_.size() < size) SlotTooSmall(size);
  }
  [[noreturn]] void SlotTooSmall(size_t size) const;

  uint8_t fieldType_;
  bool active_ = true;
  // What the item owns, if anything; the views below point into it or at the caller's value.
  // Moving an item moves the owners and leaves the heap objects where they are, so the
  // views stay valid.
  std::unique_ptr<uint8_t[]> ownedSlot_;
  std::unique_ptr<TOptimBlobStream> ownedStream_;
  std::span<uint8_t> slot_;
  TOptimBlobStream* stream_;
};

// A record buffer: items in field order. Movable, not copyable.
class TFieldBuffers {
 public:
  TFieldBuffers() = default;
  TFieldBuffers(TFieldBuffers&&) noexcept = default;
  TFieldBuffers& operator=(TFieldBuffers&&) noexcept = default;

  // Appends an item and returns it; references to items stay valid until the next Add.
  TFieldBufferItem& Add(TFieldBufferItem item);
  // An owned item: a zeroed slot of `size` bytes, or for a blob type an empty stream
  // reading through `fileIO`.
  TFieldBufferItem& AddOwned(int fieldType, int32_t size, TDavuZIFileIO* fileIO = nullptr);
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count().
  TFieldBufferItem& Items(int index) { return items_[static_cast<size_t>(index)]; }
  const TFieldBufferItem& Items(int index) const { return items_[static_cast<size_t>(index)]; }
  // Empties every value (a new record) and makes every item active.
  void ClearValues();
  // Destroys all items (freeing what they own).
  void Clear() { items_.clear(); }

 private:
  std::vector<TFieldBufferItem> items_;
};

// A record buffer for `table`: one owned item per field in field order, a zeroed slot of the
// field's slot size, or an empty blob stream reading through the table's file I/O.
// REQUIRES: `table` is open.
TFieldBuffers MakeRecordBuffers(const TTinyTableIO& table);

}  // namespace davuzi
