// Whole tile rows at once: 8 pixels of a 16-colour row are one 32-bit word of nibbles, of a 256-colour row
// one 64-bit word of bytes, the leftmost pixel in the lowest bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "gba/ppu/layers.h"

namespace gba::ppu {

// A horizontally flipped row: the pixel order reversed.
inline uint64_t reverse_bytes(uint64_t v) {
  v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
  v = ((v >> 16) & 0x0000FFFF0000FFFFull) | ((v & 0x0000FFFF0000FFFFull) << 16);
  return (v >> 32) | (v << 32);
}

// Little-endian rows through whole-word copies, which compile to single loads and stores.
inline uint32_t row_load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = static_cast<uint32_t>(reverse_bytes(v) >> 32);
  return v;
}
inline uint64_t row_load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = reverse_bytes(v);
  return v;
}
inline void row_store32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = static_cast<uint32_t>(reverse_bytes(v) >> 32);
  std::memcpy(p, &v, 4);
}
inline void row_store64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = reverse_bytes(v);
  std::memcpy(p, &v, 8);
}

// The 8 nibbles of a 16-colour row as 8 bytes, pixel order kept: halves, then bytes, then nibbles moved
// apart.
inline uint64_t nibbles_to_bytes(uint32_t nibbles) {
  uint64_t v = nibbles;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  return (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// 8 pixels of 16-colour indices with the palette bank as their high nibble; index 0 stays 0, transparent.
inline uint64_t with_bank(uint64_t indices, uint32_t bank) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  // Adding 15 carries into bit 4 exactly in the bytes that are not 0.
  const uint64_t opaque = (indices + 15 * kOnes) & (16 * kOnes);
  return indices | (opaque * bank);
}

}  // namespace gba::ppu
