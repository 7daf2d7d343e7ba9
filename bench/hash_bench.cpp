// SHA-0 (THash_SHA, with and without the processor's SHA instructions) against
// libgcrypt's SHA-1 on the same 16 MiB; the two differ only in the message schedule.
// Prints the ours/gcrypt throughput ratio.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/BenchRatio.h"
#include "engine/process/Hash_SHA.h"

using namespace davuzi;

namespace {

constexpr size_t kDataSize = 16 << 20;

// Same size and seed as the cipher benchmark, returned by reference so no pass copies the 16 MiB.
const std::vector<uint8_t>& Data() { return folivo_bench::RandomData(kDataSize, 7); }

void Record(benchmark::State& state) { folivo_bench::SetThroughput(state, kDataSize); }

void OurSha0(benchmark::State& state, bool processorInstructions) {
  const auto& data = Data();
  // The instruction switch is process-wide; it is saved here and restored at 484 so the portable
  // run that follows is not affected.
  const bool saved = ShaUsesProcessorInstructions();
  SetShaUsesProcessorInstructions(processorInstructions);
  // If the switch stays off after being asked for, the processor lacks the instructions and the
  // run is skipped; the setting is still restored below.
  if (processorInstructions && !ShaUsesProcessorInstructions()) {
    state.SkipWithError("no SHA instructions on this processor");
  }
  THash_SHA sha;
  for (auto _ : state) {
    // Reset, update and final on every pass, so each iteration hashes all 16 MiB from a fresh
    // state.
    sha.HashReset();
    sha.HashUpdate(data.data(), data.size());
    sha.HashFinal();
    benchmark::DoNotOptimize(sha.DigestBytes());
  }
  SetShaUsesProcessorInstructions(saved);
  Record(state);
}

void GcryptSha1(benchmark::State& state) {
  const auto& data = Data();
  // SHA-1 digests are 20 bytes.
  uint8_t digest[20];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  Record(state);
}


}  // namespace

BENCHMARK_CAPTURE(OurSha0, instructions, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurSha0, portable, false)->Unit(benchmark::kMillisecond);
BENCHMARK(GcryptSha1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (gcry_check_version(nullptr) == nullptr) return 1;
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  // Both of our variants are compared with the same libgcrypt SHA-1 run.
  folivo_bench::TRatioReporter reporter(
      "throughput ratio THash_SHA (SHA-0) / libgcrypt SHA-1 (target >= 0.8)",
      {{"SHA-0, processor instructions", "OurSha0/instructions", "GcryptSha1"},
       {"SHA-0, portable", "OurSha0/portable", "GcryptSha1"}},
      true);
  return folivo_bench::RunWith(argc, argv, reporter);
}
