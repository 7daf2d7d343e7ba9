// A decoder for the zlib streams the "ZIP" algorithm writes for small values: deflate
// blocks with fixed Huffman codes (or stored blocks) only. Such a stream needs no code
// tables built, and decoding it here skips zlib's general state machine; any other
// stream is left to zlib. Accepts and refuses exactly what zlib's inflate would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace davuzi {

enum class TInflateResult {
  Done,         // one complete zlib stream, all of the input, decoded into the output
  Unsupported,  // a block with dynamic codes: nothing is known, decode it with zlib
  Bad,          // not a valid zlib stream that fits the output (or not all of the input)
};

// Decodes the zlib stream (RFC 1950 around RFC 1951) that must fill exactly `inLength`
// bytes of `in` into `out`, which holds `outCapacity` bytes; on Done *outLength is the
// number of bytes written. The output may be written to also when the result is not Done.
TInflateResult InflateFixed(const uint8_t* in, size_t inLength, uint8_t* out, size_t outCapacity,
                            size_t* outLength);

}  // namespace davuzi
