/* Dispatch of guest addresses to translated routines, and the call-return stack of translated calls. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TranslatedRoutine)(void);

/* One 16-byte row of a dispatch table; rows are sorted by address, entry rows before interior rows. */
typedef struct DispatchEntry {
  uint32_t address;
  uint8_t thumb;
  uint8_t interior; /* 1: an instruction inside the routine, 0: the routine's entry */
  uint16_t zero;
  TranslatedRoutine routine;
} DispatchEntry;

/* Supplied by the build (generated code), or by a test that links its own tables. */
extern const DispatchEntry kRomDispatchTable[];
extern const uint32_t kRomDispatchTableCount;
extern const DispatchEntry kBiosDispatchTable[];
extern const uint32_t kBiosDispatchTableCount;

/* Tables that runtime_dispatch and has_native_code search; the link-time tables until switched. The cache
 * keys its slots by table pointer, so switching never returns a row of the other set. */
void runtime_set_dispatch_tables(const DispatchEntry* rom, uint32_t rom_count, const DispatchEntry* bios,
                                 uint32_t bios_count);
/* Back to the link-time tables. */
void runtime_use_linked_dispatch_tables(void);

/* The tables in use, for the inline dispatch of translated routines. */
typedef struct DispatchTables {
  const DispatchEntry* rom;
  uint32_t rom_count;
  const DispatchEntry* bios;
  uint32_t bios_count;
} DispatchTables;
extern DispatchTables g_dispatch_tables;
/* Counts the switches of the tables, from 1: what has_native_code answers for an address holds while the
 * count stays the same. */
extern uint32_t g_dispatch_tables_generation;

enum { DISPATCH_CACHE_SLOTS = 4096, CALL_RETURN_STACK_CAPACITY = 1024 };

/* Direct-mapped lookup cache shared by both tables: a slot hits only for the table its row came from. */
typedef struct DispatchCacheSlot {
  const DispatchEntry* table;
  const DispatchEntry* row;
} DispatchCacheSlot;
extern DispatchCacheSlot g_dispatch_cache[DISPATCH_CACHE_SLOTS];
static inline uint32_t dispatch_cache_slot(uint32_t address, uint32_t thumb) {
  return (((address >> 1) ^ (address >> 12)) & (DISPATCH_CACHE_SLOTS - 1)) ^ thumb;
}

const DispatchEntry* dispatch_lookup(const DispatchEntry* table, uint32_t count, uint32_t address,
                                     uint32_t thumb);
uint32_t runtime_dispatch(uint32_t target);
uint32_t runtime_dispatch_exchange(uint32_t target);
uint32_t has_native_code(uint32_t address, uint32_t thumb);

void runtime_call_push_return(uint32_t return_address);
void runtime_call_cancel_return(uint32_t return_address);
uint32_t runtime_call_should_return(uint32_t target);
const uint32_t* runtime_call_stack_items(void);
uint32_t runtime_call_stack_depth(void);
void runtime_call_stack_restore(const uint32_t* entries, uint32_t count);
void runtime_call_stack_init(void* base);
void runtime_call_stack_reset(void);
/* Interrupt floor: entries below it belong to interrupted code. */
uint32_t runtime_call_stack_floor(void);
void runtime_call_stack_set_floor(uint32_t floor);

#ifdef __cplusplus
}

namespace tessarine {
/* Unwinds translated code to the run loop on the continuation paths; no host of this build throws it. */
struct RuntimeDispatchYield {};
} /* namespace tessarine */
#endif
