// LZ77, Huffman and run-length decompression and the difference filters.
#include "gba/bios_hle_calls.h"
#include "runtime/cpu_state.h"
#include "runtime/memory.h"

namespace gba::bios_calls {

namespace {

// The VRAM variants write halfwords only: an even-addressed byte waits for its odd partner.
class ByteSink {
 public:
  ByteSink(uint32_t destination, bool vram) : address_(destination), vram_(vram) {}

  void put(uint32_t byte) {
    if (!vram_) {
      bus_write_u8(address_, byte);
    } else if (address_ & 1) {
      bus_write_u16(address_ - 1, pending_ | (byte << 8));
    } else {
      pending_ = byte & 0xFF;
    }
    ++address_;
  }

  // A byte already produced, `distance` back; the VRAM variant reads it through the aligned halfword.
  uint32_t back(uint32_t distance) const {
    const uint32_t at = address_ - distance;
    if (!vram_) return bus_read_u8(at);
    return (bus_read_u16(at & ~1u) >> ((at & 1) * 8)) & 0xFF;
  }

  uint32_t address() const { return address_; }

 private:
  uint32_t address_;
  bool vram_;
  uint32_t pending_ = 0;
};

// Longest root-to-data walk a tree can hold: children lie at least two bytes past their parent and the tree
// spans at most 512 bytes. A longer walk is a tree without data flags, and the call gives up there.
constexpr uint32_t kHuffmanMaxDepth = 256;

}  // namespace

uint32_t swi_lz77(bool vram) {
  uint32_t source = g_cpu.R[0];
  const uint32_t size = bus_read_u32(source) >> 8;
  source += 4;
  ByteSink out(g_cpu.R[1], vram);
  const uint32_t start = out.address();
  uint32_t cycles = 20;
  while (out.address() - start < size) {
    const uint32_t flags = bus_read_u8(source++);
    cycles += 14;
    for (int bit = 7; bit >= 0 && out.address() - start < size; --bit) {
      cycles += 32;
      if (!((flags >> bit) & 1)) {
        out.put(bus_read_u8(source++));
        continue;
      }
      const uint32_t first = bus_read_u8(source++);
      const uint32_t second = bus_read_u8(source++);
      const uint32_t length = (first >> 4) + 3;
      const uint32_t distance = ((first & 0x0F) << 8 | second) + 1;
      // Copied whole, even past the declared size; overlapping references repeat.
      for (uint32_t i = 0; i < length; ++i) out.put(out.back(distance));
      cycles += length * (vram ? 14 : 10);
    }
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = out.address();
  g_cpu.R[3] = 0;
  return cycles;
}

uint32_t swi_huffman() {
  const uint32_t header_at = g_cpu.R[0] & ~3u;
  const uint32_t header = bus_read_u32(header_at);
  const uint32_t unit_bits = (header & 0xF) ? (header & 0xF) : 8;
  const uint32_t size = header >> 8;
  if (unit_bits == 1 || 32 % unit_bits != 0) return 45;

  const uint32_t tree_size = bus_read_u8(header_at + 4);
  const uint32_t root = header_at + 5;
  uint32_t stream = header_at + 2 * tree_size + 6;
  uint32_t destination = g_cpu.R[1];
  const uint32_t unit_mask = (1u << unit_bits) - 1;
  uint32_t stream_word = 0;
  uint32_t stream_bits = 0;
  uint32_t word = 0;
  uint32_t word_bits = 0;
  uint32_t written = 0;
  while (written < size) {
    uint32_t node_at = root;
    uint32_t node = bus_read_u8(node_at);
    uint32_t depth = 0;
    for (;;) {
      if (++depth > kHuffmanMaxDepth) {
        g_cpu.R[0] = stream;
        g_cpu.R[1] = destination;
        return 45;
      }
      if (stream_bits == 0) {
        stream_word = bus_read_u32(stream);
        stream += 4;
        stream_bits = 32;
      }
      const uint32_t bit = (stream_word >> --stream_bits) & 1;
      const uint32_t child_at = (node_at & ~1u) + 2 * (node & 0x3F) + 2 + bit;
      const bool data = (node >> (bit ? 6 : 7)) & 1;
      if (data) {
        word |= (bus_read_u8(child_at) & unit_mask) << word_bits;
        break;
      }
      node_at = child_at;
      node = bus_read_u8(node_at);
    }
    word_bits += unit_bits;
    if (word_bits == 32) {
      bus_write_u32(destination, word);
      destination += 4;
      written += 4;
      word = 0;
      word_bits = 0;
    }
  }
  g_cpu.R[0] = stream;
  g_cpu.R[1] = destination;
  return 45;
}

uint32_t swi_run_length(bool vram) {
  const uint32_t size = bus_read_u32(g_cpu.R[0] & ~3u) >> 8;
  uint32_t source = g_cpu.R[0] + 4;
  ByteSink out(g_cpu.R[1], vram);
  const uint32_t start = out.address();
  auto left = [&] { return size - (out.address() - start); };
  while (left() != 0) {
    const uint32_t flag = bus_read_u8(source++);
    if (flag & 0x80) {
      const uint32_t byte = bus_read_u8(source++);
      for (uint32_t n = (flag & 0x7F) + 3; n != 0 && left() != 0; --n) out.put(byte);
    } else {
      for (uint32_t n = flag + 1; n != 0 && left() != 0; --n) out.put(bus_read_u8(source++));
    }
  }
  const uint32_t end = out.address();
  // Zero padding up to the next multiple of 4 of the size; the VRAM variant starts at the next even offset.
  const uint32_t padded = (size + 3) & ~3u;
  if (!vram) {
    for (uint32_t at = size; at < padded; ++at) bus_write_u8(start + at, 0);
  } else {
    for (uint32_t at = (size + 1) & ~1u; at < padded; at += 2) bus_write_u16(start + at, 0);
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = end;
  return 45;
}

uint32_t swi_diff8(bool vram) {
  const uint32_t header_at = g_cpu.R[0] & ~3u;
  const uint32_t size = bus_read_u32(header_at) >> 8;
  uint32_t source = header_at + 4;
  uint32_t destination = g_cpu.R[1];
  uint32_t sum = 0;
  if (!vram) {
    for (uint32_t n = 0; n < size; ++n) {
      sum = (sum + bus_read_u8(source++)) & 0xFF;
      bus_write_u8(destination++, sum);
    }
  } else {
    // Pairs of sums as halfwords; an odd size takes one more sum from the byte after the data.
    for (uint32_t n = 0; n < size; n += 2) {
      sum = (sum + bus_read_u8(source++)) & 0xFF;
      const uint32_t low = sum;
      sum = (sum + bus_read_u8(source++)) & 0xFF;
      bus_write_u16(destination, low | (sum << 8));
      destination += 2;
    }
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = destination;
  return 45;
}

uint32_t swi_diff16() {
  const uint32_t header_at = g_cpu.R[0] & ~3u;
  const uint32_t size = bus_read_u32(header_at) >> 8;
  uint32_t source = header_at + 4;
  uint32_t destination = g_cpu.R[1];
  uint32_t sum = 0;
  for (uint32_t n = 0; n < size; n += 2) {
    sum = (sum + bus_read_u16(source)) & 0xFFFF;
    bus_write_u16(destination, sum);
    source += 2;
    destination += 2;
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = destination;
  return 45;
}

}  // namespace gba::bios_calls
