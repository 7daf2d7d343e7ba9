// SHA-0 on the block hashes' shared state record. Blocks go through the processor's
// SHA instructions where present (only the message schedule differs from SHA-1, and
// it is computed here without the rotation); otherwise through portable code.
#include "engine/process/Hash_SHA.h"

#include <atomic>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define FOLIVO_SHA_X86 1
#endif

namespace davuzi {

namespace {

constexpr uint8_t kSHAAbc[20] = {0x01, 0x64, 0xB8, 0xA9, 0x14, 0xCD, 0x2A, 0x5E, 0x74, 0xC4,
                                 0xF7, 0xFF, 0x08, 0x2C, 0x4D, 0x97, 0xF1, 0xED, 0xF8, 0x80};
constexpr THashKnownAnswer kSHAAnswer = {"abc", kSHAAbc, 20};

constexpr uint32_t kK0 = 0x5A827999, kK1 = 0x6ED9EBA1, kK2 = 0x8F1BBCDC, kK3 = 0xCA62C1D6;

inline uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }

// Step T of 80 with the five working words renamed rather than moved: the word in the
// role of `a` at step T is v[(5 - T % 5) % 5]. The schedule is a ring of 16 words,
// W[T] replacing W[T-16]. Every index is a constant, so the words stay in registers.
template <int T>
inline void Step(uint32_t (&v)[5], uint32_t (&w)[16]) {
  uint32_t& a = v[(80 - T) % 5];
  uint32_t& b = v[(81 - T) % 5];
  uint32_t& c = v[(82 - T) % 5];
  uint32_t& d = v[(83 - T) % 5];
  uint32_t& e = v[(84 - T) % 5];
  if constexpr (T >= 16) {
    w[T & 15] = w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15];
  }
  if constexpr (T < 20) {
    e += std::rotl(a, 5) + Choose(b, c, d) + kK0 + w[T & 15];
  } else if constexpr (T < 40) {
    e += std::rotl(a, 5) + Parity(b, c, d) + kK1 + w[T & 15];
  } else if constexpr (T < 60) {
    e += std::rotl(a, 5) + Majority(b, c, d) + kK2 + w[T & 15];
  } else {
    e += std::rotl(a, 5) + Parity(b, c, d) + kK3 + w[T & 15];
  }
  b = std::rotl(b, 30);
}

template <size_t... T>
inline void AllSteps(uint32_t (&v)[5], uint32_t (&w)[16], std::index_sequence<T...>) {
  (Step<static_cast<int>(T)>(v, w), ...);
}

void HashBlocksPortable(uint32_t* chain, const uint8_t* blocks, size_t count) {
  uint32_t w[16];
  for (; count != 0; --count, blocks += 64) {
    uint32_t v[5] = {chain[0], chain[1], chain[2], chain[3], chain[4]};
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(blocks + 4 * t);
    AllSteps(v, w, std::make_index_sequence<80>());
    // After 80 steps, a multiple of 5, every word is back in its own role.
    for (int i = 0; i < 5; ++i) chain[i] += v[i];
  }
  WipeBytes(w, sizeof(w));
}

#ifdef FOLIVO_SHA_X86

bool HasShaInstructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// Vectors hold four schedule words with the earliest in the top lane, as the SHA
// instructions expect. From W[t-16..t-13], W[t-12..t-9], W[t-8..t-5] and W[t-4..t-1]
// this gives W[t..t+3]; the last lane needs W[t], hence the second fold.
__attribute__((target("sha,ssse3,sse4.1"))) inline __m128i NextWords(__m128i w16, __m128i w12,
                                                                     __m128i w8, __m128i w4) {
  __m128i next = _mm_xor_si128(_mm_sha1msg1_epu32(w16, w12), w8);
  next = _mm_xor_si128(next, _mm_slli_si128(w4, 4));
  return _mm_xor_si128(next, _mm_srli_si128(next, 12));
}

__attribute__((target("sha,ssse3,sse4.1"))) void HashBlocksSha(uint32_t* chain, const uint8_t* blocks,
                                                                size_t count) {
  const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(chain[4]), 0, 0, 0);

  for (; count != 0; --count, blocks += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks)), byteOrder);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16)), byteOrder);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 32)), byteOrder);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 48)), byteOrder);
    __m128i e1;

    // Four rounds per group; `e` alternates between e0 and e1 as the instructions require.
