// The container reader against damaged and foreign containers: every refusal names its cause and leaves
// the running machine exactly as it was; what the reader accepts, it restores whole.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

#include "snapshot_fixture.h"
#include "support/video_lines.h"

namespace test_support {
namespace {

using tessarine::read_snapshot;

// One raw-byte damage to a valid container and the refusal it must draw. The offsets used below
// follow the layout: magic at 0, version at 4, digest at 8 to 47, section count at 48, first
// section header at 52.
struct ByteCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* message;
  // When false, the request carries no digest. The 50-byte case uses this: it holds the full
  // digest but just two of the four count bytes.
  bool with_sha = true;
};

TEST_F(ContainerTest, DamagedContainersAreRefusedWithTheirCause) {
  const ByteCase cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "snapshot: empty/unreadable memory state"},
      {"three bytes", [](auto& b) { b.resize(3); }, "snapshot: bad magic (not a GBAS file)"},
      {"wrong magic", [](auto& b) { b[3] = 'X'; }, "snapshot: bad magic (not a GBAS file)"},
      {"version 3", [](auto& b) { put_le32(b.data() + 4, 3); },
       "snapshot: version mismatch (file v3, runtime v2)"},
      {"version all ones", [](auto& b) { put_le32(b.data() + 4, 0xFFFFFFFF); },
       "snapshot: version mismatch (file v4294967295, runtime v2)"},
      {"other cartridge", [](auto& b) { b[8] ^= 1; },
       "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
      {"cut inside the digest", [](auto& b) { b.resize(30); }, "snapshot: ROM SHA-1 mismatch"},
      {"cut inside the header", [](auto& b) { b.resize(50); }, "snapshot: truncated header", false},
      {"impossible count",
       [](auto& b) {
         // The 48 bytes left after the 52-byte header have room for six 8-byte section headers,
         // far from the 1000 claimed.
         b.resize(100);
         put_le32(b.data() + 48, 1000);
       },
       "snapshot: impossible section count"},
      {"count beyond the sections",
       [](auto& b) {
         // Seven sections are present, so the reader goes looking for an eighth and finds four
         // bytes, half of a section header.
         put_le32(b.data() + 48, 8);
         b.insert(b.end(), 4, 0);
       },
       "snapshot: truncated section header"},
      {"cut in half", [](auto& b) { b.resize(b.size() / 2); }, "snapshot: section overruns file"},
      {"one byte more", [](auto& b) { b.push_back(0); }, "snapshot: trailing container data"},
  };
  for (const ByteCase& c : cases) {
    // Each case damages its own copy, so valid_ stays intact for the next one.
    std::vector<uint8_t> bytes = valid_;
    c.damage(bytes);
    tessarine::SnapshotRequest r = request();
    if (!c.with_sha) r.rom_sha1 = nullptr;
    expect_refused(bytes, c.message, c.name, r);
  }
}

// Damage applied to the parsed sections instead of the raw bytes; join_container then builds the
// file again, so these cases get past the framing checks to those on the catalog and payloads.
struct SectionCase {
  const char* name;
  std::function<void(Container&)> damage;
  const char* message;
};

