#include "engine/storage/FieldBuffers.h"

#include <cstring>

#include "engine/storage/FieldType.h"

namespace davuzi {

TFieldBufferItem::TFieldBufferItem(void* buffer, int fieldType, int32_t dataSize, bool freeBuffer)
    : buffer_(buffer),
      fieldType_(static_cast<uint8_t>(fieldType)),
      dataSize_(dataSize),
      freeBuffer_(freeBuffer) {}

TFieldBufferItem::~TFieldBufferItem() {
  if (!freeBuffer_ || buffer_ == nullptr) return;
  if (IsBlob())
    delete static_cast<TOptimBlobStream*>(buffer_);
  else
    delete[] static_cast<uint8_t*>(buffer_);
}

bool TFieldBufferItem::IsBlob() const { return IsBlobType(fieldType_); }

TOptimBlobStream* TFieldBufferItem::BlobStream() const {
  return IsBlob() ? static_cast<TOptimBlobStream*>(buffer_) : nullptr;
}

TFieldBufferItem& TFieldBuffers::Add(void* address, int fieldType, int32_t dataSize) {
  void* buffer = address;
  if (IsBlobType(fieldType) && address != nullptr) {
    // The slot holds the stream object's address; it need not be aligned.
    TOptimBlobStream* stream = nullptr;
    std::memcpy(&stream, address, sizeof stream);
    buffer = stream;
  }
  items_.push_back(std::make_unique<TFieldBufferItem>(buffer, fieldType, dataSize));
  return *items_.back();
}

TFieldBufferItem& TFieldBuffers::AddOwned(int fieldType, int32_t dataSize, TDavuZIFileIO* fileIO) {
  std::unique_ptr<TFieldBufferItem> item;
  if (IsBlobType(fieldType)) {
    auto stream = std::make_unique<TOptimBlobStream>(fileIO);
    item = std::make_unique<TFieldBufferItem>(stream.get(), fieldType, dataSize, true);
    stream.release();
  } else {
    auto buffer = std::make_unique<uint8_t[]>(dataSize > 0 ? static_cast<size_t>(dataSize) : 1);
    item = std::make_unique<TFieldBufferItem>(buffer.get(), fieldType, dataSize, true);
    buffer.release();
  }
  items_.push_back(std::move(item));
  return *items_.back();
}

}  // namespace davuzi
