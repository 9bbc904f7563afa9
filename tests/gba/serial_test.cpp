/*
 * Checks the serial port of the emulated I/O block and the trace of guest register writes. The
 * serial tests drive a GbaIo by register writes and explicit ticks, first with no device attached,
 * where transfers finish locally, then with a recording device that takes over the serial
 * registers. Attaching links block and device both ways, so the tests detach a device before it
 * goes out of scope if its block outlives it. The trace tests depend on a process-wide switch and
 * global cycle and CPU state, so those that record or count run in child processes.
 */
#include "gba/serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gba/io.h"
#include "gba/mmio_trace.h"
#include "io_guest_harness.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"

namespace gba {
namespace {

// Offsets within the I/O block; the trace reports the same registers with 0x04000000 added.
constexpr uint32_t kSiodata32 = 0x120, kSiocnt = 0x128, kIf = 0x202;

TEST(SerialPort, LocalTransferCompletesAfterItsNominalTime) {
  struct Case {
    uint16_t siocnt;
    uint32_t cycles;
  };
  // Bit 12 picks 32 bits over 8, and bit 1 picks 8 cycles per bit over 64. So 0x0081 takes 8 * 64
  // = 512 cycles, 0x1081 takes 32 * 64 = 2048 and 0x1083 takes 32 * 8 = 256. Bit 14 affects only
  // the interrupt, not the time.
  const Case cases[] = {{0x0081, 512},  {0x4081, 512}, {0x0083, 64},
                        {0x1081, 2048}, {0x1083, 256}, {0x5083, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "SIOCNT 0x" << c.siocnt);
    GbaIo io;
    io.io_write32(kSiodata32, 0x12345678);
    io.io_write16(0x12A, 0xAB);
    EXPECT_EQ(io.io_serial_cycles_to_event(), 0xFFFFFFFFu);
    io.io_write16(kSiocnt, c.siocnt);
    EXPECT_EQ(io.io_serial_cycles_to_event(), c.cycles);
    // Stopping one cycle short proves that the busy bit stays set until the very last cycle.
    io.io_serial_tick(c.cycles - 1);
    EXPECT_EQ(io.io_read16(kSiocnt), c.siocnt);
    EXPECT_EQ(io.io_serial_cycles_to_event(), 1u);
    io.io_serial_tick(1);
    EXPECT_EQ(io.io_read16(kSiocnt), c.siocnt & ~0x80);
    // With no device attached the received data reads as all ones. The whole word is replaced even
    // for an 8-bit transfer, while the value at 0x12A stays as written.
    EXPECT_EQ(io.io_read32(kSiodata32), 0xFFFFFFFFu);
    EXPECT_EQ(io.io_read16(0x12A), 0xAB);
    // Completion requests the serial interrupt only if bit 14 of SIOCNT is set, as in 0x4081 and
    // 0x5083.
    EXPECT_EQ(io.reg16(kIf), (c.siocnt & 0x4000) ? kIrqSerial : 0);
    EXPECT_EQ(io.io_serial_cycles_to_event(), 0xFFFFFFFFu);
  }
}

TEST(SerialPort, WritesThatDoNotStartATransfer) {
  GbaIo io;
  // External clock: stored, busy for good.
  io.io_write16(kSiocnt, 0x0080);
  EXPECT_FALSE(io.serial_active);
  io.io_serial_tick(100000);
  EXPECT_EQ(io.io_read16(kSiocnt), 0x0080);
  // Bit 7 was already set: no start edge.
  io.io_write16(kSiocnt, 0x0081);
  EXPECT_FALSE(io.serial_active);

  // A byte write stores only.
  GbaIo bytes;
  bytes.io_write8(kSiocnt, 0x81);
  EXPECT_FALSE(bytes.serial_active);
  EXPECT_EQ(bytes.io_read16(kSiocnt), 0x0081);

  // A second start during a transfer changes the stored value but not the remaining time, and a cleared
  // bit 7 does not stop it.
  GbaIo running;
  running.io_write16(kSiocnt, 0x0081);
  running.io_serial_tick(500);
  running.io_write16(kSiocnt, 0x0001);
  running.io_write16(kSiocnt, 0x1083);
  // The first start set 512 cycles and 500 have passed, so 12 remain. Had the write of 0x1083
  // restarted the transfer, this would be 256.
  EXPECT_EQ(running.io_serial_cycles_to_event(), 12u);
  running.io_serial_tick(12);
  EXPECT_FALSE(running.serial_active);
  // Completion clears bit 7 in the value stored now, not the one that started the transfer: 0x1083
  // becomes 0x1003.
  EXPECT_EQ(running.io_read16(kSiocnt), 0x1003);
}

// A link peer that records what the I/O block asked of it.
class FakePeer : public SerialDevice {
 public:
  uint16_t read16(uint32_t offset) override {
    reads.push_back(offset);
    // The low byte names the offset, so a test can tell which halfword was read. Offset 0x128
    // gives 0xA528, because its bit 8 is already set in 0xA500.
    return static_cast<uint16_t>(0xA500 | offset);
  }
  void write16(uint32_t offset, uint16_t value, uint16_t mask) override {
    writes.push_back({offset, value, mask});
  }
  void tick(uint32_t cycles, GbaIo& io) override {
    ticked += cycles;
    ticked_io = &io;
  }
  uint32_t cycles_to_event() override { return 77; }
  // Stores the owner as it is during the call, so a notice is right only if the owner was updated
  // beforehand; a detach shows up as nullptr.
  void owner_changed() override { notices.push_back(owner); }

