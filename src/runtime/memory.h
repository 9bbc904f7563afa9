/* Guest memory entry points of translated code, and the access and multiply cycle functions. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_last_io_addr;
extern uint32_t g_last_io_width;
extern uint32_t g_last_io_pc;

uint32_t bus_read_u8(uint32_t address);
uint32_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint32_t value);
void bus_write_u16(uint32_t address, uint32_t value);
void bus_write_u32(uint32_t address, uint32_t value);

uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential);
uint32_t runtime_mul_cycles(uint32_t operand, uint32_t signed_rule, uint32_t extra);

/* The attached bus as translated routines reach it inline: its work RAMs, its read latches, its write
 * observer slot and its access-cycle table. All null while no bus, or a bus whose accessors a subclass
 * overrides, is attached; the entry points above are then the only way. */
typedef struct RuntimeWorkRam {
  uint8_t* ewram;
  uint8_t* iwram;
  uint8_t* bios_readable; /* the bus's bool */
  uint32_t* pc_latch;
  uint8_t* thumb_latch;
  void* const* write_observer;
  uint8_t access_cycles[2][16][2]; /* [sequential][address bits 24-27][32-bit access] */
} RuntimeWorkRam;
extern RuntimeWorkRam g_runtime_work_ram;

#ifdef __cplusplus
}

namespace gba {
class GbaBus;
}
/* Points g_runtime_work_ram at `bus` when it is a plain one, else clears it. */
void runtime_memory_attach(gba::GbaBus* bus);
#endif
