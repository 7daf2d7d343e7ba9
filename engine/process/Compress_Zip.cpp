#include "engine/process/Compress_Zip.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace davuzi {

namespace {

const char kCannotCompress[] = "Cannot Compress.";
const char kCannotUncompress[] = "Cannot Uncompress.";

// Dest when it differs from source; otherwise a temporary stream copied back at the end,
// so a stream can be processed onto itself.
class TOutput {
 public:
  TOutput(TStream* source, TStream* dest) : dest_(dest) {
    if (source == dest) {
      temp_ = std::make_unique<TMemoryStream>();
    } else {
      dest_->SetSize(0);
      dest_->SetPosition(0);
    }
  }
  TStream& Stream() { return temp_ ? *temp_ : *dest_; }
  void Finish() {
    if (!temp_) return;
    dest_->SetSize(0);
    dest_->SetPosition(0);
    dest_->CopyFrom(*temp_, 0);
  }

 private:
  TStream* dest_;
  std::unique_ptr<TMemoryStream> temp_;
};

void WriteFrameLength(TStream& out, int32_t length) {
  uint8_t bytes[kZipFrameHeaderSize];
  uint32_t u = static_cast<uint32_t>(length);
  for (int i = 0; i < kZipFrameHeaderSize; ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
  out.Write(bytes, kZipFrameHeaderSize);
}

int32_t DecodeFrameLength(const uint8_t* bytes) {
  uint32_t u = 0;
  for (int i = 0; i < kZipFrameHeaderSize; ++i) u |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Progress 0 of 0 on every way out, errors included.
template <class Report>
struct TFinalReport {
  Report& report;
  ~TFinalReport() { report(0); }
};

}  // namespace

int ZlibLevel(uint8_t level) {
  switch (level) {
    case clMaximum: return 9;
    case clFast: return 5;
    case clFastest: return 1;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

void TCompAlgo_Zip::EncodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  auto report = [this](int percent) { DoEncodeProgress(percent); };
  TFinalReport<decltype(report)> finalReport{report};
  source->SetPosition(0);
  dest->SetPosition(0);
  TOutput output(source, dest);
  std::vector<uint8_t> input(kZipChunkSize), packed(kZipChunkSize);
  const int zlevel = ZlibLevel(level_);

  int64_t done = 0;
  while (done < dataSize) {
    report(ProgressPercent(done, dataSize));
    int32_t n = static_cast<int32_t>(std::min<int64_t>(kZipChunkSize, dataSize - done));
    const uint8_t* chunk = source->ReadView(n);
    if (!chunk) {
      if (!source->ReadExact(input.data(), n)) throw std::runtime_error(kCannotCompress);
      chunk = input.data();
    }
    uLongf packedLength = kZipChunkSize;
    int rc = compress2(packed.data(), &packedLength, chunk, static_cast<uLong>(n), zlevel);
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error(kCannotCompress);
    TStream& out = output.Stream();
    if (rc == Z_OK && packedLength < static_cast<uLongf>(n)) {
      WriteFrameLength(out, static_cast<int32_t>(packedLength));
      out.Write(packed.data(), static_cast<int64_t>(packedLength));
    } else {
      WriteFrameLength(out, -n);
      out.Write(chunk, n);
    }
    done += n;
  }
  output.Finish();
  report(ProgressPercent(dataSize, dataSize));
}

void TCompAlgo_Zip::DecodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  auto report = [this](int percent) { DoDecodeProgress(percent); };
  TFinalReport<decltype(report)> finalReport{report};
  source->SetPosition(0);
  dest->SetPosition(0);
  if (dataSize > source->Size()) dataSize = source->Size();
  TOutput output(source, dest);
  output.Stream().Reserve(dataSize);
  std::vector<uint8_t> input(kZipChunkSize), unpacked(kZipChunkSize);

  int64_t consumed = 0;
  while (consumed < dataSize) {
    report(ProgressPercent(consumed, dataSize));
    // Every length is checked against the chunk size and what is left of the input
    // before anything is read, so a corrupt frame can never overrun a buffer.
    uint8_t header[kZipFrameHeaderSize];
    if (dataSize - consumed < kZipFrameHeaderSize || !source->ReadExact(header, kZipFrameHeaderSize))
      throw std::runtime_error(kCannotUncompress);
    int64_t length = DecodeFrameLength(header);
    int64_t size = length < 0 ? -length : length;
    if (length == 0 || size > kZipChunkSize || size > dataSize - consumed - kZipFrameHeaderSize)
      throw std::runtime_error(kCannotUncompress);
    const uint8_t* frame = source->ReadView(size);
    if (!frame) {
      if (!source->ReadExact(input.data(), size)) throw std::runtime_error(kCannotUncompress);
      frame = input.data();
    }
    TStream& out = output.Stream();
    if (length > 0) {
      uLongf unpackedLength = kZipChunkSize;
      uLong sourceLength = static_cast<uLong>(size);
      int rc = uncompress2(unpacked.data(), &unpackedLength, frame, &sourceLength);
      // The whole frame must be one complete zlib stream.
      if (rc != Z_OK || sourceLength != static_cast<uLong>(size))
        throw std::runtime_error(kCannotUncompress);
      out.Write(unpacked.data(), static_cast<int64_t>(unpackedLength));
    } else {
      out.Write(frame, size);
    }
    consumed += size + kZipFrameHeaderSize;
  }
  output.Finish();
  report(ProgressPercent(consumed, dataSize));
}

}  // namespace davuzi
