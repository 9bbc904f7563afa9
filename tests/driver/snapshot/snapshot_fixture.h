// A machine for the snapshot tests: the demo cartridge from the reset vector of our test BIOS on the
// interpreter, with the request a run would build, a named dump of every part of the machine state, and
// helpers that take containers apart and put them together again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/snapshot/sections.h"
#include "driver/snapshot/snapshot.h"
#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "gba/cart_header.h"
#include "runtime/digest.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"

namespace test_support {

using Dump = std::map<std::string, std::vector<uint8_t>>;

// Copies the object's own bytes in host order, which is enough for dumps compared within one
// process. An array binds with its full type, so all its elements are taken. A vector must go
// through append_bytes instead, or its pointers would be copied and not its contents.
template <typename T>
void append_raw(std::vector<uint8_t>& out, const T& value) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// The count is in bytes, so callers with wider elements multiply: the call stack by 4, the audio
// ring by 2.
inline void append_bytes(std::vector<uint8_t>& out, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + n);
}

// One section of a container, for tests that rebuild containers.
struct Section {
  // Exactly four characters: join_container copies four bytes from it whatever its size.
  std::string tag;
  std::vector<uint8_t> payload;
};

// A container taken apart so that a test can change one piece. The section count and the payload
// lengths are not kept, because join_container works them out again.
struct Container {
  uint32_t version = 2;
  std::vector<uint8_t> sha;  // 40 bytes
  std::vector<Section> sections;
};

// Lowest byte first: 18 F0 9F E5 reads as 0xE59FF018. The top byte is widened to unsigned before
// its shift, since a value of 0x80 or more would otherwise reach the sign bit of an int.
inline uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The inverse of le32; the caller provides room for four bytes.
inline void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads the fixed layout: magic at 0, version at 4, 40 hash bytes at 8, section count at 48,
// sections from 52 on. Neither the magic nor any length is checked, so the input must be a
// complete container, such as one from snapshot().
inline Container split_container(const std::vector<uint8_t>& bytes) {
  Container c;
  c.version = le32(bytes.data() + 4);
  c.sha.assign(bytes.begin() + 8, bytes.begin() + 48);
  const uint32_t count = le32(bytes.data() + 48);
  size_t at = 52;
  for (uint32_t i = 0; i < count; ++i) {
    Section s;
    s.tag.assign(reinterpret_cast<const char*>(bytes.data() + at), 4);
    const uint32_t length = le32(bytes.data() + at + 4);
    s.payload.assign(bytes.begin() + static_cast<long>(at + 8),
                     bytes.begin() + static_cast<long>(at + 8 + length));
    c.sections.push_back(std::move(s));
    // Steps over the tag, the length and the payload: a section at 52 with 16 payload bytes puts
    // the next one at 76.
    at += 8 + length;
  }
  return c;
}

