// The hash family's shared parts: the digest wipe on destruction, the digest text
// forms and the one-call helpers.
#include "engine/process/HashBase.h"

#include <string.h>

#include "engine/process/Hash_CheckSum.h"

namespace davuzi {

namespace {

// Indexed by a 4-bit value, so DigestTextHex reads each byte's high and low halves directly.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kTextDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

THash::~THash() { WipeBytes(digest_, sizeof(digest_)); }

// DigestBytes and DigestSize come from the concrete class, so the text covers only that class's
// digest length, not the whole of digest_.
std::string THash::DigestText(int format) {
  const uint8_t* digest = DigestBytes();
  const size_t size = static_cast<size_t>(DigestSize());
  switch (format) {
    case 16:
      return DigestTextHex(digest, size);
    case 0:
    case 64:
      return DigestTextEncode(digest, size);
    default:
      return std::string(reinterpret_cast<const char*>(digest), size);
  }
}

std::string DigestTextEncode(const uint8_t* data, size_t length) {
  std::string text;
  // Room for four digits per started group plus padding: 20 bytes give 7 * 4 + 2 = 30.
  text.reserve((length + 2) / 3 * 4 + 2);
  for (size_t pos = 0; pos < length; pos += 3) {
    // Example: the single byte 0x41 gives group 0x410000; shifts 18 and 12 each give digit 16
    // ('Q'), then the low 12 bits are zero, so "QQ" is followed by "==". A group whose bytes are
    // all zero adds no digit.
    uint32_t group = static_cast<uint32_t>(data[pos]) << 16;
    if (pos + 1 < length) group |= static_cast<uint32_t>(data[pos + 1]) << 8;
    if (pos + 2 < length) group |= data[pos + 2];
    // Digits from the most significant one, up to the last that is not zero.
    for (int shift = 18; shift >= 0 && (group & ((1u << (shift + 6)) - 1)) != 0; shift -= 6) {
      text += kTextDigits[(group >> shift) & 0x3F];
    }
  }
  if (length % 3 == 1) text += "==";
  if (length % 3 == 2) text += "=";
  return text;
}

std::string DigestTextHex(const uint8_t* data, size_t length) {
  std::string text(length * 2, '0');
  for (size_t i = 0; i < length; ++i) {
    text[2 * i] = kHexDigits[data[i] >> 4];
    text[2 * i + 1] = kHexDigits[data[i] & 0x0F];
  }
  return text;
}

uint32_t ChecksumOfBuffer(const void* data, size_t length) {
  THash_CRC32 crc;
  crc.HashUpdate(data, length);
  crc.HashFinal();
  return crc.State();
}

void WipeBytes(void* data, size_t length) {
  // A zero length skips the call, so data may then be null.
  if (length != 0) explicit_bzero(data, length);
}

}  // namespace davuzi