  struct Write {
    uint32_t offset;
    uint16_t value, mask;
    bool operator==(const Write&) const = default;
  };
  std::vector<uint32_t> reads;
  std::vector<Write> writes;
  std::vector<GbaIo*> notices;
  uint64_t ticked = 0;
  GbaIo* ticked_io = nullptr;
};

TEST(SerialPort, AttachedDeviceTakesTheSerialRegisters) {
  GbaIo io;
  FakePeer peer;
  io_attach_serial(io, &peer);
  ASSERT_EQ(peer.notices, std::vector<GbaIo*>{&io});

  EXPECT_EQ(io.io_read16(0x128), 0xA528);
  EXPECT_EQ(io.io_read8(0x135), 0xA5);  // high byte of the even offset
  EXPECT_EQ(io.io_read8(0x134), 0x34);
  // A word read becomes two halfword reads, low half first: 0x120 supplies 0xA520 and 0x122
  // supplies 0xA522.
  EXPECT_EQ(io.io_read32(0x120), 0xA522A520u);
  EXPECT_EQ(io.io_read16(0x130), 0x03FF);  // KEYINPUT is not routed
  EXPECT_EQ(peer.reads, (std::vector<uint32_t>{0x128, 0x134, 0x134, 0x120, 0x122}));

  io.io_write16(0x128, 0x4081);
  // A byte write reaches the device as a halfword write at the even offset, with the mask marking
  // the valid byte. Here 0x12 at 0x12B arrives as 0x1200 at 0x12A with mask 0xFF00.
  io.io_write8(0x12B, 0x12);
  io.io_write8(0x134, 0x34);
  io.io_write32(0x124, 0xBBBBAAAA);
  const std::vector<FakePeer::Write> expected = {{0x128, 0x4081, 0xFFFF},
                                                 {0x12A, 0x1200, 0xFF00},
                                                 {0x134, 0x0034, 0x00FF},
                                                 {0x124, 0xAAAA, 0xFFFF},
                                                 {0x126, 0xBBBB, 0xFFFF}};
  EXPECT_EQ(peer.writes, expected);
  EXPECT_EQ(io.reg16(0x128), 0) << "the register bytes stay as they were";
  EXPECT_FALSE(io.serial_active);

  EXPECT_EQ(io.io_serial_cycles_to_event(), 77u);
  io.io_serial_tick(40);
  EXPECT_EQ(peer.ticked, 40u);
  EXPECT_EQ(peer.ticked_io, &io);
  // The peer is declared after io and so is destroyed first. Detaching here keeps io from
  // notifying a dead device in its own destructor.
  io_attach_serial(io, nullptr);
}

TEST(SerialPort, AttachAndDetachRules) {
  GbaIo io;
  io.io_write16(kSiocnt, 0x4081);
  FakePeer peer;
  io_attach_serial(io, &peer);
  // The local transfer is cancelled without its completion effects.
  EXPECT_FALSE(io.serial_active);
  EXPECT_EQ(io.serial_cycles_left, 0u);
  // Completion would have cleared bit 7 and, as bit 14 is set, raised the interrupt; the unchanged
  // value and the empty IF show that neither happened.
  EXPECT_EQ(io.reg16(kSiocnt), 0x4081);
  EXPECT_EQ(io.reg16(kIf), 0);

  // The same device again: no notice.
  io_attach_serial(io, &peer);
  EXPECT_EQ(peer.notices.size(), 1u);

  // A device of another I/O block is refused and nothing changes.
  GbaIo other;
  FakePeer theirs;
  io_attach_serial(other, &theirs);
  try {
    io_attach_serial(io, &theirs);
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "serial device already belongs to a GBA");
  }
  // Both links are checked after the exception: io keeps its old device, and the refused one keeps
  // its owner.
  EXPECT_EQ(io.serial_device, &peer);
  EXPECT_EQ(theirs.owner, &other);