// Undoes split_container. Count and lengths come from the current contents, so a payload that a
// test has resized still gives a container whose lengths agree. Version and hash go out as they
// stand, which lets a test plant wrong ones.
inline std::vector<uint8_t> join_container(const Container& c) {
  // The four zeros hold the place of the version, which the next line fills in.
  std::vector<uint8_t> out = {'G', 'B', 'A', 'S', 0, 0, 0, 0};
  put_le32(out.data() + 4, c.version);
  out.insert(out.end(), c.sha.begin(), c.sha.end());
  uint8_t count[4];
  put_le32(count, static_cast<uint32_t>(c.sections.size()));
  append_bytes(out, count, 4);
  for (const Section& s : c.sections) {
    append_bytes(out, s.tag.data(), 4);
    uint8_t length[4];
    put_le32(length, static_cast<uint32_t>(s.payload.size()));
    append_bytes(out, length, 4);
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  return out;
}

// Returns the first match, or null if there is none. The pointer goes into the sections vector and
// is invalid once sections are added or removed.
inline Section* find(Container& c, const std::string& tag) {
  for (Section& s : c.sections)
    if (s.tag == tag) return &s;
  return nullptr;
}

// The reading of every test machine's clock.
constexpr int64_t kStillClockEpoch = 1700000000;

// SetUp builds a machine at reset, run_to_frame drives it through step, and dump with expect_same
// compares two moments of it. A test may call TearDown and SetUp itself to get a fresh machine
// halfway through.
class SnapshotMachineTest : public test_support::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    std::string error;
    ASSERT_TRUE(gba::load_bios(*bios, std::string(GUEST_IMAGE_DIR) + "/test_bios.bin", "", &error)) << error;
    bus->bios = bios.get();
    ASSERT_TRUE(test_support::load_guest_image("demo", rom_, error)) << error;
    // The bus keeps a pointer into rom_, so the vector must not be resized or reassigned while the
    // machine runs.
    bus->rom = rom_.data();
    bus->rom_size = rom_.size();
    gba::rom_mapper_configure(bus->mapper, rom_.data(), rom_.size());
    bus->save.configure_sram(0x8000);
    bus->io.apu = &bus->apu;
    // The clock stands still, so that two snapshots of one machine taken a second apart are equal.
    bus->rtc.fixed_epoch_set = true;
    bus->rtc.fixed_epoch = kStillClockEpoch;
    set_bios_mode(kBiosModeTranslated);
    // Tests that want translated code clear this after SetUp; step looks at it every time, so the
    // backend can change in the middle of a run.
    g_force_interp = 1;
    // The ARM reset state: supervisor mode, ARM instructions, both interrupt kinds masked,
    // execution from address 0.
    g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
    g_cpu.R[15] = 0;
    runtime_call_stack_init(bus.get());
    rom_sha1_ = tessarine::sha1_hex(tessarine::sha1(rom_.data(), rom_.size()));
  }

  void TearDown() override {
    // The BIOS mode is set outside the fixture's own members, so a test that changed it must not
    // pass its choice on to the next one.
    set_bios_mode(kBiosModeTranslated);
    RuntimeFixture::TearDown();
  }

  // The counters are passed by address because loading writes them back into the fixture. The hash
  // pointer is good only while rom_sha1_ stays unchanged.
  tessarine::SnapshotRequest request() {
    tessarine::SnapshotRequest r;
    r.bus = bus.get();
    r.ppu = ppu.get();
    r.rom_sha1 = rom_sha1_.c_str();
    r.steps = &steps_;
    r.halted_cycles = &halted_cycles_;
    r.frame = &frame_;
    r.mods = &tessarine::mod_state_registry();
    return r;
  }

  // One core step as the run loop takes it: a halted CPU gets time one hardware event at a time.
  void step() {
    ++steps_;
    if (bus->io.halt_requested) {
      // A countdown of zero or less still gives one cycle, so time always moves on, and one beyond
      // a frame is cut to a frame's length.
      const uint32_t cycles =
          static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame));
      halted_cycles_ += cycles;
      runtime_tick(cycles);
      return;
    }
    if (g_force_interp) {
      force_interp_step();
    } else {
      runtime_dispatch(g_cpu.R[15]);
    }
  }

  // Steps until the PPU has counted `frame` frames; `each_frame` runs once at every new frame.
  template <typename EachFrame>
  bool run_to_frame(uint64_t frame, EachFrame each_frame) {
    // The step limit ends the loop if the guest stops producing frames. A machine already at the
    // target takes no step and gets no callback.
    for (uint64_t n = 0; n < 200'000'000 && ppu->frame_counter < frame; ++n) {
      const uint64_t before = ppu->frame_counter;
      step();
      if (ppu->frame_counter != before) {
        // Set before the callback, so that a snapshot taken inside it carries the new frame
        // number. The callback also runs for the target frame itself.
        frame_ = ppu->frame_counter;
        each_frame();
      }
    }
    // Tests for equality, so starting beyond the target or jumping over it counts as failure, just
    // like running out of steps.
    return ppu->frame_counter == frame;
  }
  bool run_to_frame(uint64_t frame) {
    return run_to_frame(frame, [] {});
  }

  std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tessarine::write_snapshot(&bytes, request(), &error)) << error;
    return bytes;
  }

  // Every part of the machine the guest can observe, and the clock state around it.
  Dump dump() const {
    // The keys are what tests pass as skipped parts or look up by name, so renaming one means
    // changing those tests too.
    Dump d;
    append_raw(d["cpu"], g_cpu);
    // Only the entries in use are taken, four bytes each, so two stacks of different depth differ
    // in length.
    append_bytes(d["cpu"], runtime_call_stack_items(), runtime_call_stack_depth() * 4);
    append_bytes(d["ewram"], bus->ewram, sizeof bus->ewram);
    append_bytes(d["iwram"], bus->iwram, sizeof bus->iwram);
    append_bytes(d["palette"], bus->palette, sizeof bus->palette);
    append_bytes(d["vram"], bus->vram, sizeof bus->vram);
    append_bytes(d["oam"], bus->oam, sizeof bus->oam);
    // References into a map stay valid while other keys are added, so this one can be filled over
    // many lines.
    std::vector<uint8_t>& io = d["io"];
    append_bytes(io, bus->io.regs, sizeof bus->io.regs);
    append_raw(io, bus->io.halt_requested);
    append_raw(io, bus->io.timer_counter);
    append_raw(io, bus->io.timer_prescale);
    append_raw(io, bus->io.timer_reload);
    append_raw(io, bus->io.timer_control);
    append_raw(io, bus->io.dma_src);
    append_raw(io, bus->io.dma_dst);
    append_raw(io, bus->io.dma_runs);
    append_raw(io, bus->io.dma_units);
    append_raw(io, bus->io.io_unhandled);
    append_raw(io, bus->io.serial_active);
    append_raw(io, bus->io.serial_cycles_left);
    std::vector<uint8_t>& ring = d["audio ring"];
    append_bytes(ring, bus->apu.ring.data(), bus->apu.ring.size() * 2);
    append_raw(ring, bus->apu.ring_write);
    append_raw(ring, bus->apu.ring_read);
    append_raw(ring, bus->apu.total_samples);
    tessarine::apu_snapshot_write(bus->apu, d["audio state"]);
    append_raw(d["audio state"], bus->apu.sample_rate);
    std::vector<uint8_t>& save = d["save"];
    const gba::CartSave& chips = bus->save;
    append_bytes(save, chips.sram_data.data(), chips.sram_data.size());
    append_raw(save, chips.dirty);
    append_bytes(save, chips.eeprom_data, sizeof chips.eeprom_data);
    append_bytes(save, chips.eeprom_bits.data(), chips.eeprom_bits.size());
    append_raw(save, chips.eeprom_read_armed);
    append_raw(save, chips.eeprom_read_addr);
    append_raw(save, chips.eeprom_read_counter);
    append_bytes(save, chips.flash_data.data(), chips.flash_data.size());
    append_raw(save, chips.flash_state);
    append_raw(save, chips.flash_id_mode);
    append_raw(save, chips.flash_bank);
    append_bytes(d["frame"], ppu->presented_frame.data(), tessarine::kPpuFrameBytes);
    // Has to come before the copy below, which takes the buffer as this call leaves it.
    ppu->complete_render_target();
    append_bytes(d["render target"], ppu->render_target.data(), tessarine::kPpuFrameBytes);
    std::vector<uint8_t>& timing = d["ppu timing"];
    append_raw(timing, ppu->line);
    append_raw(timing, ppu->dot);
    append_raw(timing, ppu->cycle_remainder);
    append_raw(timing, ppu->frame_counter);
    append_raw(timing, ppu->frame_ready);
    append_raw(timing, ppu->line_copy);
    std::vector<uint8_t>& devices = d["devices"];
    tessarine::mapper_snapshot_write(bus->mapper, devices);
    const gba::GbaRtc& rtc = bus->rtc;
    // Fields are appended one at a time, so no padding between them can enter the comparison.
    for (const bool v : {rtc.enabled_flag, rtc.command_msb_first, rtc.started}) append_raw(devices, v);
    for (const uint8_t v :
         {rtc.prev_sck, rtc.prev_cs, rtc.output_bit, rtc.command, rtc.bit_counter, rtc.reg, rtc.control})
      append_raw(devices, v);
    append_raw(devices, rtc.phase);
    append_raw(devices, rtc.byte_index);
    append_raw(devices, rtc.length);
    append_raw(devices, rtc.data);
    // A clock that has not started adds a zero and no reading.
    append_raw(devices, rtc.started ? gba::rtc_now_seconds(rtc) : 0);
    for (const uint8_t v : {bus->gpio.data, bus->gpio.inputs, bus->gpio.direction, bus->gpio.read_enable})
      append_raw(devices, v);
    append_raw(devices, bus->unmapped_count);
    std::vector<uint8_t>& bios_reads = d["BIOS reads"];
    append_raw(bios_reads, bus->last_bios_word);
    // Lands at byte 4, after the four-byte word. A test reads the gate at that index, so the order
    // of these lines matters.
    append_raw(bios_reads, bus->bios_readable);
    append_raw(bios_reads, bus->bios_latch);
    // Kept apart from the other parts so that a comparison after a successful load can leave these
    // counters out.
    std::vector<uint8_t>& clock = d["clock"];
    append_raw(clock, g_runtime_cycles);
    append_raw(clock, g_runtime_pending_cycles);
    append_raw(clock, g_runtime_event_countdown);
    append_raw(clock, g_runtime_state_generation);
    append_raw(clock, steps_);
    append_raw(clock, halted_cycles_);
    append_raw(clock, frame_);
    return d;
  }

  // Names the first parts that differ; `skip` parts are not compared.
  static void expect_same(const Dump& a, const Dump& b, const std::vector<std::string>& skip = {}) {
    // Walks the parts of the first dump only. Both sides are expected to come from dump() and so
    // have the same keys; a missing one would throw at the lookup.
    for (const auto& [name, bytes] : a) {
      if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
      const std::vector<uint8_t>& other = b.at(name);
      if (bytes == other) continue;
      // If one part is a prefix of the other, this ends at the shorter length, which is then
      // reported as the first difference.
      size_t first = 0;
      while (first < std::min(bytes.size(), other.size()) && bytes[first] == other[first]) ++first;
      // Does not stop the test, so one call reports each part that differs.
      ADD_FAILURE() << "machine part '" << name << "' differs (first at byte " << first << " of "
                    << bytes.size() << ")";
    }
  }

  std::vector<uint8_t> rom_;
  std::string rom_sha1_;
  // step counts these two up and run_to_frame sets the frame number; loading a snapshot replaces
  // them.
  uint64_t steps_ = 0;
  uint64_t halted_cycles_ = 0;
  uint64_t frame_ = 0;
};

