/*
 * Builds record-buffer items and the buffer that holds them. Each factory first checks that the
 * field type's blob class matches the storage asked for. It then wraps a slot span or a stream
 * pointer, over memory the item allocates and owns or over the caller's. MakeRecordBuffers adds
 * one owned item per table field, its slot sized by SlotSize.
 */
#include "engine/storage/FieldBuffers.h"

#include <algorithm>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/TinyTableIO.h"

namespace davuzi {

namespace {

// Raises when the type's class differs from what the caller needs: OwnedSlot(ftMemo, ...) passes
// blob false, and since ftMemo is a blob type the message says it holds its value in a blob
// stream.
void RequireBlob(int fieldType, bool blob) {
  if (IsBlobType(fieldType) != blob)
    DatabaseErrorFmt(blob ? "A field of type %s holds its value in a slot, not a blob stream"
                          : "A field of type %s holds its value in a blob stream, not a slot",
                     {FieldTypeName(fieldType)});
}

}  // namespace

TFieldBufferItem TFieldBufferItem::OwnedSlot(int fieldType, int32_t size) {
  RequireBlob(fieldType, false);
  // A size of 0 or below (SlotSize gives -1 for a type it cannot size) yields an empty span. The
  // array is value-initialised, so it starts zeroed, and it is at least one byte long.
  const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
  auto owned = std::make_unique<uint8_t[]>(std::max<size_t>(bytes, 1));  // zeroed
  TFieldBufferItem item(fieldType, std::span<uint8_t>(owned.get(), bytes), nullptr);
  // The span was taken before this move; moving the unique_ptr leaves the heap block where it is,
  // so the view stays valid.
  item.ownedSlot_ = std::move(owned);
  return item;
}

TFieldBufferItem TFieldBufferItem::OwnedStream(int fieldType, TDavuZIFileIO* fileIO) {
  RequireBlob(fieldType, true);
  auto owned = std::make_unique<TOptimBlobStream>(fileIO);
  TFieldBufferItem item(fieldType, {}, owned.get());
  item.ownedStream_ = std::move(owned);
  return item;
}

TFieldBufferItem TFieldBufferItem::BorrowedSlot(int fieldType, std::span<uint8_t> value) {
  RequireBlob(fieldType, false);
  return TFieldBufferItem(fieldType, value, nullptr);
}

TFieldBufferItem TFieldBufferItem::BorrowedStream(int fieldType, TOptimBlobStream* stream) {
  RequireBlob(fieldType, true);
  return TFieldBufferItem(fieldType, {}, stream);
}

bool TFieldBufferItem::IsBlob() const { return IsBlobType(fieldType_); }

void TFieldBufferItem::SlotTooSmall(size_t size) const {
  DatabaseErrorFmt("Value slot of %d bytes cannot hold a value of %d bytes",
                   {std::to_string(slot_.size()), std::to_string(size)});
}

std::string_view TFieldBufferItem::Text() const { return ReadTextValue(slot_.data(), slot_.size()); }

void TFieldBufferItem::SetText(std::string_view text) { StoreTextValue(slot_.data(), slot_.size(), text); }

void TFieldBufferItem::ClearValue() {
  std::fill(slot_.begin(), slot_.end(), uint8_t{0});
  // A borrowed stream is cleared as well, so the caller's stream loses its contents.
  if (stream_ != nullptr) stream_->Clear();
}

TFieldBufferItem& TFieldBuffers::Add(TFieldBufferItem item) {
  // push_back may reallocate the vector, which is why earlier references die at the next Add.
  items_.push_back(std::move(item));
  return items_.back();
}

TFieldBufferItem& TFieldBuffers::AddOwned(int fieldType, int32_t size, TDavuZIFileIO* fileIO) {
  return Add(IsBlobType(fieldType) ? TFieldBufferItem::OwnedStream(fieldType, fileIO)
                                   : TFieldBufferItem::OwnedSlot(fieldType, size));
}

void TFieldBuffers::ClearValues() {
  for (TFieldBufferItem& item : items_) {
    item.ClearValue();
    item.SetActive(true);
  }
}

TFieldBuffers MakeRecordBuffers(const TTinyTableIO& table) {
  TFieldBuffers buffers;
  for (const TFieldDescriptor& field : table.TableHeader().Fields)
    buffers.AddOwned(field.FieldType, SlotSize(field.FieldType, field.DataSize), table.FileIO());
  return buffers;
}

}  // namespace davuzi
