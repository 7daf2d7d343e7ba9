// "ZIP" stream compression against raw zlib compress2/uncompress over the same 64 KiB
// chunks, on 16 MiB of text-like and of random data. Prints ours/zlib throughput ratios.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/BenchRatio.h"
#include "engine/process/Compress_Zip.h"

using namespace davuzi;

namespace {

// 16 MiB is exactly 256 chunks of 65536 bytes. Both raw loops step by 65536 and read whole chunks,
// so they rely on this being a multiple of 65536.
constexpr size_t kDataSize = 16 << 20;

// Each data set is built once, on first use, and kept in a function-local static, so every
// benchmark works on the same bytes. Seeds 1 and 2 make the data the same on every run.
const std::vector<uint8_t>& Data(bool textLike) {
  static std::vector<uint8_t> text, random;
  std::vector<uint8_t>& v = textLike ? text : random;
  if (v.empty()) {
    std::mt19937 rng(textLike ? 1 : 2);
    static const char* words[] = {"catalog ", "link ", "PDF ", "document ", "folivo ", "tree ",
                                  "note ", "the ", "of ", "2024-05-17 ", "\n"};
    v.reserve(kDataSize);
    while (v.size() < kDataSize) {
      if (textLike) {
        // rng() % 11 picks one of the 11 entries of words.
        const char* w = words[rng() % 11];
        v.insert(v.end(), w, w + std::strlen(w));
      } else {
        v.push_back(static_cast<uint8_t>(rng()));
      }
    }
    // The last word may run past kDataSize by up to its own length, and resize cuts the text back
    // to exactly 16 MiB. Random data grows one byte at a time, so it never runs past.
    v.resize(kDataSize);
  }
  return v;
}


// Every benchmark passes the uncompressed size, encode and decode alike, so each ours/zlib pair is
// measured against the same amount of data.
void Record(benchmark::State& state) { folivo_bench::SetThroughput(state, kDataSize); }

void ZipEncode(benchmark::State& state, bool textLike) {
  const auto& data = Data(textLike);
  TCompAlgo_Zip zip(nullptr);
  TMemoryStream source(data), dest;
  for (auto _ : state) {
    zip.EncodeStream(&source, &dest, source.Size());
    benchmark::DoNotOptimize(dest.Memory());
  }
  Record(state);
}

void ZipDecode(benchmark::State& state, bool textLike) {
  const auto& data = Data(textLike);
  TCompAlgo_Zip zip(nullptr);
  TMemoryStream source(data), packed, dest;
  // The packed stream is made once, outside the timed loop, so only decoding is measured.
  zip.EncodeStream(&source, &packed, source.Size());
  for (auto _ : state) {
    zip.DecodeStream(&packed, &dest, packed.Size());
    benchmark::DoNotOptimize(dest.Memory());
  }
  Record(state);
}

// Raw zlib over the same chunks, into one preallocated output.
void RawEncode(benchmark::State& state, bool textLike) {
  const auto& data = Data(textLike);
  // Each chunk adds at most 65536 bytes, either compressed or stored, so no more than kDataSize
  // bytes are ever written here.
  std::vector<uint8_t> out(kDataSize + kDataSize / 8);
  std::vector<uint8_t> chunk(65536);
  for (auto _ : state) {
    size_t at = 0;
    for (size_t done = 0; done < kDataSize; done += 65536) {
      // length goes in as the capacity of chunk and comes back as the compressed size. Output that
      // would not fit in 65536 bytes makes compress2 fail, which is the usual outcome for random
      // data.
      uLongf length = 65536;
      int rc = compress2(chunk.data(), &length, data.data() + done, 65536, Z_DEFAULT_COMPRESSION);
      // A chunk that fails to compress, or does not get smaller, is stored as its 65536 raw bytes,
      // so incompressible data costs only a copy.
      if (rc == Z_OK && length < 65536) {
        std::memcpy(out.data() + at, chunk.data(), length);
        at += length;
      } else {
        std::memcpy(out.data() + at, data.data() + done, 65536);
        at += 65536;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  Record(state);
}

void RawDecode(benchmark::State& state, bool textLike) {
  const auto& data = Data(textLike);
  // The chunks are compressed once, outside the timed loop, with the same store-or-compress rule
  // as RawEncode.
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t done = 0; done < kDataSize; done += 65536) {
    std::vector<uint8_t> c(65536);
    uLongf length = 65536;
    int rc = compress2(c.data(), &length, data.data() + done, 65536, Z_DEFAULT_COMPRESSION);
    if (rc == Z_OK && length < 65536) c.resize(length); else c.clear();  // empty = stored
    chunks.push_back(std::move(c));
  }
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    size_t at = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      if (chunks[i].empty()) {
        // A stored chunk is copied from the source data at its own 64 KiB offset.
        std::memcpy(out.data() + at, data.data() + i * 65536, 65536);
      } else {
        uLongf length = 65536;
        // The return code is not checked; every chunk decompresses to exactly 65536 bytes.
        uncompress(out.data() + at, &length, chunks[i].data(), chunks[i].size());
      }
      // Each chunk fills one full 65536-byte slot of out, whether it was stored or compressed.
      at += 65536;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Record(state);
}


}  // namespace

// Each ZIP benchmark is registered next to its raw zlib twin. The captured names, such as
// ZipEncode/text, are the ones the ratio rows in main look up.
BENCHMARK_CAPTURE(ZipEncode, text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawEncode, text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipEncode, random, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawEncode, random, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipDecode, text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawDecode, text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipDecode, random, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawDecode, random, false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Each row names a label, then our benchmark, then the zlib benchmark. The reporter prints ours
  // divided by zlib for each row.
  folivo_bench::TRatioReporter reporter("throughput ratio ZIP / raw zlib (target >= 0.95)",
                                        {{"encode text", "ZipEncode/text", "RawEncode/text"},
                                         {"encode random", "ZipEncode/random", "RawEncode/random"},
                                         {"decode text", "ZipDecode/text", "RawDecode/text"},
                                         {"decode random", "ZipDecode/random", "RawDecode/random"}},
                                        true);
  return folivo_bench::RunWith(argc, argv, reporter);
}
