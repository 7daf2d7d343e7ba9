// The encoder the "ZIP" algorithm uses for small chunks: one zlib stream (RFC 1950) holding
// a single deflate block with fixed Huffman codes (RFC 1951), with matches found through a
// hash chain over the chunk itself. zlib's own deflate builds Huffman trees for every block
// even when it then writes fixed codes, which for a value of a few hundred bytes costs far
// more than the matching; any zlib reader decodes what this writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace davuzi {

// The largest input DeflateFixed takes.
constexpr size_t kDeflateFixedMaxInput = 4096;

// Writes the `length` bytes at `in` (REQUIRES: length <= kDeflateFixedMaxInput) as one zlib
// stream into `out`, which holds `outCapacity` bytes. `maxChain` (at least 1) bounds the
// earlier positions tried for each match: more finds longer matches, slower. Returns the
// bytes written, or 0 when the stream does not fit.
size_t DeflateFixed(const uint8_t* in, size_t length, uint8_t* out, size_t outCapacity, int maxChain);

}  // namespace davuzi
