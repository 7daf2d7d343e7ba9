#include "engine/storage/OptimBlobStream.h"

#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FileFormat.h"

namespace davuzi {

void ReadBlobValue(TDavuZIFileIO& fileIO, int64_t descriptorPos, bool compress, bool encrypt, TStream& dest) {
  uint8_t slot[kBlobDescriptorSize];
  fileIO.ReadBuffer(descriptorPos, slot, kBlobDescriptorSize);
  const TBlobDescriptor descriptor = DecodeBlobDescriptor(slot);
  // A slot never written reads as the empty value: nothing stored, so nothing to read.
  if (!BlobNeverSet(descriptor) &&
      (descriptor.StoredLength < 0 || descriptor.AreaOffset < kDataAreaOffset ||
       int64_t{descriptor.AreaOffset} + descriptor.StoredLength > fileIO.FileSize()))
    DamagedFileError(fileIO.FileName(), FormatText("the blob descriptor at offset %d points outside the file",
                                                   {std::to_string(descriptorPos)}));
  TMemoryStream stored(std::vector<uint8_t>(static_cast<size_t>(descriptor.StoredLength)));
  if (descriptor.StoredLength > 0) fileIO.ReadBuffer(descriptor.AreaOffset, stored.Memory(), descriptor.StoredLength);
  fileIO.DecodeDataStream(&stored, &dest, compress, encrypt);
}

void TOptimBlobStream::SetBlobData(int32_t descriptorPos, bool encrypt, bool compress) {
  descriptorPos_ = descriptorPos;
  encrypt_ = encrypt;
  compress_ = compress;
  loaded_ = false;
  loadFailed_ = false;
}

void TOptimBlobStream::SetBlobData(TDavuZIFileIO* fileIO, int32_t descriptorPos, bool encrypt,
                                   bool compress) {
  fileIO_ = fileIO;
  SetBlobData(descriptorPos, encrypt, compress);
}

void TOptimBlobStream::Load() { LoadIfDue(); }

void TOptimBlobStream::LoadIfDue() const {
  if (loaded_ || loading_ || descriptorPos_ == 0) return;
  loaded_ = true;
  // The stream's own content is replaced; Size() is const only in the interface, and every
  // TOptimBlobStream lives in a record buffer, never as a const object.
  auto* self = const_cast<TOptimBlobStream*>(this);
  const int64_t position = TMemoryStream::Position();
  loading_ = true;
  try {
    if (fileIO_ == nullptr) DatabaseError("Blob value has no database to load from");
    ReadBlobValue(*fileIO_, descriptorPos_, compress_, encrypt_, *self);
  } catch (...) {
    loading_ = false;
    loadFailed_ = true;
    self->TMemoryStream::SetSize(0);
    throw;
  }
  loading_ = false;
  loadFailed_ = false;
  self->TMemoryStream::SetPosition(position);
}

void TOptimBlobStream::MarkWritten() {
  if (loading_) return;
  loaded_ = true;
  loadFailed_ = false;
}

int64_t TOptimBlobStream::Size() const {
  LoadIfDue();
  return TMemoryStream::Size();
}

void TOptimBlobStream::SetPosition(int64_t position) {
  LoadIfDue();
  TMemoryStream::SetPosition(position);
}

int64_t TOptimBlobStream::Read(void* buffer, int64_t count) {
  LoadIfDue();
  return TMemoryStream::Read(buffer, count);
}

const uint8_t* TOptimBlobStream::ReadView(int64_t count) {
  LoadIfDue();
  return TMemoryStream::ReadView(count);
}

int64_t TOptimBlobStream::Write(const void* buffer, int64_t count) {
  MarkWritten();
  return TMemoryStream::Write(buffer, count);
}

void TOptimBlobStream::SetSize(int64_t size) {
  MarkWritten();
  TMemoryStream::SetSize(size);
}

void TOptimBlobStream::Reserve(int64_t size) {
  MarkWritten();
  TMemoryStream::Reserve(size);
}

}  // namespace davuzi
