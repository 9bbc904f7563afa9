// SHA-1 and SHA-256 (FIPS 180-4) and CRC-32 (reflected, polynomial 0xEDB88320) for image checks and cache keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarine {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(const void* data, size_t length);
// One 64-byte block compressed into the five state words.
void sha1_block(uint32_t state[5], const uint8_t block[64]);
// 40 lower-case hexadecimal digits.
std::string sha1_hex(const Sha1Digest& digest);

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(const void* data, size_t length);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

uint32_t crc32(const void* data, size_t length);

}  // namespace tessarine