TEST_F(ContainerTest, DamagedCatalogsAndSectionsAreRefused) {
  // The returned closure copies tag and delta because it outlives this call. The sum is done in
  // signed long since most deltas are negative: -1 drops the last payload byte.
  auto resize = [](const char* tag, long delta) {
    return [=](Container& c) {
      std::vector<uint8_t>& p = find(c, tag)->payload;
      p.resize(static_cast<size_t>(static_cast<long>(p.size()) + delta));
    };
  };
  const SectionCase cases[] = {
      {"two CPU0", [](Container& c) { find(c, "META")->tag = "CPU0"; }, "snapshot: duplicate section"},
      {"no PPU0",
       [](Container& c) {
         // META goes first, then index 5, which is PPU0 in the written order. A version 2 file
         // without META is accepted, so PPU0's absence is what causes the refusal.
         c.sections.pop_back();
         c.sections.erase(c.sections.begin() + 5);
       },
       "snapshot: missing required section"},
      {"legacy with an eighth section",
       [](Container& c) {
         // The same extra section is accepted in a version 2 file; version 1 allows no additions.
         c.version = 1;
         c.sections.push_back({"XTRA", {1, 2, 3}});
       },
       "snapshot: unsupported legacy v1 section catalog"},
      {"legacy without META",
       [](Container& c) {
         // META is optional in version 2 but required in version 1.
         c.version = 1;
         c.sections.pop_back();
       },
       "snapshot: unsupported legacy v1 section catalog"},
      {"MODS with a provider nobody registered",
       [](Container& c) {
         // Two little-endian words: catalog format 1, then a provider count of 1. With a count of
         // 0 the same section loads.
         c.sections.push_back({"MODS", {1, 0, 0, 0, 1, 0, 0, 0}});
       },
       "mod state: catalog format or provider count mismatch"},
      {"CPU0 short", resize("CPU0", -1), "snapshot: CPU0 section has the wrong size"},
      {"CPU0 stack entries missing", [](Container& c) { set_u32(c, "CPU0", 180, 5); },
       "snapshot: CPU0 section has the wrong size"},
      {"BUS0 short", resize("BUS0", -1), "snapshot: BUS0 section has the wrong size"},
      {"BUS0 cut after the unmapped count",
       resize("BUS0", -static_cast<long>(tessarine::kBusSectionBytes - kRtcAt)),
       "snapshot: BUS0 section has the wrong size"},
      {"BUS0 long", resize("BUS0", 1), "snapshot: BUS0 section has the wrong size"},
      {"IO_0 short", resize("IO_0", -1), "snapshot: IO_0 section has the wrong size"},
      {"AUD0 without channels 3 and 4", resize("AUD0", -static_cast<long>(tessarine::kAudioExtensionBytes)),
       "snapshot: AUD0 section has the wrong size"},
      {"SAV0 short", resize("SAV0", -1), "snapshot: SAV0 section has the wrong size"},
      {"SAV0 long", resize("SAV0", 1), "snapshot: SAV0 section has the wrong size"},
      {"SAV0 bit buffer beyond the payload", [](Container& c) { set_u32(c, "SAV0", 18 + 8192, 0x7FFFFFFF); },
       "snapshot: SAV0 section has the wrong size"},
      {"PPU0 short", resize("PPU0", -3), "snapshot: PPU0 section has the wrong size"},
      {"META long", resize("META", 8), "snapshot: META section has the wrong size"},
  };
  for (const SectionCase& c : cases) {
    Container container = split_container(valid_);
    c.damage(container);
    expect_refused(join_container(container), c.message, c.name, request());
  }
}

// Puts another cartridge's save chip into an otherwise valid container. The SAV0 payload comes
// from the real writer, so it is well formed and is refused for the kind or size of chip it
// describes.
TEST_F(ContainerTest, ForeignSaveChipsAreRefused) {
  const std::function<void(gba::CartSave&)> chips[] = {
      [](gba::CartSave& s) { s.configure_sram(0x10000); },
      [](gba::CartSave& s) { s.flash_configure(0x10000); },
      [](gba::CartSave& s) { s.flash_configure(0x20000); },
      [](gba::CartSave& s) { s.eeprom_configure(8192); },
      [](gba::CartSave&) {},
  };
  // Numbers the failure names in table order: chip 0 is the 64 KiB SRAM and chip 4 the one left
  // unconfigured.
  int index = 0;
  for (const auto& configure : chips) {
    gba::CartSave other;
    configure(other);
    Container c = split_container(valid_);
    // Empties the payload first so that it holds nothing of the original chip's data.
    find(c, "SAV0")->payload.clear();
    tessarine::save_chips_snapshot_write(other, find(c, "SAV0")->payload);
    expect_refused(join_container(c), "snapshot: save chip mismatch", "chip " + std::to_string(index++),
                   request());
  }
}

