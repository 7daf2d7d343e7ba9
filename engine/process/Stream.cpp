/*
 * Gives every stream a chunked copy and an exact read built only on its virtual Read, Write and
 * SetPosition. The memory stream keeps its bytes in a vector, with a position that may lie past
 * the end: reads from there return nothing, and a write there first zero-fills the gap through
 * resize.
 */
#include "engine/process/Stream.h"

#include <algorithm>
#include <cstring>

namespace davuzi {

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means all of the source from its first byte, whatever its position was.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  uint8_t chunk[65536];
  int64_t copied = 0;
  while (copied < count) {
    // Chunks of at most 64 KiB: copying 100,000 bytes reads 65,536, then 34,464.
    int64_t want = std::min<int64_t>(sizeof chunk, count - copied);
    int64_t got = source.Read(chunk, want);
    // A short or failed read ends the copy early; the caller sees it only in the returned count.
    if (got <= 0) break;
    Write(chunk, got);
    copied += got;
  }
  return copied;
}

bool TStream::ReadExact(void* buffer, int64_t count) { return Read(buffer, count) == count; }

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  bytes_.resize(static_cast<size_t>(size));
  // Keeps the position inside the shortened bytes, so Read and ReadView see the new end.
  if (position_ > size) position_ = size;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

const uint8_t* TMemoryStream::ReadView(int64_t count) {
  // Also refuses when the position lies past the end, where Size() - position_ is negative.
  if (count < 0 || count > Size() - position_) return nullptr;
  const uint8_t* view = bytes_.data() + position_;
  position_ += count;
  return view;
}

void TMemoryStream::Reserve(int64_t size) {
  if (size > 0) bytes_.reserve(static_cast<size_t>(size));
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  const uint8_t* source = static_cast<const uint8_t*>(buffer);
  const uint8_t* base = bytes_.data();
  // Whether the source points into this stream's own bytes, which an insert or resize may move.
  bool inside = !bytes_.empty() && source >= base && source < base + bytes_.size();
  if (position_ == Size() && !inside) {
    // Appending: one copy, no zero-filling first.
    bytes_.insert(bytes_.end(), source, source + count);
    position_ = end;
    return count;
  }
  // A caller may write a slice of this stream's own memory back into it: find the slice
  // again after growing, and use memmove for the overlap.
  size_t sourceOffset = inside ? static_cast<size_t>(source - base) : 0;
  if (end > Size()) bytes_.resize(static_cast<size_t>(end));
  if (inside) source = bytes_.data() + sourceOffset;
  std::memmove(bytes_.data() + position_, source, static_cast<size_t>(count));
  position_ = end;
  return count;
}

}  // namespace davuzi
