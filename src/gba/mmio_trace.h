// The MMIO write trace: an optional ring of the last 262,144 guest writes to I/O registers, with the guest
// cycle and PC of each. On when TESSARINE_MMIO_CAP or TESSARINE_MMIO_DUMP asks for it at first use.
#pragma once

#include <cstdint>

struct MmioTraceRecord {
  uint64_t cycles;
  uint32_t address;  // 0x04000000 + register offset
  uint32_t value;    // zero-extended
  uint32_t width;    // bytes: 1, 2 or 4
  uint32_t pc;
};

inline constexpr uint64_t kMmioTraceCapacity = 0x40000;

// Allocated on the first recorded write and kept until the process ends.
extern MmioTraceRecord* g_mmio_trace_ring;
// Records written since start; sequence k lives in slot k AND (capacity - 1).
extern uint64_t g_mmio_trace_total;
// Set while a 32-bit register write performs its two halves, so the word leaves one record.
extern bool g_io_in_word_write;

// The switch rule on the two variables' values (null when unset).
bool mmio_trace_switch(const char* cap, const char* dump);

bool mmio_trace_enabled();
void mmio_trace_push(uint32_t address, uint32_t value, uint32_t width);
uint64_t mmio_trace_count();
uint64_t mmio_trace_first();
// Copies up to `max` kept records from sequence `from` on (moved up to the oldest kept one) into `out`;
// returns how many and stores the sequence of the first in `first`.
uint64_t mmio_trace_copy(uint64_t from, uint64_t max, MmioTraceRecord* out, uint64_t* first);