TEST_F(ContainerTest, AcceptedVariantsOfTheCatalog) {
  // Without META the run's counters stay as they are.
  {
    Container c = split_container(valid_);
    c.sections.pop_back();
    // A marker value: if the load touched the counter, the 7 would be gone.
    steps_ = 7;
    expect_loads(join_container(c), "no META");
    EXPECT_EQ(steps_, 7u);
  }
  {
    Container c = split_container(valid_);
    // Lands between BUS0 and IO_0, so the sections after an unknown tag must still be found.
    c.sections.insert(c.sections.begin() + 2, {"XTRA", {9, 9, 9}});
    expect_loads(join_container(c), "extra section");
  }
  {
    Container c = split_container(valid_);
    // Version 1 passes with exactly the seven standard sections, META included.
    c.version = 1;
    expect_loads(join_container(c), "legacy seven sections");
  }
  {
    Container c = split_container(valid_);
    c.sections.push_back({"MODS", {1, 0, 0, 0, 0, 0, 0, 0}});
    expect_loads(join_container(c), "empty MODS");
  }
  // No digest in the request: any cartridge's snapshot is taken.
  {
    std::vector<uint8_t> bytes = valid_;
    // The same damage that the "other cartridge" case sees refused.
    bytes[8] ^= 1;
    tessarine::SnapshotRequest r = request();
    r.rom_sha1 = "";
    std::string error;
    EXPECT_TRUE(read_snapshot(bytes.data(), bytes.size(), r, &error)) << error;
  }
}

