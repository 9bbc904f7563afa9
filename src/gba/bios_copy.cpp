// CpuSet, CpuFastSet and BitUnPack: unit by unit in ascending address order through the memory entry points.
#include "gba/bios_hle_calls.h"
#include "runtime/cpu_state.h"
#include "runtime/memory.h"

namespace gba::bios_calls {

namespace {

constexpr uint32_t kCountMask = 0x1FFFFF;
constexpr uint32_t kFill = 1u << 24;
constexpr uint32_t kWords = 1u << 26;

// A fill rereads the source for every unit, as the BIOS's loop does.
void copy_units(uint32_t source, uint32_t destination, uint32_t count, bool fill, uint32_t width) {
  for (uint32_t i = 0; i < count; ++i) {
    if (width == 4) {
      bus_write_u32(destination, bus_read_u32(source));
    } else {
      bus_write_u16(destination, bus_read_u16(source));
    }
    destination += width;
    if (!fill) source += width;
  }
}

}  // namespace

uint32_t swi_cpu_set() {
  const uint32_t control = g_cpu.R[2];
  const uint32_t count = control & kCountMask;
  copy_units(g_cpu.R[0], g_cpu.R[1], count, (control & kFill) != 0, (control & kWords) ? 4 : 2);
  return 2 * count + 10;
}

// The fast variant moves blocks of eight words, so the count rounds up to a multiple of 8.
uint32_t swi_cpu_fast_set() {
  const uint32_t control = g_cpu.R[2];
  const uint32_t count = ((control & kCountMask) + 7) & ~7u;
  copy_units(g_cpu.R[0], g_cpu.R[1], count, (control & kFill) != 0, 4);
  return 2 * count + 10;
}

// Units are widened by adding the offset and ORed into place; a sum wider than the destination unit is not
// masked, so its carry lands in the next unit's bits.
uint32_t swi_bit_unpack() {
  const uint32_t record = g_cpu.R[2];
  const uint32_t length = bus_read_u16(record);
  const uint32_t src_width = bus_read_u8(record + 2);
  const uint32_t dst_width = bus_read_u8(record + 3);
  const uint32_t offset_word = bus_read_u32(record + 4);
  const bool src_ok = src_width == 1 || src_width == 2 || src_width == 4 || src_width == 8;
  const bool dst_ok = dst_width == 1 || dst_width == 2 || dst_width == 4 || dst_width == 8 || dst_width == 16 ||
                      dst_width == 32;
  if (!src_ok || !dst_ok) return 45;

  const uint32_t offset = offset_word & 0x7FFFFFFF;
  const bool zero_data = (offset_word & 0x80000000u) != 0;
  const uint32_t unit_mask = (1u << src_width) - 1;
  uint32_t source = g_cpu.R[0];
  uint32_t destination = g_cpu.R[1];
  uint32_t word = 0;
  uint32_t bits = 0;
  for (uint32_t n = 0; n < length; ++n) {
    const uint32_t byte = bus_read_u8(source++);
    for (uint32_t shift = 0; shift < 8; shift += src_width) {
      uint32_t unit = (byte >> shift) & unit_mask;
      if (unit != 0 || zero_data) unit += offset;
      word |= unit << bits;
      bits += dst_width;
      if (bits == 32) {
        bus_write_u32(destination, word);
        destination += 4;
        word = 0;
        bits = 0;
      }
    }
  }
  g_cpu.R[0] = source;
  g_cpu.R[1] = destination;
  return 45;
}

}  // namespace gba::bios_calls
