#include "engine/process/Adler32.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define DAVUZI_ADLER32_SSSE3 1
#endif

namespace davuzi {

namespace {

constexpr uint32_t kBase = 65521;
// The most bytes after which both sums still fit 32 bits from below kBase (as in zlib).
constexpr size_t kMaxRun = 5552;

#ifdef DAVUZI_ADLER32_SSSE3
uint64_t LaneSum(__m128i lanes) {
  alignas(16) uint32_t values[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(values), lanes);
  return uint64_t{values[0]} + values[1] + values[2] + values[3];
}

// Sixteen bytes at a time: a gains their sum; b gains 16 times a as it stood before them
// and the bytes weighted 16, 15, ..., 1.
__attribute__((target("ssse3"))) uint32_t Adler32Ssse3(uint32_t adler, const uint8_t* data, size_t length) {
  uint64_t a = adler & 0xFFFF, b = adler >> 16;
  const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  while (length >= 16) {
    const size_t blocks = std::min(length, kMaxRun) / 16;
    length -= blocks * 16;
    __m128i bytes = zero;     // the sum of the bytes so far
    __m128i earlier = zero;   // per block, the sum of the bytes before it
    __m128i weighted = zero;  // per block, its bytes weighted 16..1
    for (size_t i = 0; i < blocks; ++i, data += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
      earlier = _mm_add_epi32(earlier, bytes);
      bytes = _mm_add_epi32(bytes, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(v, weights), ones));
    }
    b += a * 16 * blocks + 16 * LaneSum(earlier) + LaneSum(weighted);
    a += LaneSum(bytes);
    a %= kBase;
    b %= kBase;
  }
  return Adler32Portable(static_cast<uint32_t>(a | (b << 16)), data, length);
}
#endif

}  // namespace

uint32_t Adler32Portable(uint32_t adler, const uint8_t* data, size_t length) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (length > 0) {
    size_t run = std::min(length, kMaxRun);
    length -= run;
    for (; run > 0; --run) {
      a += *data++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return a | (b << 16);
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length) {
#ifdef DAVUZI_ADLER32_SSSE3
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return Adler32Ssse3(adler, data, length);
#endif
  return Adler32Portable(adler, data, length);
}

}  // namespace davuzi
