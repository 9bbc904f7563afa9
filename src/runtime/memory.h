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

/* The loads of a translated routine: the 8-, 16- and 32-bit loads with their rotation of a misaligned
 * address, and the sign-extending ones (an odd LDRSH loads the sign-extended byte). */
enum {
  RUNTIME_LOAD_U8 = 1,
  RUNTIME_LOAD_U16 = 2,
  RUNTIME_LOAD_U32 = 4,
  RUNTIME_LOAD_S8 = 9,
  RUNTIME_LOAD_S16 = 10
};
/* The out-of-line halves of a translated routine's single and block transfers, for every access its inline
 * work-RAM path does not take: R15 at the instruction `pc` and the routine's owed cycles on the clock
 * first, then the access's cycles (with the prefetch credit of a single transfer) and the access by the
 * entry point; a store also records its trace event. Each returns the access's cycles, a load in the high
 * word with the value in the low. */
uint64_t runtime_load_slow(uint64_t owed, uint32_t address, uint32_t kind, uint32_t pc, uint32_t thumb);
uint32_t runtime_store_slow(uint64_t owed, uint32_t address, uint32_t value, uint32_t width, uint32_t pc,
                            uint32_t thumb);
uint64_t runtime_block_load_slow(uint64_t owed, uint32_t address, uint32_t sequential, uint32_t pc);
uint32_t runtime_block_store_slow(uint64_t owed, uint32_t address, uint32_t value, uint32_t sequential,
                                  uint32_t pc);

/* The attached bus as translated routines reach it inline: its work RAMs, its read latches, its write
 * observer slot and its access-cycle table. All null while no bus, or a bus whose accessors a subclass
 * overrides, is attached; the entry points above are then the only way. */
typedef struct RuntimeWorkRam {
  uint8_t* ewram;
  uint8_t* iwram;
  uint8_t* read_latches; /* the bus's bool bios_readable, its pc_latch and thumb_latch at the offsets below */
  void* const* write_observer;
  uint8_t access_cycles[2][16][2]; /* [sequential][address bits 24-27][32-bit access] */
  /* The cartridge as the bus reads it: its image and size and its page mapper's switch (a bool). */
  const uint8_t* const* rom;
  const uint64_t* rom_size;
  const uint8_t* rom_mapper_enabled;
} RuntimeWorkRam;
extern RuntimeWorkRam g_runtime_work_ram;
/* The process's 16- and 32-bit ROM read hooks of the bus, each set while not null. */
extern void* const* const g_runtime_rom_read_hooks[2];
/* Where the bus keeps its PC and Thumb latches after bios_readable; a bus laid out otherwise is reached
 * through the entry points only. */
#define RUNTIME_PC_LATCH_OFFSET 8
#define RUNTIME_THUMB_LATCH_OFFSET 12

#ifdef __cplusplus
}

namespace gba {
class GbaBus;
}
/* Points g_runtime_work_ram at `bus` when it is a plain one, else clears it. */
void runtime_memory_attach(gba::GbaBus* bus);
#endif
