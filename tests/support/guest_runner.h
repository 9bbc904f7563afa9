// Runs our self-checking guest images: loads a cartridge image, steps it on the reference interpreter
// until it parks on its self-branch, and reads the self-check block its start-up code filled.
// Loading and reading the block go through armv4t::Bus, so hosts other than the interpreter reuse them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/bus.h"
#include "armv4t/interpreter.h"
#include "support/flat_bus.h"

namespace test_support {

inline constexpr uint32_t kCartridgeBase = 0x08000000;
inline constexpr uint32_t kSwiVector = 0x00000008;

// The words crt0 writes before it parks.
struct SelfCheckBlock {
  uint32_t marker = 0;
  uint32_t result = 0;  // 0 pass, else the id of the failed check
  uint32_t actual = 0;
  uint32_t expected = 0;
};

enum class GuestStop {
  kParked,          // an instruction branched to itself
  kBudget,          // the instruction budget ran out first
  kUndefined,       // the interpreter met an undefined instruction
  kNotImplemented,  // the interpreter met a kind it cannot execute
  kLoadFailed,      // the image could not be read or does not fit
};

struct GuestRun {
  GuestStop stop = GuestStop::kLoadFailed;
  uint64_t steps = 0;         // instructions executed, the final one included
  uint64_t cycles = 0;        // sum of the interpreter's cycle reports
  uint32_t stop_address = 0;  // the park, or the instruction that stopped the run
  uint32_t stop_raw = 0;      // its bits
  bool stop_thumb = false;
  SelfCheckBlock block;
  std::string error;  // why the load failed
};

const char* guest_stop_name(GuestStop stop);

// True when the program parked after writing the marker and a zero result.
bool guest_passed(const GuestRun& run);

// Stop reason, steps, cycles, stop address and the self-check block in hex, for failure messages.
std::string describe_guest_run(const GuestRun& run);

// GUEST_IMAGE_DIR/NAME.gba
std::string guest_image_path(const std::string& name);
bool load_guest_image(const std::string& name, std::vector<uint8_t>& image, std::string& error);

SelfCheckBlock read_selfcheck_block(armv4t::Bus& bus);

// Reset state for a cartridge start: ARM, Supervisor mode, IRQ and FIQ masked, R15 at the cartridge.
void reset_for_cartridge(armv4t::Interpreter& cpu);

// Exception entry as the core performs it: SPSR of the new mode = CPSR, R13/R14 (and R8-R12 for FIQ)
// banked, I set, ARM state, R14 = return_address, R15 = vector. Flags and F stay as they were.
void enter_exception(armv4t::Interpreter& cpu, uint8_t new_mode, uint32_t vector, uint32_t return_address);

// Fetches, decodes and executes from cpu.r[15] until a self-branch, `budget` instructions, or a status
// the interpreter cannot go on from. A software interrupt enters Supervisor mode at 0x08.
GuestRun run_on_interpreter(armv4t::Bus& bus, armv4t::Interpreter& cpu, uint64_t budget);

// Loads NAME.gba at 0x08000000 into `bus` and runs it from reset on `cpu`.
GuestRun run_guest_image(const std::string& name, uint64_t budget, FlatBus& bus, armv4t::Interpreter& cpu);
GuestRun run_guest_image(const std::string& name, uint64_t budget);

}  // namespace test_support
