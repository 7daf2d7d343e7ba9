/*
 * Supplies the progress arithmetic and event dispatch every algorithm shares, and the chunked
 * stream loop encryption algorithms inherit. An encryption algorithm's EncodeStream and
 * DecodeStream both run ProcessStream, which reads up to 4096 bytes, transforms them in place
 * through the subclass's EncryptBuffer or DecryptBuffer, and writes them back. It reports a
 * rounded percentage after each chunk and 0 once it ends, also when an exception escapes.
 */
#include "engine/process/DataProcessAlgo.h"

#include <algorithm>
#include <vector>

namespace davuzi {

namespace {
constexpr int64_t kEncryptChunkSize = 4096;  // a multiple of every cipher's block size
}

int ProgressPercent(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  int64_t scaled = done * 100;
  int64_t quotient = scaled / total;
  int64_t twiceRemainder = (scaled % total) * 2;
  // Halves round to even. For 3 of 8, 300/8 is 37 remainder 4; twice 4 equals 8 and 37 is odd, so
  // the result is 38. For 1 of 8, 12 remainder 4 stays 12.
  if (twiceRemainder > total || (twiceRemainder == total && (quotient & 1))) ++quotient;
  return static_cast<int>(quotient);
}

void TDataProcessAlgo::DoEncodeProgress(int percent) {
  if (OnEncodeProgress) OnEncodeProgress(owner_, percent);
}

void TDataProcessAlgo::DoDecodeProgress(int percent) {
  if (OnDecodeProgress) OnDecodeProgress(owner_, percent);
}

void TEncryptAlgo::EncodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  ProcessStream(source, dest, dataSize, true);
}

void TEncryptAlgo::DecodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  ProcessStream(source, dest, dataSize, false);
}

void TEncryptAlgo::ProcessStream(TStream* source, TStream* dest, int64_t dataSize, bool encrypt) {
  if (!source) return;
  if (!dest) dest = source;
  if (dataSize < 0) {
    dataSize = source->Size();
    source->SetPosition(0);
  }
  auto report = [&](int percent) { encrypt ? DoEncodeProgress(percent) : DoDecodeProgress(percent); };
  struct FinalReport {  // progress 0 of 0, also when an error escapes
    decltype(report)& r;
    ~FinalReport() { r(0); }
  } finalReport{report};

  report(ProgressPercent(0, dataSize));
  std::vector<uint8_t> chunk(kEncryptChunkSize);
  // Each pass seeks to its own read and write position, so when dest is source, writing one chunk
  // cannot move where the next chunk is read from.
  int64_t writePosition = dest->Position();
  int64_t readPosition = source->Position();
  int64_t remaining = dataSize;
  while (remaining > 0) {
    source->SetPosition(readPosition);
    int64_t got = source->Read(chunk.data(), std::min(remaining, kEncryptChunkSize));
    readPosition = source->Position();
    // A read that yields nothing ends the loop, so a source shorter than dataSize is processed
    // only up to its end.
    if (got <= 0) break;
    if (encrypt)
      EncryptBuffer(chunk.data(), chunk.data(), got);
    else
      DecryptBuffer(chunk.data(), chunk.data(), got);
    dest->SetPosition(writePosition);
    dest->Write(chunk.data(), got);
    writePosition = dest->Position();
    remaining -= got;
    report(ProgressPercent(dataSize - remaining, dataSize));
  }
}

}  // namespace davuzi
