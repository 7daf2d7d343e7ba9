// Adler-32 (RFC 1950), the check of the zlib streams the engine writes and reads itself for
// small values: the same result as zlib's adler32, with SSSE3 where the processor has it
// (the plain loop was a tenth of the time of a scan reading every small memo).
#pragma once

#include <cstddef>
#include <cstdint>

namespace davuzi {

// The checksum of nothing, to continue from.
constexpr uint32_t kAdler32Start = 1;

// Continues `adler` over `length` bytes at `data`.
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length);
// The same, one byte at a time on every processor (what Adler32 falls back to).
uint32_t Adler32Portable(uint32_t adler, const uint8_t* data, size_t length);

}  // namespace davuzi
