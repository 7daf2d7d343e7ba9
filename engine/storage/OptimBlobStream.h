// TOptimBlobStream: the blob value held in a cursor's record buffer. It remembers where the
// value lies in the database file and loads (decrypts, decompresses) it only when it is
// first read, at most once per SetBlobData; anything written into it is the user's value.
#pragma once

#include <array>
#include <cstdint>

#include "engine/process/Stream.h"
#include "engine/storage/FileFormat.h"

namespace davuzi {

class TDavuZIFileIO;

class TOptimBlobStream : public TMemoryStream {
 public:
  // `fileIO` (may be null until SetBlobData gives one) is the database the value comes from.
  explicit TOptimBlobStream(TDavuZIFileIO* fileIO = nullptr) : fileIO_(fileIO) {}

  // Remembers that the value is described by the 20-byte blob descriptor at file offset
  // `descriptorPos` (0: nothing to load) and how it was processed. Loaded := false; the
  // content is not touched until the next read.
  void SetBlobData(int32_t descriptorPos, bool encrypt, bool compress);
  // As above; `known` (may be null) is the descriptor as the record block just read holds
  // it, so that a load can fetch the descriptor and an area right after it in one read.
  // Without SetStoredBytes the load still goes by the descriptor in the file, never by
  // `known` alone.
  void SetBlobData(TDavuZIFileIO* fileIO, int32_t descriptorPos, bool encrypt, bool compress,
                   const uint8_t* known = nullptr);
  // After SetBlobData: the value's stored bytes, read in one read with the descriptor, while
  // TDavuZIFileIO::WriteSequence() was `sequence`. The load decodes these instead of reading
  // the file again, unless this process has written to a database since; writes of other
  // processes after the record was read are not seen then, as for its other fields.
  void SetStoredBytes(const uint8_t* stored, int32_t length, uint64_t sequence);

  // Loads the value when it is due (DescriptorPos not 0 and not Loaded): Loaded := true,
  // then the content is replaced by the decoded value and the position kept. On failure
  // (damaged descriptor, failed decryption or decompression) the content is emptied,
  // LoadFailed() becomes true and the error propagates; the stream stays Loaded.
  void Load();

  // Each of these loads first when due, then acts as a memory stream.
  int64_t Size() const override;
  void SetPosition(int64_t position) override;
  int64_t Read(void* buffer, int64_t count) override;
  const uint8_t* ReadView(int64_t count) override;
  // Each of these marks the content as the user's (Loaded := true, LoadFailed() := false),
  // then acts as a memory stream.
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;
  void Reserve(int64_t size) override;

  int32_t DescriptorPos() const { return descriptorPos_; }
  bool Encrypt() const { return encrypt_; }
  bool Compress() const { return compress_; }
  bool Loaded() const { return loaded_; }
  // The last load failed and nothing was written since: the content is not the stored value.
  bool LoadFailed() const { return loadFailed_; }
  TDavuZIFileIO* FileIO() const { return fileIO_; }

 private:
  void LoadIfDue() const;
  void MarkWritten();

  TDavuZIFileIO* fileIO_;
  int32_t descriptorPos_ = 0;
  bool hasKnown_ = false;
  std::array<uint8_t, kBlobDescriptorSize> known_{};
  bool hasStored_ = false;
  uint64_t storedSequence_ = 0;
  TMemoryStream stored_;
  bool encrypt_ = false;
  bool compress_ = false;
  // Size() is const in the stream interface, yet may have to load the value first.
  mutable bool loaded_ = false;
  mutable bool loadFailed_ = false;
  mutable bool loading_ = false;
};

// Replaces `dest`'s content with the blob value whose 20-byte descriptor lies at file offset
// `descriptorPos`: the stored bytes are read and decoded (decrypted, then decompressed).
// Raises the damaged-file error for a descriptor pointing outside the file, and whatever
// decoding raises. `known` (may be null): the descriptor's bytes as last seen; when its area
// lies just after it, descriptor and area come in one read, used only when the descriptor
// read is still `known`.
void ReadBlobValue(TDavuZIFileIO& fileIO, int64_t descriptorPos, bool compress, bool encrypt, TStream& dest,
                   const uint8_t* known = nullptr);

}  // namespace davuzi
