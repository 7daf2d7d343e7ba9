#include "engine/process/Compress_Zip.h"

#include "engine/process/DeflateFixed.h"
#include "engine/process/InflateFixed.h"

#include <zlib.h>

#include <climits>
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

// What one call works with: two chunk buffers, a zlib deflater for ordinary chunks and an
// inflater. Values are mostly small and processed one by one, so
// allocating (and zeroing) buffers and zlib state per call would dominate: each thread keeps
// one workspace and resets it between calls, which for ordinary chunks gives the same bytes
// as zlib's one-call compress2/uncompress2. A call made while the thread's workspace is busy
// (a progress handler compressing something else) gets a workspace of its own.
class TZipWorkspace {
 public:
  TZipWorkspace() {
    State& cached = Cached();
    if (!cached.inUse) {
      state_ = &cached;
    } else {
      own_ = std::make_unique<State>();
      state_ = own_.get();
    }
    state_->inUse = true;
  }
  ~TZipWorkspace() { state_->inUse = false; }
  TZipWorkspace(const TZipWorkspace&) = delete;
  TZipWorkspace& operator=(const TZipWorkspace&) = delete;

  uint8_t* Input() { return state_->input.get(); }
  uint8_t* Output() { return state_->output.get(); }

  // As compress2: Z_OK with *destLength set, Z_BUF_ERROR when it does not fit, or another
  // zlib error. Small chunks take fixed codes from an encoder of their own.
  int Compress(uint8_t* dest, uLongf* destLength, const uint8_t* source, uLong sourceLength, int level) {
    if (sourceLength <= static_cast<uLong>(kZipSmallChunk)) {
      const size_t written = DeflateFixed(source, sourceLength, dest, *destLength, SmallChunkChain(level));
      if (written == 0) return Z_BUF_ERROR;
      *destLength = static_cast<uLongf>(written);
      return Z_OK;
    }
    TDeflater& deflater = state_->deflater;
    z_stream& z = deflater.z;
    if (deflater.level != level) {
      if (deflater.ready) deflateEnd(&z);
      deflater.ready = false;
      z = z_stream{};
      int rc = deflateInit(&z, level);
      if (rc != Z_OK) return rc;
      deflater.ready = true;
      deflater.level = level;
    } else if (deflateReset(&z) != Z_OK) {
      return Z_STREAM_ERROR;
    }
    z.next_in = const_cast<Bytef*>(source);
    z.avail_in = static_cast<uInt>(sourceLength);
    z.next_out = dest;
    z.avail_out = static_cast<uInt>(*destLength);
    int rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) {
      *destLength = z.total_out;
      return Z_OK;
    }
    return rc == Z_OK || rc == Z_BUF_ERROR ? Z_BUF_ERROR : rc;
  }

  // As uncompress2: Z_OK when `source` held one complete zlib stream that fit into dest
  // (*sourceLength is then the bytes it used); any other value is a failure.
  int Uncompress(uint8_t* dest, uLongf* destLength, const uint8_t* source, uLong* sourceLength) {
    // Small values come with fixed codes; zlib's general decoder only for the rest.
    size_t fixedLength = 0;
    switch (InflateFixed(source, *sourceLength, dest, *destLength, &fixedLength)) {
      case TInflateResult::Done:
        *destLength = static_cast<uLongf>(fixedLength);
        return Z_OK;
      case TInflateResult::Bad: return Z_DATA_ERROR;
      case TInflateResult::Unsupported: break;
    }
    z_stream& z = state_->inflater;
    if (!state_->inflateReady) {
      z = z_stream{};
      if (inflateInit(&z) != Z_OK) return Z_MEM_ERROR;
      state_->inflateReady = true;
    } else if (inflateReset(&z) != Z_OK) {
      return Z_STREAM_ERROR;
    }
    z.next_in = const_cast<Bytef*>(source);
    z.avail_in = static_cast<uInt>(*sourceLength);
    z.next_out = dest;
    z.avail_out = static_cast<uInt>(*destLength);
    int rc = inflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) return rc == Z_OK ? Z_BUF_ERROR : rc;
    *destLength = z.total_out;
    *sourceLength = z.total_in;
    return Z_OK;
  }

 private:
  // How many earlier positions a small chunk's match search tries, by zlib level: the
  // levels keep their order of effort.
  static int SmallChunkChain(int level) {
    switch (level) {
      case 9: return 64;
      case 5: return 8;
      case 1: return 4;
      default: return 16;
    }
  }
  struct TDeflater {
    z_stream z{};
    int level = INT_MIN;
    bool ready = false;
  };
  struct State {
    std::unique_ptr<uint8_t[]> input{new uint8_t[kZipChunkSize]};
    std::unique_ptr<uint8_t[]> output{new uint8_t[kZipChunkSize]};
    TDeflater deflater;
    z_stream inflater{};
    bool inflateReady = false, inUse = false;
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (deflater.ready) deflateEnd(&deflater.z);
      if (inflateReady) inflateEnd(&inflater);
    }
  };
  static State& Cached() {
    thread_local State state;
    return state;
  }
  std::unique_ptr<State> own_;
  State* state_;
};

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
  TZipWorkspace buffers;
  uint8_t* input = buffers.Input();
  uint8_t* packed = buffers.Output();
  const int zlevel = ZlibLevel(level_);

  int64_t done = 0;
  while (done < dataSize) {
    report(ProgressPercent(done, dataSize));
    int32_t n = static_cast<int32_t>(std::min<int64_t>(kZipChunkSize, dataSize - done));
    const uint8_t* chunk = source->ReadView(n);
    if (!chunk) {
      if (!source->ReadExact(input, n)) throw std::runtime_error(kCannotCompress);
      chunk = input;
    }
    uLongf packedLength = kZipChunkSize;
    int rc = buffers.Compress(packed, &packedLength, chunk, static_cast<uLong>(n), zlevel);
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error(kCannotCompress);
    TStream& out = output.Stream();
    if (rc == Z_OK && packedLength < static_cast<uLongf>(n)) {
      WriteFrameLength(out, static_cast<int32_t>(packedLength));
      out.Write(packed, static_cast<int64_t>(packedLength));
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
  TZipWorkspace buffers;
  uint8_t* input = buffers.Input();
  uint8_t* unpacked = buffers.Output();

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
      if (!source->ReadExact(input, size)) throw std::runtime_error(kCannotUncompress);
      frame = input;
    }
    TStream& out = output.Stream();
    if (length > 0) {
      uLongf unpackedLength = kZipChunkSize;
      uLong sourceLength = static_cast<uLong>(size);
      int rc = buffers.Uncompress(unpacked, &unpackedLength, frame, &sourceLength);
      // The whole frame must be one complete zlib stream.
      if (rc != Z_OK || sourceLength != static_cast<uLong>(size))
        throw std::runtime_error(kCannotUncompress);
      out.Write(unpacked, static_cast<int64_t>(unpackedLength));
    } else {
      out.Write(frame, size);
    }
    consumed += size + kZipFrameHeaderSize;
  }
  output.Finish();
  report(ProgressPercent(consumed, dataSize));
}

}  // namespace davuzi
