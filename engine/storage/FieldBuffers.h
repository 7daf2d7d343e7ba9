// The per-field value buffers that carry one record between the table cursor and the
// table I/O object: a raw slot-sized buffer per ordinary field, a blob stream per blob field.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/OptimBlobStream.h"

namespace davuzi {

// One field value in transit.
class TFieldBufferItem {
 public:
  // `buffer`: the value buffer of `dataSize` bytes, or for a blob type the TOptimBlobStream
  // itself. With `freeBuffer` the item owns it: a value buffer must come from
  // new uint8_t[], a stream from new TOptimBlobStream.
  TFieldBufferItem(void* buffer, int fieldType, int32_t dataSize, bool freeBuffer = false);
  ~TFieldBufferItem();
  TFieldBufferItem(const TFieldBufferItem&) = delete;
  TFieldBufferItem& operator=(const TFieldBufferItem&) = delete;

  void* Buffer() const { return buffer_; }
  // The blob stream of a blob item; null for any other item.
  TOptimBlobStream* BlobStream() const;
  uint8_t FieldType() const { return fieldType_; }
  int32_t DataSize() const { return dataSize_; }
  bool FreeBuffer() const { return freeBuffer_; }
  void SetFreeBuffer(bool value) { freeBuffer_ = value; }
  // Inactive items are neither filled by ReadRecord nor written by ModifyRecord.
  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  // Field type in 15..21 or 30..31.
  bool IsBlob() const;

 private:
  void* buffer_;
  uint8_t fieldType_;
  int32_t dataSize_;
  bool freeBuffer_;
  bool active_ = true;
};

// An owned list of TFieldBufferItem, one per field of a table in field order.
class TFieldBuffers {
 public:
  TFieldBuffers() = default;
  ~TFieldBuffers() = default;
  TFieldBuffers(const TFieldBuffers&) = delete;
  TFieldBuffers& operator=(const TFieldBuffers&) = delete;

  // Appends an item that does not own its buffer. For a blob type `address` points at a
  // slot holding a TOptimBlobStream* and the item keeps that stream; otherwise `address`
  // is the value buffer of `dataSize` bytes. Returns the new item.
  TFieldBufferItem& Add(void* address, int fieldType, int32_t dataSize);
  // Appends an item owning a fresh zeroed buffer of `dataSize` bytes, or for a blob type a
  // fresh TOptimBlobStream reading through `fileIO`.
  TFieldBufferItem& AddOwned(int fieldType, int32_t dataSize, TDavuZIFileIO* fileIO = nullptr);
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count().
  TFieldBufferItem& Items(int index) const { return *items_[static_cast<size_t>(index)]; }
  // Destroys all items (freeing the buffers they own).
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TFieldBufferItem>> items_;
};

}  // namespace davuzi
