// Shared by the cipher tests: random data, hex literals, and libgcrypt ECB as the
// independent reference the block ciphers are checked against.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestBytes.h"

namespace davuzi::testing {

// "00 1f.."-style text to bytes; blanks are ignored.
inline Bytes Hex(std::string_view text) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) throw std::invalid_argument("bad hex digit");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex length");
  return bytes;
}

// libgcrypt in `mode` (a GCRY_CIPHER_MODE_*) with `iv` (none when empty); `sboxOid`
// selects a GOST parameter set. Throws std::runtime_error with libgcrypt's reason when it
// refuses (e.g. a key length).
inline Bytes GcryptCrypt(int algo, int mode, const Bytes& key, const Bytes& iv, const Bytes& data,
                         bool encrypt, const char* sboxOid = nullptr) {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  gcry_cipher_hd_t handle;
  auto check = [&](gcry_error_t err, const char* what) {
    if (err) throw std::runtime_error(std::string(what) + ": " + gcry_strerror(err));
  };
  check(gcry_cipher_open(&handle, algo, mode, 0), "open");
  Bytes out(data.size());
  try {
    check(gcry_cipher_setkey(handle, key.data(), key.size()), "setkey");
    // gcry_cipher_set_sbox expands with a trailing semicolon, so the control call is spelt out.
    if (sboxOid) check(gcry_cipher_ctl(handle, GCRYCTL_SET_SBOX, const_cast<char*>(sboxOid), 0), "set_sbox");
    if (!iv.empty()) check(gcry_cipher_setiv(handle, iv.data(), iv.size()), "setiv");
    check(encrypt ? gcry_cipher_encrypt(handle, out.data(), out.size(), data.data(), data.size())
                  : gcry_cipher_decrypt(handle, out.data(), out.size(), data.data(), data.size()),
          "crypt");
  } catch (...) {
    gcry_cipher_close(handle);
    throw;
  }
  gcry_cipher_close(handle);
  return out;
}

// ECB over whole blocks.
inline Bytes GcryptEcb(int algo, const Bytes& key, const Bytes& data, bool encrypt,
                       const char* sboxOid = nullptr) {
  return GcryptCrypt(algo, GCRY_CIPHER_MODE_ECB, key, {}, data, encrypt, sboxOid);
}

// The cipher's raw block function over `data` (whole blocks) under `key`.
template <class Cipher>
Bytes RawBlocks(const Bytes& key, const Bytes& data, bool encrypt) {
  Cipher cipher;
  cipher.Init(key.data(), static_cast<int>(key.size()), nullptr);
  Bytes out = data;
  const size_t blockSize = static_cast<size_t>(cipher.BlockSize());
  for (size_t at = 0; at + blockSize <= out.size(); at += blockSize) {
    if (encrypt)
      cipher.EncryptBlock(out.data() + at);
    else
      cipher.DecryptBlock(out.data() + at);
  }
  return out;
}

// The cipher's KnownAnswer() data holds under its own block function, both ways.
template <class Cipher>
void ExpectOwnKnownAnswer() {
  Cipher cipher;
  const auto* answer = cipher.KnownAnswer();
  ASSERT_NE(answer, nullptr);
  const size_t blockSize = static_cast<size_t>(cipher.BlockSize());
  const Bytes key(answer->key, answer->key + answer->keySize);
  const Bytes plain(answer->plain, answer->plain + blockSize),
      expected(answer->cipher, answer->cipher + blockSize);
  EXPECT_EQ(RawBlocks<Cipher>(key, plain, true), expected);
  EXPECT_EQ(RawBlocks<Cipher>(key, expected, false), plain);
}

}  // namespace davuzi::testing
