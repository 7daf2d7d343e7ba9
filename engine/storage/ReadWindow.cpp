/*
 * Serves the reads of a pass over records from one buffered span of the file. The span grows while
 * reads keep moving forward and shrinks to the request when they jump about; Begin and End bracket
 * the pass, and nested Begins share one window.
 */
#include "engine/storage/ReadWindow.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/DavuZIFileIO.h"

namespace davuzi {

void TReadWindow::Begin() {
  if (depth_++ > 0) return;
  size_ = 0;
  span_ = kFirstSpan;
  hits_ = 0;
}

void TReadWindow::End() {
  if (depth_ == 0 || --depth_ > 0) return;
  bytes_ = {};
  size_ = 0;
}

int64_t TReadWindow::Read(TDavuZIFileIO& fileIO, int64_t offset, void* buffer, int64_t length) {
  if (!Active() || length <= 0) return fileIO.ReadUpTo(offset, buffer, length);
  // The window counts only while no write happened since it was read, as the write sequence shows.
  const bool current = size_ > 0 && sequence_ == TDavuZIFileIO::WriteSequence();
  if (current && offset >= start_ && offset + length <= start_ + size_) {
    std::memcpy(buffer, bytes_.data() + (offset - start_), static_cast<size_t>(length));
    ++hits_;
    return length;
  }
  // Moving forward doubles the span from 8192 to 16384, then 32768, then holds it at 65536; a miss
  // after at most one hit reads only `length`.
  if (current && offset >= start_ && offset <= start_ + size_ + kForwardGap)
    span_ = span_ == 0 ? kFirstSpan : std::min(kMaxSpan, span_ * 2);
  else if (size_ > 0 && hits_ <= 1)
    span_ = 0;
  hits_ = 1;
  const int64_t span = std::max(span_, length);
  bytes_.resize(static_cast<size_t>(span));
  // Taken before the read: a write meanwhile makes the window stale at once.
  sequence_ = TDavuZIFileIO::WriteSequence();
  start_ = offset;
  size_ = fileIO.ReadUpTo(offset, bytes_.data(), span);
  const int64_t got = std::min(size_, length);
  if (got > 0) std::memcpy(buffer, bytes_.data(), static_cast<size_t>(got));
  return got;
}

}  // namespace davuzi
