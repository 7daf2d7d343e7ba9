// TReadWindow: file bytes read ahead in one go for a pass over many records that lie one
// after another in the file (a filter over a whole table), so that the pass makes one
// system call per window instead of one per record. Used only while one such pass lasts.
#pragma once

#include <cstdint>
#include <vector>

namespace davuzi {

class TDavuZIFileIO;

class TReadWindow {
 public:
  // Starts (or, nested, continues) a pass; nothing is read yet.
  void Begin();
  // Ends one Begin; after the last the bytes are dropped.
  void End();
  bool Active() const { return depth_ > 0; }

  // Copies up to `length` bytes at `offset` into `buffer` and returns how many there were
  // (fewer only where the file ends), as TDavuZIFileIO::ReadUpTo does. From the window when
  // it holds them and this process has not written to a database since it was read; else a
  // new window is read from `offset`: large while the pass moves forward through the file,
  // only `length` bytes while it jumps about. Inactive: one plain read.
  int64_t Read(TDavuZIFileIO& fileIO, int64_t offset, void* buffer, int64_t length);

 private:
  static constexpr int64_t kFirstSpan = 8192;
  static constexpr int64_t kMaxSpan = 65536;
  // A read at most this far behind the window's end still counts as moving forward.
  static constexpr int64_t kForwardGap = 4096;

  int depth_ = 0;
  std::vector<uint8_t> bytes_;
  int64_t start_ = 0;
  int64_t size_ = 0;
  uint64_t sequence_ = 0;
  int64_t span_ = kFirstSpan;
  int hits_ = 0;
};

}  // namespace davuzi
