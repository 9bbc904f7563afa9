/* Interrupt and software-interrupt entry, the exception return, and their log rings. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { IRQ_LOG_SIZE = 0x20000, SWI_LOG_SIZE = 0x20000, IRQ_HANDLER_PASS_LIMIT = 4000000 };

typedef struct IrqLogEntry {
  uint64_t cycles;
  uint32_t source; /* IE AND IF at entry */
  uint32_t return_address;
  uint32_t cpsr;
  uint32_t from_halt;
} IrqLogEntry;

typedef struct SwiLogEntry {
  uint64_t cycles;
  uint32_t comment;
  uint32_t return_address;
  uint32_t r0, r1, r2, r14;
  uint32_t wait_flags; /* word at 0x03007FF8 */
} SwiLogEntry;

void runtime_irq(uint32_t return_address);
void runtime_exception_return(uint32_t pc);
void runtime_mark_irq_mode(uint32_t mode);
uint32_t runtime_swi(uint32_t comment);

/* Ring readers: newest min(n, count) records, oldest first. */
uint32_t irq_log_count(void);
uint32_t irq_log_tail(IrqLogEntry* out, uint32_t n);
uint32_t swi_log_count(void);
uint32_t swi_log_tail(SwiLogEntry* out, uint32_t n);

#ifdef __cplusplus
}
#endif
