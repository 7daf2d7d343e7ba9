// Seekable byte streams: the one stream abstraction of the engine. Blob values,
// compressed frames and the in-memory database medium all travel as streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace davuzi {

class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t Size() const = 0;
  // Grows with zero bytes or cuts; the position is clamped to the new size.
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Position() const = 0;
  // A position beyond the end is allowed; the next write fills the gap with zeros.
  virtual void SetPosition(int64_t position) = 0;
  // Reads up to `count` bytes at the position and advances it; returns the bytes read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes `count` bytes at the position, growing the stream as needed; returns `count`.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;

  // When the next `count` bytes sit in memory, returns them and advances the position, so
  // a reader can skip a copy; otherwise returns null and leaves the position alone.
  // The pointer is valid until the stream is next changed.
  virtual const uint8_t* ReadView(int64_t) { return nullptr; }
  // A hint that the stream will grow to about `size` bytes.
  virtual void Reserve(int64_t) {}

  // Copies `count` bytes from `source`'s position (all of `source` from 0 when count is 0)
  // to this stream's position. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Reads exactly `count` bytes or returns false, leaving the position after what was read.
  bool ReadExact(void* buffer, int64_t count);
  void Clear() { SetSize(0); }
};

// A growable stream held in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  void SetSize(int64_t size) override;
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override { position_ = position < 0 ? 0 : position; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  const uint8_t* ReadView(int64_t count) override;
  void Reserve(int64_t size) override;

  uint8_t* Memory() { return bytes_.data(); }
  const uint8_t* Memory() const { return bytes_.data(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace davuzi
