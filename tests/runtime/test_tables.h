// The dispatch tables that the runtime tests link in place of the generated ones, and what their routines do.
//
// Every routine has the translated form (reads g_runtime_resume_pc and clears it) and records itself in
// g_cpu: R0 := its entry address with bit 0 set for a Thumb routine, R1 := the resume value it was handed
// (0 for a fresh entry), R2 := R2 + 1.
#pragma once

#include <cstdint>

namespace test_support {

// BIOS table.
inline constexpr uint32_t kSwiVector = 0x08;  // ARM; then returns from the exception to R14
// ARM; clobbers R3 and R12, runs g_irq_vector_body, returns to R14 - 4.
inline constexpr uint32_t kIrqVector = 0x18;
inline constexpr uint32_t kBiosDualEntry = 0x100;  // an ARM and a Thumb routine both start here
inline constexpr uint32_t kBiosDualArmInterior = 0x104;
inline constexpr uint32_t kBiosOuterEntry = 0x1F0;  // ARM routine running through 0x200
inline constexpr uint32_t kBiosOuterInterior = 0x1F8;
inline constexpr uint32_t kBiosInnerEntry = 0x200;  // entry of its own ARM routine, interior of the outer one

// Cartridge table.
inline constexpr uint32_t kRomArmEntry = 0x08000000;
inline constexpr uint32_t kRomArmInterior = 0x08000004;
// Shares a cache slot with the BIOS Thumb row at 0x100.
inline constexpr uint32_t kRomThumbEntry = 0x08000100;
inline constexpr uint32_t kRomThumbInterior = 0x08000102;
inline constexpr uint32_t kRomThumbLast = 0x08000104;

// What the IRQ vector does between its mark and its exception return (for nesting tests); null: nothing.
extern void (*g_irq_vector_body)();

}  // namespace test_support