  // Swapping devices frees the old one first.
  FakePeer next;
  io_attach_serial(io, &next);
  EXPECT_EQ(peer.owner, nullptr);
  EXPECT_EQ(peer.notices, (std::vector<GbaIo*>{&io, nullptr}));
  EXPECT_EQ(next.owner, &io);

  // Destroying the I/O block tells its device it is free.
  {
    // Held by pointer so that the block can be destroyed while the device, declared later, is
    // still alive to receive the notice.
    auto temporary = std::make_unique<GbaIo>();
    FakePeer loose;
    io_attach_serial(*temporary, &loose);
    temporary.reset();
    EXPECT_EQ(loose.owner, nullptr);
    ASSERT_EQ(loose.notices.size(), 2u);
    EXPECT_EQ(loose.notices.back(), nullptr);
  }
  io_attach_serial(io, nullptr);
  io_attach_serial(other, nullptr);
  EXPECT_EQ(next.owner, nullptr);
}

using SerialGuestTest = test_support::IoGuestTest;

TEST_F(SerialGuestTest, TransfersCompleteInAGuestProgram) {
  test_support::expect_passed(run_cart("io_serial"));
  EXPECT_GE(g_runtime_irq_entries, 1u);
}

// The trace switch is decided once per process, so each of these runs in a fresh one that sets the
// environment before the first I/O write.
void in_fresh_process(const char* cap, const char* dump, void (*body)()) {
  // The child process runs the test again from its start, so these are assigned there too before
  // the block below uses them.
  static const char* s_cap;
  static const char* s_dump;
  static void (*s_body)();
  s_cap = cap;
  s_dump = dump;
  s_body = body;
  // This style runs the test binary anew instead of only forking, so the child does not inherit a
  // trace switch the parent has already decided.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations inside the child are not counted by the parent. The exit code carries them
  // over: 1 if anything failed, which then fails the match against 0.
  EXPECT_EXIT(
      {
        for (auto [name, value] :
             {std::pair{"TESSARINE_MMIO_CAP", s_cap}, std::pair{"TESSARINE_MMIO_DUMP", s_dump}}) {
          // A null pointer means unset, so a value inherited from the parent's environment cannot
          // leak into the test.
          if (value)
            setenv(name, value, 1);
          else
            unsetenv(name);
        }
        s_body();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MmioTrace, SwitchRule) {
  struct Case {
    const char* cap;
    const char* dump;
    bool on;
  };
  // Either setting is enough on its own, but they are judged differently: "0" turns the cap off,
  // while a dump of "0" still counts as on.
  const Case cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true}, {"yes", nullptr, true}, {"0", nullptr, false},
      {"", nullptr, false},      {"0", "x", true},     {nullptr, "", false},   {nullptr, "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.cap ? c.cap : "(unset)") << " / " << (c.dump ? c.dump : "(unset)"));
    EXPECT_EQ(mmio_trace_switch(c.cap, c.dump), c.on);
  }
}

TEST(MmioTrace, OffRecordsNothing) {
  in_fresh_process("0", nullptr, [] {
    GbaIo io;
    io.io_write16(0x000, 0x1234);
    io.io_write8(0x410, 1);
    EXPECT_FALSE(mmio_trace_enabled());
    EXPECT_EQ(mmio_trace_count(), 0u);
    EXPECT_EQ(mmio_trace_first(), 0u);
    MmioTraceRecord out[4];
    uint64_t first = 99;
    EXPECT_EQ(mmio_trace_copy(5, 4, out, &first), 0u);
    // Even when nothing is copied, the output index is written: it becomes the requested start of
    // 5, replacing the 99.
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(g_mmio_trace_ring, nullptr);
  });
}

TEST(MmioTrace, RecordsGuestWritesOncePerAccess) {
  in_fresh_process("1", nullptr, [] {
    MmioTraceRecord out[16];
    uint64_t first = 7;
    EXPECT_EQ(mmio_trace_copy(0, 16, out, &first), 0u) << "nothing before the first record";
    EXPECT_EQ(first, 0u);

    GbaIo io;
    FakePeer peer;
    // R[15] and the cycle counter are what a record takes as its pc and time, so they are set
    // before the writes.
    g_cpu.R[15] = 0x08000200;
    g_runtime_cycles = 1000;
    io.io_write32(0x100, 0x00C0FF00);  // one record of width 4, none for its halves
    g_runtime_cycles = 1001;
    io.io_write8(0x410, 0x5A);  // recorded although it does nothing
    io.io_write16(0x004, 0x0008);
    io.io_write16(0x014, 0x0123);      // a register that only stores is recorded too
    io.io_write32(0x010, 0x00450067);  // and a word of two such halves once
    io.io_write16(0x3FF, 1);  // unhandled: not recorded
    io.io_write8(0x400, 1);   // unhandled: not recorded
    io_attach_serial(io, &peer);
    io.io_write16(0x128, 0x0081);      // forwarded to the device: not recorded
    io.io_write8(0x120, 0x01);         // likewise
    io.io_write32(0x120, 0xFFFF0000);  // a word is recorded before its halves go to the device
    io_attach_serial(io, nullptr);
    // The write to 0x100 enabled a timer with reload 0xFF00, which overflows after 0x100 counts,
    // so 0x200 cycles are enough to make it change state.
    io.io_timers_tick(0x200);  // the hardware's own changes leave no record
    io.io_write8(0x06C, 0x77);

    ASSERT_EQ(mmio_trace_count(), 7u);
    ASSERT_EQ(mmio_trace_copy(0, 16, out, &first), 7u);
    EXPECT_EQ(first, 0u);
    const struct {
      uint64_t cycles;
      uint32_t address, value, width;
    } expected[] = {{1000, 0x04000100, 0x00C0FF00, 4},
                    {1001, 0x04000410, 0x5A, 1},
                    {1001, 0x04000004, 0x0008, 2},
                    {1001, 0x04000014, 0x0123, 2},
                    {1001, 0x04000010, 0x00450067, 4},
                    {1001, 0x04000120, 0xFFFF0000, 4},
                    {1001, 0x0400006C, 0x77, 1}};
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i].cycles, expected[i].cycles);
      EXPECT_EQ(out[i].address, expected[i].address);
      EXPECT_EQ(out[i].value, expected[i].value);
      EXPECT_EQ(out[i].width, expected[i].width);
      EXPECT_EQ(out[i].pc, 0x08000200u);
    }
    // Copying from index 5 of 7 yields the last two records. A start equal to the count, a zero
    // capacity and a null buffer all yield none.
    EXPECT_EQ(mmio_trace_copy(5, 16, out, &first), 2u);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(out[0].address, 0x04000120u);
    EXPECT_EQ(mmio_trace_copy(7, 16, out, &first), 0u);
    EXPECT_EQ(mmio_trace_copy(0, 0, out, &first), 0u);
    EXPECT_EQ(mmio_trace_copy(0, 4, nullptr, &first), 0u);
  });
}

TEST(MmioTrace, RingKeepsTheNewestRecords) {
  in_fresh_process(nullptr, "dump.txt", [] {
    // Pushes one record more than the ring holds, with value equal to index, so record 0 is
    // overwritten and 1 becomes the oldest.
    for (uint32_t i = 0; i <= kMmioTraceCapacity; ++i) mmio_trace_push(0x04000000, i, 2);
    EXPECT_EQ(mmio_trace_count(), kMmioTraceCapacity + 1);
    EXPECT_EQ(mmio_trace_first(), 1u);
    MmioTraceRecord out[10];
    uint64_t first = 0;
    ASSERT_EQ(mmio_trace_copy(0, 10, out, &first), 10u);
    // A start older than the oldest kept record is moved up to it, so the caller must use this
    // index, not the one it asked for.
    EXPECT_EQ(first, 1u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(out[i].value, i + 1);
    // Only indices kMmioTraceCapacity - 1 and kMmioTraceCapacity remain from this start, and they
    // are returned in order across the ring's wrap.
    ASSERT_EQ(mmio_trace_copy(kMmioTraceCapacity - 1, 10, out, &first), 2u);
    EXPECT_EQ(out[1].value, kMmioTraceCapacity);
  });
}

}  // namespace
}  // namespace gba