// Offsets inside the section payloads as written.
inline constexpr size_t kRing = 2 * size_t{gba::kApuRingSize};
// The blocks lie back to back in one payload, each starting where the one before ends, so these
// offsets follow the driver's block sizes.
inline constexpr size_t kRtcAt = tessarine::kBusCoreBytes;
inline constexpr size_t kMapperAt = kRtcAt + tessarine::kRtcBlockBytes;
// Lies behind the ring, so it moves by two bytes for each sample the ring gains.
inline constexpr size_t kAudioExtensionAt = 274 + kRing;

// The tag must exist, since the result of find is used unchecked. An offset outside the payload
// throws and fails the test.
inline void set_u8(Container& c, const char* tag, size_t offset, uint8_t v) {
  find(c, tag)->payload.at(offset) = v;
}
// Low byte first: 0x1234 is stored as 34 12.
inline void set_u16(Container& c, const char* tag, size_t offset, uint16_t v) {
  std::vector<uint8_t>& p = find(c, tag)->payload;
  p.at(offset) = static_cast<uint8_t>(v);
  p.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}
inline void set_u32(Container& c, const char* tag, size_t offset, uint32_t v) {
  std::vector<uint8_t>& p = find(c, tag)->payload;
  // put_le32 writes through a bare pointer, so the range is checked here. A failure leaves only
  // this helper, with the payload unchanged, and the test goes on.
  ASSERT_LE(offset + 4, p.size());
  put_le32(p.data() + offset, v);
}
// Has no range check of its own: the section must exist and hold four bytes from the offset on.
inline uint32_t get_u32(Container& c, const char* tag, size_t offset) {
  return le32(find(c, tag)->payload.data() + offset);
}