// Other tests rely on this order: pop_back() removes META and begin() + 5 is PPU0.
TEST_F(ContainerTest, WrittenCatalogIsTheSevenSectionsInOrder) {
  const Container c = split_container(valid_);
  std::vector<std::string> tags;
  for (const Section& s : c.sections) tags.push_back(s.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META"}));
  EXPECT_EQ(c.version, 2u);
  EXPECT_EQ(std::string(c.sha.begin(), c.sha.end()), rom_sha1_);
  // find() takes a non-const Container; the cast is used just to read the payload size.
  EXPECT_EQ(find(const_cast<Container&>(c), "BUS0")->payload.size(), tessarine::kBusSectionBytes);
  EXPECT_EQ(find(const_cast<Container&>(c), "AUD0")->payload.size(), tessarine::kAudioSectionBytes);
  EXPECT_EQ(find(const_cast<Container&>(c), "PPU0")->payload.size(), tessarine::kPpuSectionBytes);
}

TEST_F(ContainerTest, LoadRestoresTheMachineAndRestartsTheClock) {
  // The machine still stands at frame 20 here, the moment valid_ was taken, so this dump is what
  // the load must bring back.
  const Dump at20 = dump();
  const uint64_t generation = g_runtime_state_generation;
  ASSERT_TRUE(run_to_frame(26));
  // Pending cycles and a locked shadow of the newer timeline must not survive the load.
  g_runtime_pending_cycles = 77;
  bus->apu.shadow.locked = 1;
  std::string error;
  ASSERT_TRUE(read_snapshot(valid_.data(), valid_.size(), request(), &error)) << error;
  // The clock is left out of the comparison because a load restarts it at zero; the checks that
  // follow cover it.
  expect_same(at20, dump(), {"clock"});
  EXPECT_EQ(g_runtime_cycles, 0u);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  // The countdown must be worked out again from the loaded hardware: the nearest of the PPU,
  // timer, audio batch and serial events, but at least 1. An event due in 0 cycles therefore gives
  // a countdown of 1.
  const int64_t next_event =
      std::min<int64_t>({ppu->ppu_cycles_to_event(), bus->io.io_timer_cycles_to_event(),
                         bus->apu.apu_cycles_to_batch(), bus->io.io_serial_cycles_to_event()});
  EXPECT_EQ(g_runtime_event_countdown, std::max<int64_t>(next_event, 1));
  // Exactly one step per load, so code that compares generations can tell that the state was
  // replaced.
  EXPECT_EQ(g_runtime_state_generation, generation + 1);
  EXPECT_EQ(bus->apu.shadow.locked, 0);
  EXPECT_EQ(frame_, 20u);
}

// A load replaces palette RAM and OAM outside the bus's write slots: the next line drawn shows the loaded
// memories, not the renderer's copies of the ones before.
TEST_F(ContainerTest, TheNextLineDrawnShowsTheLoadedPaletteAndOam) {
  set_video_scene(*bus);
  const std::vector<uint8_t> scene = snapshot();
  bus->write16(kSceneBackdrop, 0x7C00);
  bus->write16(kSceneSpriteX, 100);
  ASSERT_TRUE(line_drawn_as_afresh(*ppu, *bus, 0));
  ASSERT_TRUE(line_drawn_as_afresh(*ppu, *bus, 1));
  const std::vector<uint8_t> before(drawn_line(*ppu, 1), drawn_line(*ppu, 1) + gba::kPictureRowBytes);
  std::string error;
  ASSERT_TRUE(read_snapshot(scene.data(), scene.size(), request(), &error)) << error;
  EXPECT_TRUE(line_drawn_as_afresh(*ppu, *bus, 2));
  // Guards against an empty pass: if the changed scene looked the same as the saved one, the check
  // above would prove nothing.
  EXPECT_NE(std::vector<uint8_t>(drawn_line(*ppu, 2), drawn_line(*ppu, 2) + gba::kPictureRowBytes), before);
}

TEST_F(ContainerTest, WritingRunsPendingCyclesIntoTheHardware) {
  // A scanline lasts 1232 cycles, so 40 must move the beam position without bringing it back to
  // where it was.
  g_runtime_pending_cycles = 40;
  const uint32_t dot = ppu->dot;
  const uint32_t line = ppu->line;
  snapshot();
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_TRUE(ppu->dot != dot || ppu->line != line);
}

TEST_F(ContainerTest, SoundChannelsThreeAndFourAndWaveRamSurviveALoad) {
  gba::GbaApu& apu = bus->apu;
  apu.wave.enabled = apu.wave.dac_enable = apu.wave.two_banks = apu.wave.bank_select = 1;
  apu.wave.length = 77;
  apu.wave.volume_code = 2;
  apu.wave.frequency = 0x6AB;
  apu.wave.phase = 12345;
  apu.wave.position = 41;
  apu.wave.length_counter = 99;
  // The values wrap at 256 but are all different, since 37 is odd; entry 31 is 1152 mod 256 = 128.
  // A shifted or swapped byte would show.
  for (uint8_t i = 0; i < 32; ++i) apu.wave.wave_ram[i] = static_cast<uint8_t>(i * 37 + 5);
  apu.noise.enabled = 1;
  apu.noise.length = 12;
  apu.noise.volume = 9;
  apu.noise.divide_ratio = 5;
  apu.noise.width7 = 1;
  apu.noise.shift = 11;
  apu.noise.lfsr = 0x1234;
  apu.noise.phase = 777;
  // Channel 3 goes left only and channel 4 right only, so swapped sides or channels would be
  // noticed.
  apu.route_left[2] = apu.route_right[3] = 1;
  apu.route_left[3] = apu.route_right[2] = 0;
  apu.batch_psg[3] = -4242;
  apu.batch_master[3] = 1;
  apu.batch_channels[3][2] = 15;
  const std::vector<uint8_t> bytes = snapshot();
  std::vector<uint8_t> expected;
  // Taken after snapshot(), which runs pending cycles into the hardware and may move the APU; both
  // images then describe the same state.
  tessarine::apu_snapshot_write(apu, expected);

  apu.apu_reset();
  std::string error;
  ASSERT_TRUE(read_snapshot(bytes.data(), bytes.size(), request(), &error)) << error;
  std::vector<uint8_t> loaded;
  tessarine::apu_snapshot_write(apu, loaded);
  EXPECT_EQ(loaded, expected);
  // Checked directly as well, because comparing two written images cannot reveal a field that the
  // writer leaves out.
  EXPECT_EQ(apu.wave.wave_ram[31], static_cast<uint8_t>(31 * 37 + 5));
  EXPECT_EQ(apu.noise.lfsr, 0x1234);
}

TEST_F(ContainerTest, CallReturnStackOfFullDepthIsRestored) {
  std::vector<uint32_t> entries(1024);
  for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = 0x08000000 + 4 * i;
  runtime_call_stack_restore(entries.data(), 1024);
  const std::vector<uint8_t> bytes = snapshot();
  // Emptied so that the 1024 entries can come from nowhere but the load.
  runtime_call_stack_restore(nullptr, 0);
  std::string error;
  ASSERT_TRUE(read_snapshot(bytes.data(), bytes.size(), request(), &error)) << error;
  ASSERT_EQ(runtime_call_stack_depth(), 1024u);
  EXPECT_EQ(runtime_call_stack_items()[1023], 0x08000000u + 4 * 1023);
}

// Mutated copies of a snapshot of another moment, loaded over the running machine: whatever the reader
// refuses leaves the machine untouched, and nothing it reads may overrun, divide by zero or allocate
// from a damaged length (the sanitizer build watches the rest).
TEST_F(ContainerTest, SeededFuzzOfMutatedStates) {
  // Moves the machine past the frame of valid_, so a refused load that had already copied
  // something would show up in the dump.
  ASSERT_TRUE(run_to_frame(24));
  const std::vector<uint8_t> running = snapshot();
  const Container parts = split_container(valid_);
  // Where the small fields are: the header, every section header, and the non-memory parts.
  std::vector<std::pair<size_t, size_t>> ranges = {{0, 60}};
  // The first section header follows 4 bytes of magic, 4 of version, 40 of digest and 4 of count.
  size_t at = 52;
  for (const Section& s : parts.sections) {
    const size_t payload = at + 8;
    ranges.push_back({at, 8});
    // Large memories are skipped here and below: any byte is valid in them, so changes there would
    // seldom reach a check.
    if (s.tag == "BUS0")
      ranges.push_back({payload + 395264, s.payload.size() - 395264});
    else if (s.tag == "AUD0") {
      ranges.push_back({payload, 214});
      ranges.push_back({payload + 214 + kRing, s.payload.size() - 214 - kRing});
    } else if (s.tag == "SAV0") {
      // The 18 bytes before the chip's 8192-byte memory and the 64 after it, where the bit
      // buffer's length lies.
      ranges.push_back({payload, 18});
      ranges.push_back({payload + 18 + 8192, 64});
    } else if (s.tag == "PPU0") {
      ranges.push_back({payload, 23});
    } else {
      ranges.push_back({payload, s.payload.size()});
    }
    at = payload + s.payload.size();
  }

  // The fixed seed repeats the same mutations on each run; the deadline can end a slow build's run
  // before 600 iterations.
  std::mt19937 rng(20240607);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int refused = 0;
  for (int iteration = 0; iteration < 600 && std::chrono::steady_clock::now() < deadline; ++iteration) {
    std::vector<uint8_t> bytes = valid_;
    switch (rng() % 4) {
      case 0:
        // The remainder is below the current size, so the copy is always shorter and may be empty.
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        bytes.resize(rng() % 4096);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        // About half of the noise gets a valid magic and version to pass the first checks; noise
        // of 4 to 7 bytes takes as much of the prefix as fits.
        if (bytes.size() >= 4 && rng() % 2)
          std::memcpy(bytes.data(), "GBAS\2\0\0\0", std::min<size_t>(8, bytes.size()));
        break;
      default:
        for (int flips = 1 + static_cast<int>(rng() % 6); flips > 0; --flips) {
          const auto& [first, length] = ranges[rng() % ranges.size()];
          const size_t offset = first + rng() % length;
          // The skipped change still counts, so an iteration may alter fewer bytes than drawn, or
          // none at all.
          if (offset < 48 && offset >= 8) continue;  // keep the digest, so the sections are reached
          bytes[offset] = rng() % 3 == 0 ? static_cast<uint8_t>(rng())
                                         : static_cast<uint8_t>(bytes[offset] ^ (1u << (rng() % 8)));
        }
        break;
    }
    const Dump before = dump();
    std::string error;
    if (read_snapshot(bytes.data(), bytes.size(), request(), &error)) {
      // An accepted mutation has replaced the machine's state. Loading the good snapshot returns
      // to a known one, and shows that the reader still works after odd but accepted values.
      ASSERT_TRUE(read_snapshot(running.data(), running.size(), request(), &error)) << error;
      continue;
    }
    ++refused;
    ASSERT_FALSE(error.empty());
    SCOPED_TRACE("iteration " + std::to_string(iteration) + ": " + error);
    // Nothing is exempt here, unlike after a successful load: a refusal must leave even the clock
    // alone.
    expect_same(before, dump());
    // After a mismatch the machine is no longer in the expected state, so further iterations would
    // only blur the first report.
    if (HasFailure()) break;
  }
  // Without at least one refusal, the untouched-machine check would not have run.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace test_support
