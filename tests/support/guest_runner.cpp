/*
 * Steps a guest program on the interpreter and turns the way it ended into a verdict and a
 * message. run_guest_image reads the image, copies it through the bus, resets the CPU and hands
 * over to run_on_interpreter, which fetches, decodes and executes in one loop and takes software
 * interrupts through enter_exception. After the loop the self-check block is read back from guest
 * memory, and guest_passed and describe_guest_run work from the resulting GuestRun alone.
 */
#include "support/guest_runner.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "armv4t/decoder.h"
#include "selfcheck.h"

namespace test_support {

namespace {

constexpr uint32_t kCartridgeWindow = 0x100000;  // FlatBus maps 1 MB at 0x08000000
constexpr uint32_t kCpsrI = 1u << 7;
constexpr uint32_t kCpsrF = 1u << 6;
constexpr uint32_t kCpsrT = 1u << 5;
constexpr uint32_t kCpsrMode = 0x1F;

}  // namespace

const char* guest_stop_name(GuestStop stop) {
  switch (stop) {
    case GuestStop::kParked:
      return "parked";
    case GuestStop::kBudget:
      return "instruction budget exhausted";
    case GuestStop::kUndefined:
      return "undefined instruction";
    case GuestStop::kNotImplemented:
      return "instruction not implemented";
    case GuestStop::kLoadFailed:
      return "load failed";
  }
  return "?";
}

// FlatBus memory that was never written reads as 0, so a zero result counts only together with the
// marker and a park.
bool guest_passed(const GuestRun& run) {
  return run.stop == GuestStop::kParked && run.block.marker == SELFCHECK_MARKER && run.block.result == 0;
}

std::string describe_guest_run(const GuestRun& run) {
  if (run.stop == GuestStop::kLoadFailed) return std::string("load failed: ") + run.error;
  char text[256];
  // The raw bits are padded to the instruction's width: four hex digits for Thumb, eight for ARM.
  std::snprintf(text, sizeof text,
                "%s after %llu steps (%llu cycles) at 0x%08x (%s 0x%0*x); marker 0x%08x, check 0x%x, "
                "actual 0x%08x, expected 0x%08x",
                guest_stop_name(run.stop), static_cast<unsigned long long>(run.steps),
                static_cast<unsigned long long>(run.cycles), run.stop_address, run.stop_thumb ? "Thumb" : "ARM",
                run.stop_thumb ? 4 : 8, run.stop_raw, run.block.marker, run.block.result, run.block.actual,
                run.block.expected);
  return text;
}

std::string guest_image_path(const std::string& name) { return std::string(GUEST_IMAGE_DIR) + "/" + name + ".gba"; }

bool load_guest_image(const std::string& name, std::vector<uint8_t>& image, std::string& error) {
  const std::string path = guest_image_path(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (image.empty()) {
    error = path + " is empty";
    return false;
  }
  // FlatBus wraps addresses within a region, so byte 0x100000 of a larger image would land on
  // 0x08000000 and overwrite its first byte.
  if (image.size() > kCartridgeWindow) {
    error = path + " is larger than the cartridge window";
    return false;
  }
  return true;
}

SelfCheckBlock read_selfcheck_block(armv4t::Bus& bus) {
  SelfCheckBlock block;
  block.marker = bus.read32(SELFCHECK_BLOCK);
  block.result = bus.read32(SELFCHECK_BLOCK + 4);
  block.actual = bus.read32(SELFCHECK_BLOCK + 8);
  block.expected = bus.read32(SELFCHECK_BLOCK + 12);
  return block;
}

void reset_for_cartridge(armv4t::Interpreter& cpu) {
  // Replacing the whole object drops whatever an earlier run left in it, so CPSR and R15 have to
  // be set afterwards.
  cpu = armv4t::Interpreter{};
  cpu.set_cpsr(kCpsrI | kCpsrF | armv4t::kModeSupervisor);
  cpu.r[15] = kCartridgeBase;
}

void enter_exception(armv4t::Interpreter& cpu, uint8_t new_mode, uint32_t vector, uint32_t return_address) {
  const uint32_t old_cpsr = cpu.cpsr();
  const uint8_t old_mode = cpu.mode;
  const int old_bank = armv4t::Interpreter::bank_of(old_mode);
  const int new_bank = armv4t::Interpreter::bank_of(new_mode);
  // Modes that share a bank, as when Supervisor mode takes a software interrupt, need no swap. The
  // new bank's R14 is not loaded because return_address replaces it below.
  if (old_bank != new_bank) {
    cpu.bank_r13[old_bank] = cpu.r[13];
    cpu.bank_r14[old_bank] = cpu.r[14];
    cpu.r[13] = cpu.bank_r13[new_bank];
    cpu.swap_r8_r12(old_mode, new_mode);
  }
  // Going to Supervisor mode, 0x6000003F (Thumb, System mode) becomes 0x60000093, while the SPSR
  // keeps 0x6000003F.
  cpu.set_cpsr((old_cpsr & ~(kCpsrT | kCpsrMode)) | kCpsrI | new_mode);
  cpu.spsr[new_bank] = old_cpsr;
  cpu.r[14] = return_address;
  cpu.r[15] = vector;
}

GuestRun run_on_interpreter(armv4t::Bus& bus, armv4t::Interpreter& cpu, uint64_t budget) {
  GuestRun run;
  run.stop = GuestStop::kBudget;
  armv4t::DecodedInsn insn;
  while (run.steps < budget) {
    // Kept from before execution, since the return address, the stop address and the self-branch
    // test all need it after R15 has moved.
    const uint32_t address = cpu.r[15];
    const bool thumb = cpu.thumb != 0;
    if (thumb) {
      armv4t::decode_thumb(bus.read16(address), address, insn);
    } else {
      armv4t::decode_arm(bus.read32(address), address, insn);
    }
    uint32_t cycles = 0;
    const int status = cpu.interp_execute(bus, insn, &cycles);
    run.steps++;
    run.cycles += cycles;
    run.stop_address = address;
    run.stop_raw = insn.raw;
    run.stop_thumb = thumb;

    if (status == armv4t::kInterpSwi) {
      // The guest resumes after the SWI: one at 0x08000100 returns to 0x08000104 in ARM state,
      // 0x08000102 in Thumb.
      enter_exception(cpu, armv4t::kModeSupervisor, kSwiVector, address + (thumb ? 2 : 4));
      continue;
    }
    if (status == armv4t::kInterpUndefined) {
      run.stop = GuestStop::kUndefined;
      break;
    }
    if (status == armv4t::kInterpNotImplemented) {
      run.stop = GuestStop::kNotImplemented;
      break;
    }
    if (status == armv4t::kInterpPcWritten && cpu.r[15] == address) {
      run.stop = GuestStop::kParked;
      break;
    }
  }
  run.block = read_selfcheck_block(bus);
  return run;
}

GuestRun run_guest_image(const std::string& name, uint64_t budget, FlatBus& bus, armv4t::Interpreter& cpu) {
  std::vector<uint8_t> image;
  GuestRun run;
  // A failed load returns with the default stop, kLoadFailed. The bus is not cleared here, so RAM
  // from an earlier run on it remains.
  if (!load_guest_image(name, image, run.error)) return run;
  bus.load(kCartridgeBase, image.data(), image.size());
  reset_for_cartridge(cpu);
  return run_on_interpreter(bus, cpu, budget);
}

GuestRun run_guest_image(const std::string& name, uint64_t budget) {
  FlatBus bus;
  armv4t::Interpreter cpu;
  return run_guest_image(name, budget, bus, cpu);
}

}  // namespace test_support
