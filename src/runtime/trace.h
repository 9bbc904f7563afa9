/* Runtime trace ring, instruction fingerprints, symbolizers and the cycle probe. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  RUNTIME_TRACE_DISPATCH = 1,
  RUNTIME_TRACE_EXCHANGE = 2,
  RUNTIME_TRACE_SWI = 3,
  RUNTIME_TRACE_MEM_WRITE = 4,
  RUNTIME_TRACE_BRANCH = 5,
  RUNTIME_TRACE_IRQ = 6,
  RUNTIME_TRACE_CALL = 7,
  RUNTIME_TRACE_MEM_READ = 8,
};

enum { RUNTIME_TRACE_RING_SIZE = 4096, INSN_FINGERPRINT_RING_SIZE = 0x800000 };

typedef struct RuntimeTraceEntry {
  uint32_t sequence;
  uint64_t cycles;
  uint32_t kind;
  uint32_t pc;
  uint32_t cpsr;
  uint32_t address;
  uint32_t value;
  uint32_t aux;
  uint32_t r0, r1, r2, r3, r4, r5, r12, sp, lr;
} RuntimeTraceEntry;

typedef struct InsnFingerprint {
  uint64_t cycles;
  uint32_t pc;
  uint32_t cpsr;
  uint32_t r[16];
} InsnFingerprint;

static inline uint32_t runtime_trace_enabled(void) {
  extern uint32_t g_runtime_trace_switch;
  return g_runtime_trace_switch;
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux);
uint32_t runtime_trace_env_enabled(void);
void runtime_trace_init(void);
uint32_t runtime_trace_tail(RuntimeTraceEntry* out, uint32_t n);
void runtime_trace_dump(uint32_t n);
const char* runtime_trace_kind_name(uint32_t kind);

void runtime_insn_fp(void);
/* Test observer: when set, runtime_insn_fp calls it with the state about to execute instead of filling the
 * ring (the lockstep harness compares backends through it). */
typedef void (*RuntimeInsnObserver)(void);
extern RuntimeInsnObserver g_runtime_insn_observer;
/* Fingerprint ring readers: newest min(n, count) records, oldest first. */
uint32_t runtime_insn_fp_count(void);
uint32_t runtime_insn_fp_tail(InsnFingerprint* out, uint32_t n);
/* Records first .. first + n - 1 counted oldest first (clipped to the count), for chunked dumps. */
uint32_t runtime_insn_fp_copy(uint32_t first, uint32_t n, InsnFingerprint* out);
/* Forgets the held records; the ring's memory stays. */
void runtime_insn_fp_reset(void);

const char* symbolize_pc(uint32_t address, uint32_t* offset_out);
const char* symbolize_data(uint32_t address, uint32_t* offset_out);

/* Text printed beside each cycle charge: "gen" at rest. */
extern const char* g_cycle_source_label;
void cycle_probe(const char* label, uint32_t cycles);

#ifdef __cplusplus
}
#endif
