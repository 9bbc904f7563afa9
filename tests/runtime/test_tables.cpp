// Hand-written routines in the translated form and the dispatch tables that map their addresses.
#include "runtime/test_tables.h"

#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/irq.h"

namespace test_support {

void (*g_irq_vector_body)() = nullptr;

namespace {

void mark(uint32_t entry_tag) {
  g_cpu.R[1] = g_runtime_resume_pc;
  g_runtime_resume_pc = 0;
  g_cpu.R[0] = entry_tag;
  g_cpu.R[2] += 1;
}

// MOVS PC, LR
void afunc_00000008() {
  mark(kSwiVector);
  runtime_exception_return(g_cpu.R[14]);
}

// The interrupted code's R0-R3 and R12 are the handler's to clobber; runtime_irq restores them.
void afunc_00000018() {
  mark(kIrqVector);
  g_cpu.R[3] = 0xDEAD0003;
  g_cpu.R[12] = 0xDEAD000C;
  if (g_irq_vector_body) g_irq_vector_body();
  runtime_exception_return(g_cpu.R[14] - 4);  // SUBS PC, LR, #4
}

void afunc_00000100() {
  mark(kBiosDualEntry);
}
void tfunc_00000100() {
  mark(kBiosDualEntry | 1);
}
void afunc_000001F0() {
  mark(kBiosOuterEntry);
}
void afunc_00000200() {
  mark(kBiosInnerEntry);
}
void afunc_08000000() {
  mark(kRomArmEntry);
}
void tfunc_08000100() {
  mark(kRomThumbEntry | 1);
}

}  // namespace
}  // namespace test_support

using namespace test_support;

extern "C" {

const DispatchEntry kBiosDispatchTable[] = {
    {kSwiVector, 0, 0, 0, afunc_00000008},
    {kIrqVector, 0, 0, 0, afunc_00000018},
    // Two routines, one per instruction set, start at the same address.
    {kBiosDualEntry, 0, 0, 0, afunc_00000100},
    {kBiosDualEntry, 1, 0, 0, tfunc_00000100},
    {kBiosDualArmInterior, 0, 1, 0, afunc_00000100},
    {kBiosOuterEntry, 0, 0, 0, afunc_000001F0},
    {kBiosOuterInterior, 0, 1, 0, afunc_000001F0},
    // Overlap: the inner routine's entry row comes before the outer routine's interior row.
    {kBiosInnerEntry, 0, 0, 0, afunc_00000200},
    {kBiosInnerEntry, 0, 1, 0, afunc_000001F0},
};
const uint32_t kBiosDispatchTableCount = sizeof kBiosDispatchTable / sizeof kBiosDispatchTable[0];

const DispatchEntry kRomDispatchTable[] = {
    {kRomArmEntry, 0, 0, 0, afunc_08000000},   {kRomArmInterior, 0, 1, 0, afunc_08000000},
    {kRomThumbEntry, 1, 0, 0, tfunc_08000100}, {kRomThumbInterior, 1, 1, 0, tfunc_08000100},
    {kRomThumbLast, 1, 1, 0, tfunc_08000100},
};
const uint32_t kRomDispatchTableCount = sizeof kRomDispatchTable / sizeof kRomDispatchTable[0];

}  // extern "C"