#define SHA0_FIRST(m)                           \
  e0 = _mm_add_epi32(e0, m);                   \
  e1 = abcd;                                    \
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0)
#define SHA0_GROUP(fn, eIn, eOut, m)            \
  eIn = _mm_sha1nexte_epu32(eIn, m);            \
  eOut = abcd;                                  \
  abcd = _mm_sha1rnds4_epu32(abcd, eIn, fn)

    SHA0_FIRST(m0);                              //  0.. 3
    SHA0_GROUP(0, e1, e0, m1);                   //  4.. 7
    SHA0_GROUP(0, e0, e1, m2);                   //  8..11
    SHA0_GROUP(0, e1, e0, m3);                   // 12..15
    m0 = NextWords(m0, m1, m2, m3);
    SHA0_GROUP(0, e0, e1, m0);                   // 16..19
    m1 = NextWords(m1, m2, m3, m0);
    SHA0_GROUP(1, e1, e0, m1);                   // 20..23
    m2 = NextWords(m2, m3, m0, m1);
    SHA0_GROUP(1, e0, e1, m2);
    m3 = NextWords(m3, m0, m1, m2);
    SHA0_GROUP(1, e1, e0, m3);
    m0 = NextWords(m0, m1, m2, m3);
    SHA0_GROUP(1, e0, e1, m0);
    m1 = NextWords(m1, m2, m3, m0);
    SHA0_GROUP(1, e1, e0, m1);                   // 36..39
    m2 = NextWords(m2, m3, m0, m1);
    SHA0_GROUP(2, e0, e1, m2);                   // 40..43
    m3 = NextWords(m3, m0, m1, m2);
    SHA0_GROUP(2, e1, e0, m3);
    m0 = NextWords(m0, m1, m2, m3);
    SHA0_GROUP(2, e0, e1, m0);
    m1 = NextWords(m1, m2, m3, m0);
    SHA0_GROUP(2, e1, e0, m1);
    m2 = NextWords(m2, m3, m0, m1);
    SHA0_GROUP(2, e0, e1, m2);                   // 56..59
    m3 = NextWords(m3, m0, m1, m2);
    SHA0_GROUP(3, e1, e0, m3);                   // 60..63
    m0 = NextWords(m0, m1, m2, m3);
    SHA0_GROUP(3, e0, e1, m0);
    m1 = NextWords(m1, m2, m3, m0);
    SHA0_GROUP(3, e1, e0, m1);
    m2 = NextWords(m2, m3, m0, m1);
    SHA0_GROUP(3, e0, e1, m2);
    m3 = NextWords(m3, m0, m1, m2);
    SHA0_GROUP(3, e1, e0, m3);                   // 76..79
#undef SHA0_FIRST
#undef SHA0_GROUP

    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm_shuffle_epi32(abcd, 0x1B));
  chain[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

const bool kHasShaInstructions = HasShaInstructions();
std::atomic<bool> useShaInstructions{kHasShaInstructions};

#endif

}  // namespace

bool ShaUsesProcessorInstructions() {
#ifdef FOLIVO_SHA_X86
  return useShaInstructions.load();
#else
  return false;
#endif
}

void SetShaUsesProcessorInstructions(bool on) {
#ifdef FOLIVO_SHA_X86
  useShaInstructions.store(on && kHasShaInstructions);
#else
  (void)on;
#endif
}

THash_SHA::THash_SHA() { THash_SHA::HashReset(); }

const THashKnownAnswer& THash_SHA::KnownAnswer() const { return kSHAAnswer; }

// SHA-0 starts from the same five words as RIPEMD-160.
void THash_SHA::HashReset() { THash_RipeMD160::HashReset(); }

void THash_SHA::HashFinal() {
  PadFinal(true);
  StoreDigestBigEndian(5);
}

void THash_SHA::HashBlock(const uint8_t* block) { THash_SHA::HashBlocks(block, 1); }

void THash_SHA::HashBlocks(const uint8_t* blocks, size_t count) {
#ifdef FOLIVO_SHA_X86
  if (useShaInstructions.load(std::memory_order_relaxed)) {
    HashBlocksSha(chain_, blocks, count);
    return;
  }
#endif
  HashBlocksPortable(chain_, blocks, count);
}

}  // namespace davuzi