// The demo machine at frame 20 with its own snapshot: the valid container that cases damage.
class ContainerTest : public SnapshotMachineTest {
 protected:
  void SetUp() override {
    SnapshotMachineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run_to_frame(20));
    valid_ = snapshot();
  }

  // Refused with `message` in the error text, and nothing of the machine changed.
  void expect_refused(const std::vector<uint8_t>& bytes, const std::string& message, const std::string& name,
                      const tessarine::SnapshotRequest& r) {
    // Taken on each call, so a case is measured against the machine as the case before it left it.
    const Dump before = dump();
    std::string error;
    // The request comes from the caller, so a case can also be refused for what the request holds
    // and not for its bytes.
    EXPECT_FALSE(tessarine::read_snapshot(bytes.data(), bytes.size(), r, &error)) << name;
    EXPECT_NE(error.find(message), std::string::npos) << name << ": got \"" << error << "\"";
    // expect_same does not know which case is running; the trace adds the name to its failures.
    SCOPED_TRACE(name);
    expect_same(before, dump());
  }

  // On success the machine holds the loaded state, and whatever the test does next starts from
  // there.
  void expect_loads(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::string error;
    EXPECT_TRUE(tessarine::read_snapshot(bytes.data(), bytes.size(), request(), &error))
        << name << ": " << error;
  }

  // Stays as the undamaged original; a case changes a copy or a split container of it.
  std::vector<uint8_t> valid_;
};

}  // namespace test_support
