// Throughput of the three ciphers' EncryptBuffer in mode 0 (feedback XOR, what the engine
// writes) and mode 4 (ECB) over 16 MiB, beside libgcrypt's ECB over the same data.
// Prints the ours/gcrypt throughput ratios.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <random>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/BenchRatio.h"
#include "engine/process/Enc_Blowfish.h"
#include "engine/process/Enc_Gost.h"
#include "engine/process/Enc_Twofish.h"

using namespace davuzi;

namespace {

// Each timed pass covers this many bytes (16 × 1,048,576 = 16,777,216), which is also what Record
// credits as throughput; it is a whole number of 8- and 16-byte blocks, so libgcrypt's ECB takes
// the buffer without padding.
constexpr size_t kDataSize = 16 << 20;

// One row per cipher, pairing our encrypt class with the libgcrypt algorithm that runs on the same
// data.
struct Cipher {
  const char* name;
  int gcryptAlgo;
  const char* sboxOid;  // GOST parameter set, else null
  TEncryptClass ours;
};

const Cipher kCiphers[] = {
    {"Blowfish", GCRY_CIPHER_BLOWFISH, nullptr, EncryptClassOf<TEnc_Blowfish>()},
    {"Twofish", GCRY_CIPHER_TWOFISH, nullptr, EncryptClassOf<TEnc_Twofish>()},
    {"Gost", GCRY_CIPHER_GOST28147, "1.2.643.2.2.30.0", EncryptClassOf<TEnc_Gost>()},
};

// Encrypted in place, run after run: a copy of its own.
std::vector<uint8_t>& Data() {
  // Filled once with seed 7 and shared by every run in the process; each pass overwrites it, so
  // later runs see data earlier runs already encrypted.
  static std::vector<uint8_t> data = folivo_bench::RandomData(kDataSize, 7);
  return data;
}

void Record(benchmark::State& state) { folivo_bench::SetThroughput(state, kDataSize); }

void Ours(benchmark::State& state, const Cipher& cipher, uint8_t mode) {
  auto& data = Data();
  auto encrypt = cipher.ours.Create();
  encrypt->SetMode(mode);
  encrypt->InitKey("benchmark password");
  for (auto _ : state) {
    encrypt->EncryptBuffer(data.data(), data.data(), static_cast<int64_t>(data.size()));
    // Clears the chaining state after each pass, so every 16 MiB pass starts the chain afresh
    // instead of continuing from the last one.
    encrypt->ResetChain();
    // Makes the in-place writes count as observable, so the encryption cannot be optimised away.
    benchmark::ClobberMemory();
  }
  Record(state);
}

void Gcrypt(benchmark::State& state, const Cipher& cipher) {
  auto& data = Data();
  const uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  gcry_cipher_hd_t handle;
  if (gcry_cipher_open(&handle, cipher.gcryptAlgo, GCRY_CIPHER_MODE_ECB, 0) ||
      gcry_cipher_setkey(handle, key, cipher.gcryptAlgo == GCRY_CIPHER_BLOWFISH ? 20 : 32) ||
      (cipher.sboxOid && gcry_cipher_ctl(handle, GCRYCTL_SET_SBOX, const_cast<char*>(cipher.sboxOid), 0))) {
    state.SkipWithError("libgcrypt refused the cipher");
    return;
  }
  for (auto _ : state) {
    // A null input with length 0 tells libgcrypt to encrypt the buffer in place, as our side does.
    gcry_cipher_encrypt(handle, data.data(), data.size(), nullptr, 0);
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(handle);
  Record(state);
}

}  // namespace

int main(int argc, char** argv) {
  // libgcrypt must be initialised through this version check before any other call; a null result
  // ends the run with 1.
  if (gcry_check_version(nullptr) == nullptr) return 1;
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  // Secure memory is switched off first, then initialisation is marked finished, which libgcrypt
  // requires before its ciphers are used.
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  for (const Cipher& cipher : kCiphers) {
    const std::string name = cipher.name;
    benchmark::RegisterBenchmark(("Ours/" + name + "_mode0").c_str(), Ours, cipher, uint8_t{0})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Ours/" + name + "_mode4").c_str(), Ours, cipher, uint8_t{4})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Gcrypt/" + name).c_str(), Gcrypt, cipher)->Unit(benchmark::kMillisecond);
  }
  std::vector<folivo_bench::TRatioRow> rows;
  for (const Cipher& cipher : kCiphers) {
    const std::string name = cipher.name;
    // Both modes of a cipher are measured against the same ECB run, e.g. "Ours/Gost_mode0" and
    // "Ours/Gost_mode4" each against "Gcrypt/Gost"; these strings must match the registered names
    // exactly.
    for (const char* mode : {"_mode0", "_mode4"})
      rows.push_back({"Ours/" + name + mode, "Ours/" + name + mode, "Gcrypt/" + name});
  }
  folivo_bench::TRatioReporter reporter("throughput ratio ours / libgcrypt ECB (target for mode 4: >= 0.7)",
                                        std::move(rows), true);
  return folivo_bench::RunWith(argc, argv, reporter);
}
