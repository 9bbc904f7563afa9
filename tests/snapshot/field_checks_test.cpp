// The reader's field checks, one case per check: a valid container with that one field out of range is
// refused with the field's name, and the running machine stays exactly as it was.
#include <gtest/gtest.h>

#include <functional>

#include "snapshot_fixture.h"

namespace snapshot_test {
namespace {

// CPU0: R0-R15, CPSR, then the banked registers.
constexpr size_t kPcAt = 60;
constexpr size_t kCpsrAt = 64;
constexpr size_t kSpsrAt = 116;
constexpr size_t kStackDepthAt = 180;

struct FieldCase {
  std::string name;
  std::function<void(Container&)> damage;
  std::string message;  // after "snapshot: "
};

class FieldCheckTest : public ContainerTest {
 protected:
  void expect_all_refused(const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
      Container container = split_container(valid_);
      c.damage(container);
      expect_refused(join_container(container), "snapshot: " + c.message, c.name, request());
    }
  }

  // Sets R15, and the Thumb bit of the CPSR.
  static std::function<void(Container&)> pc(uint32_t address, bool thumb = false) {
    return [=](Container& c) {
      set_u32(c, "CPU0", kPcAt, address);
      const uint32_t cpsr = get_u32(c, "CPU0", kCpsrAt);
      set_u32(c, "CPU0", kCpsrAt, thumb ? cpsr | CPSR_T : cpsr & ~CPSR_T);
    };
  }
};

TEST_F(FieldCheckTest, CpuFields) {
  const uint32_t rom_end = static_cast<uint32_t>(rom_.size() + 3) & ~3u;
  std::vector<FieldCase> cases = {
      {"CPSR mode 0", [](Container& c) { set_u32(c, "CPU0", kCpsrAt, 0xD0000000); },
       "CPU0 field out of range: CPSR mode"},
      {"CPSR mode 0x1E", [](Container& c) { set_u32(c, "CPU0", kCpsrAt, 0x6000001E); },
       "CPU0 field out of range: CPSR mode"},
      {"call-return stack over 1,024",
       [](Container& c) {
         std::vector<uint8_t>& p = find(c, "CPU0")->payload;
         p.resize(kStackDepthAt + 4 + 4 * 1025);
         put_le32(p.data() + kStackDepthAt, 1025);
       },
       "CPU0 field out of range: call-return stack depth"},
      {"PC two bytes off in ARM state", pc(0x080001A6), "CPU0 field out of range: PC"},
      {"PC odd in ARM state", pc(0x080001A5), "CPU0 field out of range: PC"},
      {"PC odd in Thumb state", pc(0x080001A5, true), "CPU0 field out of range: PC"},
      {"PC between the BIOS and work RAM", pc(0x00004000), "CPU0 field out of range: PC"},
      {"PC in the I/O registers", pc(0x04000000), "CPU0 field out of range: PC"},
      {"PC in the save chip window", pc(0x0E000000), "CPU0 field out of range: PC"},
      {"PC past the cartridge image", pc(0x08000000 + rom_end), "CPU0 field out of range: PC"},
      {"PC past the image in the last wait-state window", pc(0x0C000000 + rom_end, true),
       "CPU0 field out of range: PC"},
      {"PC above the address space", pc(0xFFFFFFFC), "CPU0 field out of range: PC"},
  };
  // Every bank with an SPSR: a mode the CPU could not return to.
  for (size_t bank = 1; bank < 6; ++bank) {
    cases.push_back({"SPSR of bank " + std::to_string(bank),
                     [=](Container& c) { set_u32(c, "CPU0", kSpsrAt + 4 * bank, 0x60000005); },
                     "CPU0 field out of range: SPSR mode"});
  }
  expect_all_refused(cases);
}

// Code runs from the BIOS, both work RAMs and their mirrors, video memory and the cartridge image in its
// three wait-state windows; a bank whose mode was never entered keeps the zero SPSR of reset.
TEST_F(FieldCheckTest, CpuStatesOfEveryCodeRegionLoad) {
  const uint32_t rom_last = static_cast<uint32_t>(rom_.size() - 4) & ~3u;
  const struct {
    uint32_t pc;
    bool thumb;
  } cases[] = {
      {0x00000000, false}, {0x00003FFC, false},
      {0x00003FFE, true},  {0x02000000, false},
      {0x0203FFFE, true},  {0x02FFFFFC, false},
      {0x03000000, true},  {0x03007FFC, false},
      {0x05000000, false}, {0x06000000, false},
      {0x06017FFE, true},  {0x07000000, true},
      {0x08000000, false}, {0x08000000 + rom_last, false},
      {0x0A000002, true},  {0x0C000000 + rom_last, true},
  };
  const Container base = split_container(valid_);
  ASSERT_EQ(get_u32(const_cast<Container&>(base), "CPU0", kSpsrAt + 4 * 1), 0u) << "the FIQ bank was entered";
  for (const auto& c : cases) {
    Container container = base;
    pc(c.pc, c.thumb)(container);
    expect_loads(join_container(container), "PC " + std::to_string(c.pc));
    EXPECT_EQ(g_cpu.R[15], c.pc);
  }
}

}  // namespace
}  // namespace snapshot_test
