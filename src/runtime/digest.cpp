/*
 * Computes digests and checksums over a buffer that is complete in memory; no state is kept
 * between calls. Both SHA functions work alike: whole 64-byte blocks go straight from the input
 * into the block function, then the remainder is padded in a local buffer and compressed as one or
 * two more. Words are read and written byte by byte, so the result depends on neither the host's
 * byte order nor the alignment of the input. The CRC needs no blocks and takes one byte at a time
 * through a table.
 */
#include "runtime/digest.h"

#include <cstring>

namespace tessarine {
namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Entry i is the effect of eight single-bit steps on byte i. For i = 0x80 seven shifts leave 1 and
// the eighth gives 0 ^ 0xEDB88320, so entry[0x80] is the polynomial itself.
struct Crc32Table {
  uint32_t entry[256];
  constexpr Crc32Table() : entry() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      entry[i] = c;
    }
  }
};

// Built at compile time, so crc32 also works from the constructors of other static objects.
constexpr Crc32Table kCrc32Table;

}  // namespace

// The result is added to the state, so blocks must come in message order, starting from the
// initial words that sha1 sets. Padding is the caller's task.
void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    // Assigned from e down to a, so that each word takes its neighbour's old value; t is formed
    // first because it needs the old a and e.
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

Sha1Digest sha1(const void* data, size_t length) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t offset = 0;
  for (; length - offset >= 64; offset += 64) sha1_block(state, bytes + offset);

  // Tail, the 0x80 byte and the bit length, in one block or two.
  uint8_t tail[128] = {};
  const size_t rest = length - offset;
  // With length 0 nothing is copied, so data may then be null: memcpy must not get a null pointer
  // even for zero bytes.
  if (rest) std::memcpy(tail, bytes + offset, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the length field need 9 bytes: a rest of 55 fills one block exactly, 56
  // needs a second. An input of 64 bytes leaves a rest of 0 and a tail of padding alone.
  const size_t tail_size = rest < 56 ? 64 : 128;
  // Widened before the multiplication, which would wrap in a 32-bit size_t from 512 MiB on.
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  store_be32(tail + tail_size - 8, static_cast<uint32_t>(bits >> 32));
  store_be32(tail + tail_size - 4, static_cast<uint32_t>(bits));
  sha1_block(state, tail);
  if (tail_size == 128) sha1_block(state, tail + 64);

  Sha1Digest digest;
  for (int i = 0; i < 5; ++i) store_be32(digest.data() + 4 * i, state[i]);
  return digest;
}

std::string sha1_hex(const Sha1Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(40, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

namespace {

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

void sha256_block(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// The text length follows from the array type, two digits per byte with the high half first: 0xA5
// gives "a5".
template <size_t N>
std::string hex_text(const std::array<uint8_t, N>& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(2 * N, '0');
  for (size_t i = 0; i < N; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

Sha256Digest sha256(const void* data, size_t length) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t offset = 0;
  for (; length - offset >= 64; offset += 64) sha256_block(state, bytes + offset);

  // Same tail layout as in sha1; only the state and the block function differ.
  uint8_t tail[128] = {};
  const size_t rest = length - offset;
  if (rest) std::memcpy(tail, bytes + offset, rest);
  tail[rest] = 0x80;
  const size_t tail_size = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  store_be32(tail + tail_size - 8, static_cast<uint32_t>(bits >> 32));
  store_be32(tail + tail_size - 4, static_cast<uint32_t>(bits));
  sha256_block(state, tail);
  if (tail_size == 128) sha256_block(state, tail + 64);

  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) store_be32(digest.data() + 4 * i, state[i]);
  return digest;
}

std::string sha256_hex(const Sha256Digest& digest) { return hex_text(digest); }

uint32_t crc32(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Starting from all ones makes leading zero bytes change the result; with the final inversion,
  // empty input gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32Table.entry[(crc ^ bytes[i]) & 0xFF];
  return ~crc;
}

}  // namespace tessarine
