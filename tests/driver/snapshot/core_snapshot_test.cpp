// The run's own savestate load, the one the debug server, the slots and "--load-state" call: a refused
// file leaves the run's machine and its notes of time as they were; an accepted one moves the load epoch.
#include "driver/snapshot/core_snapshot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "driver/run_options.h"
#include "driver/run_session.h"
#include "snapshot_fixture.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

// Truncation lets a caller reuse one path: the loop over the impossible states writes the same
// file name for each case, and no bytes of the earlier one remain behind the new contents.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A run session wired like the demo machine of the fixture, with the runtime attached to it.
class RunLoaderTest : public ContainerTest {
 protected:
  void SetUp() override {
    // A fatal assertion in the base SetUp returns from that function alone, so the next line has
    // to stop this one before it uses a ROM or BIOS that may not be there.
    ContainerTest::SetUp();
    if (HasFatalFailure()) return;
    session_ = std::make_unique<tessarine::RunSession>(options_);
    gba::GbaBus& b = session_->bus;
    // The bus borrows the fixture's ROM and BIOS as raw pointers, so rom_ must not be resized or
    // replaced while the session lives.
    b.rom = rom_.data();
    b.rom_size = rom_.size();
    b.bios = bios.get();
    gba::rom_mapper_configure(b.mapper, rom_.data(), rom_.size());
    b.save.configure_sram(0x8000);
    b.io.apu = &b.apu;
    b.io.ppu = &session_->ppu;
    b.io.dma_bus = &b;
    b.rtc.fixed_epoch_set = true;
    b.rtc.fixed_epoch = kStillClockEpoch;
    session_->config.rom_sha1 = rom_sha1_;
    attach_runtime(&b);
    attach_ppu(&session_->ppu);
  }

  void TearDown() override {
    // The session goes first because its bus still points into the ROM and BIOS that belong to the
    // base fixture.
    session_.reset();
    ContainerTest::TearDown();
  }

  std::vector<uint8_t> session_snapshot() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tessarine::write_snapshot(&bytes, tessarine::snapshot_request(*session_), &error)) << error;
    return bytes;
  }

  tessarine::RunOptions options_;
  std::unique_ptr<tessarine::RunSession> session_;
  test_support::TempFolder folder_{"tessarine-run-loader"};
};

TEST_F(RunLoaderTest, ImpossibleCpuStatesAreRefusedAndTheRunGoesOn) {
  const struct {
    const char* name;
    // Offset 60 is R15, the sixteenth four-byte register, and 116 + 4 * 2 = 124 is the SPSR of
    // bank 2. The value 0x0A lacks bit 4, which is set in the ARM7TDMI's mode numbers.
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"PC misaligned", 60, 0x08000002},
      {"PC in the I/O registers", 60, 0x04000000},
      {"SPSR of IRQ mode", 116 + 4 * 2, 0x0000000A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Container container = split_container(valid_);
    set_u32(container, "CPU0", c.offset, c.value);
    const std::string path = folder_.file("impossible.state");
    write_file(path, join_container(container));

    // Frame 5 differs from the 20 that valid_ carries, so a refused load that had already taken
    // over the counter would show up below. It has to be set before the snapshot, which is
    // compared as a whole.
    session_->counters.frame = 5;
    const GbaCpuState cpu = g_cpu;
    const std::vector<uint8_t> machine = session_snapshot();
    std::string error;
    EXPECT_FALSE(tessarine::load_state_into_core(*session_, path, &error));
    EXPECT_NE(error.find("snapshot: CPU0 field out of range: "), std::string::npos) << error;
    EXPECT_EQ(std::memcmp(&cpu, &g_cpu, sizeof cpu), 0);
    EXPECT_TRUE(session_snapshot() == machine);
    EXPECT_EQ(session_->load_epoch, 0u);
    EXPECT_EQ(session_->counters.frame, 5u);
  }

  // The same session, after three refusals, must still take a good file. The epoch going from 0 to
  // 1 shows that the refusals did not count, and the byte-for-byte comparison shows that the load
  // restored what a snapshot records.
  const std::string path = folder_.file("valid.state");
  write_file(path, valid_);
  std::string error;
  ASSERT_TRUE(tessarine::load_state_into_core(*session_, path, &error)) << error;
  EXPECT_EQ(session_->load_epoch, 1u);
  EXPECT_EQ(session_->counters.frame, 20u);
  EXPECT_TRUE(session_snapshot() == valid_);
}

}  // namespace
}  // namespace test_support
