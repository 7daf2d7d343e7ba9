/*
 * Reads blob values from the database file and loads TOptimBlobStream lazily. ReadBlobValue gets
 * the stored bytes in one of two ways: one read that covers the descriptor and a nearby area, used
 * only when the caller's known descriptor still matches the file, or a read of the checked
 * descriptor followed by a read of its area. It then hands the bytes to DecodeDataStream. The
 * stream's read overrides call LoadIfDue first, and its write overrides call MarkWritten. The
 * loaded_, loading_ and loadFailed_ flags carry the state between these calls.
 */
#include "engine/storage/OptimBlobStream.h"

#include <cstring>
#include <string>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FileFormat.h"

namespace davuzi {

namespace {

// An area that starts at most this far after its descriptor is read together with it.
constexpr int64_t kNearAreaGap = 4096;

// Rejects a negative stored length, an area that starts before the data area, or an area whose end
// lies past the file. A valid descriptor returns without effect.
void CheckDescriptor(TDavuZIFileIO& fileIO, int64_t descriptorPos, const TBlobDescriptor& descriptor) {
  // A slot never written reads as the empty value: nothing stored, so nothing to read.
  if (BlobNeverSet(descriptor)) return;
  // The area offset is widened to 64 bits before the length is added.
  if (descriptor.StoredLength < 0 || descriptor.AreaOffset < kDataAreaOffset ||
      !fileIO.WithinFile(int64_t{descriptor.AreaOffset} + descriptor.StoredLength))
    DamagedFileError(fileIO.FileName(), FormatText("the blob descriptor at offset %d points outside the file",
                                                   {std::to_string(descriptorPos)}));
}

// One read from the descriptor to the end of the area `known` names, when that area lies
// just after it. True when the descriptor read equals `known`: `stored` then holds the area.
bool ReadNearArea(TDavuZIFileIO& fileIO, int64_t descriptorPos, const uint8_t* known, TMemoryStream& stored) {
  const TBlobDescriptor expected = DecodeBlobDescriptor(known);
  // The number of bytes between the descriptor's end and the area's start. For example, a
  // descriptor at 1000 whose area is at 1100 gives a gap of 1100 - 1020 = 80.
  const int64_t gap = int64_t{expected.AreaOffset} - (descriptorPos + kBlobDescriptorSize);
  // An empty area, an area that starts inside or before the descriptor, or one more than
  // kNearAreaGap bytes away falls back to separate reads.
  if (expected.StoredLength <= 0 || gap < 0 || gap > kNearAreaGap) return false;
  // This is the area's start relative to the descriptor, 100 in the example above, so the single
  // read spans 100 plus the stored length.
  const int64_t areaStart = expected.AreaOffset - descriptorPos;
  const int64_t span = areaStart + expected.StoredLength;
  if (!fileIO.WithinFile(descriptorPos + span)) return false;
  stored.SetSize(span);
  fileIO.ReadBuffer(descriptorPos, stored.Memory(), span);
  // If the descriptor now in the file differs from `known`, the area read may be stale, so the
  // caller reads the descriptor again.
  if (std::memcmp(stored.Memory(), known, kBlobDescriptorSize) != 0) return false;
  // Shifts the area to the front, dropping the descriptor and the gap. The ranges overlap, so
  // memmove is needed.
  std::memmove(stored.Memory(), stored.Memory() + areaStart, static_cast<size_t>(expected.StoredLength));
  stored.SetSize(expected.StoredLength);
  return true;
}

}  // namespace

void ReadBlobValue(TDavuZIFileIO& fileIO, int64_t descriptorPos, bool compress, bool encrypt, TStream& dest,
                   const uint8_t* known) {
  TMemoryStream stored;
  if (known == nullptr || !ReadNearArea(fileIO, descriptorPos, known, stored)) {
    uint8_t slot[kBlobDescriptorSize];
    fileIO.ReadBuffer(descriptorPos, slot, kBlobDescriptorSize);
    const TBlobDescriptor descriptor = DecodeBlobDescriptor(slot);
    CheckDescriptor(fileIO, descriptorPos, descriptor);
    stored.SetSize(descriptor.StoredLength);
    // A zero stored length skips the read and decodes an empty buffer.
    if (descriptor.StoredLength > 0) fileIO.ReadBuffer(descriptor.AreaOffset, stored.Memory(), descriptor.StoredLength);
  }
  fileIO.DecodeDataStream(&stored, &dest, compress, encrypt);
}

// Clears the known descriptor and the stored bytes along with the load flags, so the next read
// loads from the new position.
void TOptimBlobStream::SetBlobData(int32_t descriptorPos, bool encrypt, bool compress) {
  descriptorPos_ = descriptorPos;
  hasKnown_ = false;
  hasStored_ = false;
  encrypt_ = encrypt;
  compress_ = compress;
  loaded_ = false;
  loadFailed_ = false;
}

void TOptimBlobStream::SetBlobData(TDavuZIFileIO* fileIO, int32_t descriptorPos, bool encrypt,
                                   bool compress, const uint8_t* known) {
  fileIO_ = fileIO;
  SetBlobData(descriptorPos, encrypt, compress);
  if (known != nullptr) {
    // The descriptor is copied because the caller's record block may change before the load.
    std::memcpy(known_.data(), known, known_.size());
    hasKnown_ = true;
  }
}

void TOptimBlobStream::SetStoredBytes(const uint8_t* stored, int32_t length, uint64_t sequence) {
  stored_.SetSize(length);
  if (length > 0) std::memcpy(stored_.Memory(), stored, static_cast<size_t>(length));
  storedSequence_ = sequence;
  hasStored_ = true;
}

void TOptimBlobStream::Load() { LoadIfDue(); }

void TOptimBlobStream::LoadIfDue() const {
  // loading_ returns early when the decoder's own writes and size calls come back into this stream
  // during a load. A position of 0 has nothing to load.
  if (loaded_ || loading_ || descriptorPos_ == 0) return;
  // Set before the attempt, so a failed load is not retried on every later read.
  loaded_ = true;
  // The stream's own content is replaced; Size() is const only in the interface, and every
  // TOptimBlobStream lives in a record buffer, never as a const object.
  auto* self = const_cast<TOptimBlobStream*>(this);
  // Decoding replaces the content and moves the position, so the caller's position is restored
  // afterwards.
  const int64_t position = TMemoryStream::Position();
  loading_ = true;
  try {
    if (fileIO_ == nullptr) DatabaseError("Blob value has no database to load from");
    // The captured bytes are used only if this process has done no write since they were read.
    // Otherwise the file is read again.
    if (hasStored_ && storedSequence_ == TDavuZIFileIO::WriteSequence())
      fileIO_->DecodeDataStream(&self->stored_, self, compress_, encrypt_);
    else
      ReadBlobValue(*fileIO_, descriptorPos_, compress_, encrypt_, *self, hasKnown_ ? known_.data() : nullptr);
  } catch (...) {
    // On failure loaded_ stays true, the content is emptied and the error is rethrown.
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
  // Writes made by the decoder during a load do not make the content the user's.
  if (loading_) return;
  loaded_ = true;
  loadFailed_ = false;
}

int64_t TOptimBlobStream::Size() const {
  // The size reported is that of the decoded value, not of the empty unloaded stream.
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
  // Writing first makes the content the user's, so a later read never replaces it with the stored
  // value.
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
