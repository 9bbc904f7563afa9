// BgAffineSet and ObjAffineSet over the shared sine table and single-precision formulas.
#include <algorithm>

#include "gba/bios_hle_calls.h"
#include "gba/bios_sine_table.h"
#include "runtime/cpu_state.h"
#include "runtime/memory.h"

namespace gba::bios_calls {

namespace {

// Entries actually set up: a count with bit 31 set does nothing.
uint32_t entry_count(uint32_t count) { return static_cast<int32_t>(count) > 0 ? count : 0; }

// The product is formed in 64 bits and capped, since a guest can ask for up to 0x7FFFFFFF entries;
// two entries at 60 give 130.
uint32_t affine_cycles(uint32_t per_entry, uint32_t entries) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{per_entry} * entries + 10, UINT32_MAX));
}

}  // namespace

// R0 is the source, R1 the destination and R2 the count. The registers are left unchanged, and the
// return value is the cycle cost.
uint32_t swi_bg_affine_set() {
  const uint32_t entries = entry_count(g_cpu.R[2]);
  uint32_t source = g_cpu.R[0];
  uint32_t destination = g_cpu.R[1];
  // A source entry takes 20 bytes although its fields end at 18; the last two are skipped. The
  // output is four halfwords, then two words at +8 and +12, 16 bytes in all.
  for (uint32_t i = 0; i < entries; ++i, source += 20, destination += 16) {
    const int32_t centre_x = static_cast<int32_t>(bus_read_u32(source));
    const int32_t centre_y = static_cast<int32_t>(bus_read_u32(source + 4));
    const int16_t display_x = static_cast<int16_t>(bus_read_u16(source + 8));
    const int16_t display_y = static_cast<int16_t>(bus_read_u16(source + 10));
    const int16_t scale_x = static_cast<int16_t>(bus_read_u16(source + 12));
    const int16_t scale_y = static_cast<int16_t>(bus_read_u16(source + 14));
    const uint16_t angle = static_cast<uint16_t>(bus_read_u16(source + 16));
    const BiosAffineMatrix m = bios_affine_matrix(scale_x, scale_y, angle);
    uint16_t params[4];
    bios_affine_params(&m, params);
    for (uint32_t k = 0; k < 4; ++k) bus_write_u16(destination + 2 * k, params[k]);
    bus_write_u32(destination + 8, bios_affine_ref_x(&m, centre_x, display_x, display_y));
    bus_write_u32(destination + 12, bios_affine_ref_y(&m, centre_y, display_x, display_y));
  }
  return affine_cycles(60, entries);
}

// Takes the same registers, plus R3 as the byte distance between output parameters.
uint32_t swi_obj_affine_set() {
  const uint32_t entries = entry_count(g_cpu.R[2]);
  const uint32_t stride = g_cpu.R[3];
  uint32_t source = g_cpu.R[0];
  uint32_t destination = g_cpu.R[1];
  // Four parameters are written per entry, so the destination moves four strides. Stride 2 packs
  // them into 8 bytes; stride 8 puts them at +0, +8, +16 and +24, the spacing of OAM's affine
  // parameters, with the next entry at +32.
  for (uint32_t i = 0; i < entries; ++i, source += 8, destination += 4 * stride) {
    const int16_t scale_x = static_cast<int16_t>(bus_read_u16(source));
    const int16_t scale_y = static_cast<int16_t>(bus_read_u16(source + 2));
    const uint16_t angle = static_cast<uint16_t>(bus_read_u16(source + 4));
    const BiosAffineMatrix m = bios_affine_matrix(scale_x, scale_y, angle);
    uint16_t params[4];
    bios_affine_params(&m, params);
    for (uint32_t k = 0; k < 4; ++k) bus_write_u16(destination + k * stride, params[k]);
  }
  return affine_cycles(40, entries);
}

}  // namespace gba::bios_calls
