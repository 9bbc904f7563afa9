// The heal pipeline on the heal_ram guest program: bridged first, then healed into overlays that run
// natively with the same results, cached across processes, and falling back to the bridge when a
// compiler or a cached library fails.
#include "heal/heal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "heal/coverage_report.h"
#include "heal/miss_log.h"
#include "heal/overlay_cache.h"
#include "heal/overlay_callbacks.h"
#include "heal/overlay_source.h"
#include "platform/dynlib.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"
#include "selfcheck.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"
#include "support/temp_folder.h"

extern "C" {
extern const DispatchEntry healram_kRomDispatchTable[];
extern const uint32_t healram_kRomDispatchTableCount;
}

namespace {

namespace fs = std::filesystem;
using namespace tessarine;

constexpr uint32_t kEwramSlot = 0x02000100;
constexpr uint32_t kIwramSlot = 0x03000400;
constexpr uint32_t kResults = 0x02000040;
constexpr uint32_t kSelfCheck = 0x03007E00;

struct CartState {
  bool passed = false;
  uint32_t result = ~0u;
  uint32_t results[5] = {};
  uint32_t regs[15] = {};
  uint32_t flags = 0;
};

// The heal_ram cartridge on the runtime, from its entry in Supervisor mode, until its self-check block
// is written.
class HealCart {
 public:
  HealCart() {
    test_support::reset_runtime_globals();
    reset_miss_log();
    std::string error;
    EXPECT_TRUE(test_support::load_guest_image("heal_ram", rom_, error)) << error;
    bus_ = std::make_unique<gba::GbaBus>();
    ppu_ = std::make_unique<gba::GbaPpu>();
    bus_->io.ppu = ppu_.get();
    bus_->io.dma_bus = bus_.get();
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    attach_runtime(bus_.get());
    attach_ppu(ppu_.get());
    runtime_call_stack_init(nullptr);
    g_last_yield_vblank = vblank_starts;
    g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
    g_cpu.R[15] = 0x08000000;
  }
  ~HealCart() {
    runtime_call_stack_reset();
    attach_runtime(nullptr);
    attach_ppu(nullptr);
    runtime_use_linked_dispatch_tables();
  }

  CartState run(const DispatchEntry* table = healram_kRomDispatchTable,
                uint32_t count = healram_kRomDispatchTableCount) {
    runtime_set_dispatch_tables(table, count, nullptr, 0);
    for (int step = 0; step < 100000 && word(kSelfCheck) != SELFCHECK_MARKER; ++step) {
      drain_completed_heals();
      runtime_dispatch(g_cpu.R[15]);
    }
    CartState s;
    s.passed = word(kSelfCheck) == SELFCHECK_MARKER && word(kSelfCheck + 4) == 0;
    s.result = word(kSelfCheck + 4);
    for (int i = 0; i < 5; ++i) s.results[i] = word(kResults + 4 * i);
    std::memcpy(s.regs, g_cpu.R, sizeof s.regs);
    s.flags = g_cpu.cpsr;
    return s;
  }

  uint32_t word(uint32_t address) const {
    const uint8_t* p =
        address >= 0x03000000 ? bus_->iwram + (address - 0x03000000) : bus_->ewram + (address - 0x02000000);
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  gba::GbaBus& bus() { return *bus_; }
  const std::vector<uint8_t>& rom() const { return rom_; }

 private:
  std::vector<uint8_t> rom_;
  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::GbaPpu> ppu_;
};

void expect_same_state(const CartState& a, const CartState& b) {
  EXPECT_EQ(a.passed, b.passed);
  EXPECT_EQ(a.result, b.result);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.results[i], b.results[i]) << "result " << i;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a.regs[i], b.regs[i]) << "R" << i;
  EXPECT_EQ(a.flags, b.flags);
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Heal settings of one test, each in a fresh cache root; restored afterwards.
class HealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp_.path();
    fs::permissions(root, fs::perms::owner_all);
    set("TESSARINE_HEAL_CACHE", root.string());
    set("TESSARINE_HEAL_BACKEND", "tcc");
    set("TESSARINE_RAM_OVERLAY_HEAL", "1");
    set("TESSARINE_SYNC_OVERLAY_HEAL", "1");
    unset("TESSARINE_SELFHEAL_RECOMPILE");
    unset("TESSARINE_HEAL_TCC");
    unset("TESSARINE_HEAL_CXX");
    unset("TESSARINE_STRICT_STATIC");
    clear_healed_functions();
  }
  void TearDown() override {
    self_heal_shutdown();
    clear_healed_functions();
    for (const auto& [name, value] : saved_) {
      if (value.second)
        setenv(name.c_str(), value.first.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
  }
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = {v ? v : "", v != nullptr};
  }

  // One run of the cartridge with healing as the environment says.
  CartState run_cart(std::string* out = nullptr, std::string* err = nullptr) {
    HealCart cart;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    self_heal_init("", std::string(40, 'a'), nullptr);
    const CartState state = cart.run();
    self_heal_shutdown();
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (out) *out = o;
    if (err) *err = e;
    return state;
  }

  CartState bridge_reference() {
    set("TESSARINE_SELFHEAL_RECOMPILE", "0");
    const CartState state = run_cart();
    unset("TESSARINE_SELFHEAL_RECOMPILE");
    clear_healed_functions();
    return state;
  }

  fs::path cache_folder(int backend) const {
    return fs::path(overlay_cache_dir(root.string() + "/" + std::string(40, 'a'), backend));
  }

  std::vector<fs::path> libraries(int backend) const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache_folder(backend), ec)) {
      if (e.path().extension() == ".so") found.push_back(e.path());
    }
    return found;
  }

  test_support::TempFolder temp_{"heal-test"};
  fs::path root;

 private:
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

TEST_F(HealTest, BridgeRunRecordsEveryMissOfTheProgram) {
  const CartState bridged = bridge_reference();
  ASSERT_TRUE(bridged.passed) << "check " << bridged.result;
  MissRecord record;
  EXPECT_TRUE(find_miss_record(kEwramSlot, false, &record));
  EXPECT_GE(record.bridged, 60u);
  EXPECT_TRUE(find_miss_record(kIwramSlot, true, &record));
  bool rom_miss = false;
  for (const MissEntry& m : miss_list()) rom_miss |= m.pc >= 0x08000000;
  EXPECT_TRUE(rom_miss) << write_coverage_json();
}

TEST_F(HealTest, HealedOverlaysRunNativelyWithTheInterpretersResults) {
  const CartState bridged = bridge_reference();
  set("TESSARINE_SELFHEAL_VERBOSE", "1");
  std::string out, err;
  const CartState healed = run_cart(&out, &err);
  unset("TESSARINE_SELFHEAL_VERBOSE");
  expect_same_state(bridged, healed);
  EXPECT_NE(out.find("self_heal_recompile=ENABLED backend=tcc"), std::string::npos) << out;
  EXPECT_NE(err.find("self_heal: HEALED RAM 0x02000100 (arm) -> native via tcc"), std::string::npos) << err;
  EXPECT_NE(err.find("self_heal: HEALED RAM 0x03000400 (thumb) -> native via tcc"), std::string::npos) << err;
  // The other code later copied to the same address was noticed and healed again under its own name.
  EXPECT_NE(err.find("self_heal: code at 0x02000100 (arm) changed since it was healed"), std::string::npos)
      << err;
  uint64_t calls = 0;
  ASSERT_TRUE(healed_native_calls(kEwramSlot, 0, &calls));
  EXPECT_EQ(calls, 20u);  // the replacement's calls; the first code's entry was dropped
  ASSERT_TRUE(healed_native_calls(kIwramSlot, 1, &calls));
  EXPECT_EQ(calls, 40u);  // the heal built at the first miss ran that call too
  size_t ewram_libraries = 0;
  for (const fs::path& p : libraries(1)) ewram_libraries += p.filename().string().rfind("02000100_", 0) == 0;
  EXPECT_EQ(ewram_libraries, 2u);
  const std::string json = write_coverage_json();
  EXPECT_NE(json.find("\"enabled\":true"), std::string::npos);
  EXPECT_NE(json.find("{\"pc\":\"0x03000400\",\"mode\":\"thumb\",\"bridged\":1,\"healed\":true"),
            std::string::npos)
      << json;
}

TEST_F(HealTest, SecondProcessLoadsTheCachedOverlaysWithoutCompiling) {
  const CartState bridged = bridge_reference();
  ASSERT_TRUE(run_cart().passed);
  const std::vector<fs::path> built = libraries(1);
  ASSERT_FALSE(built.empty());
  std::vector<fs::file_time_type> times;
  for (const fs::path& p : built) times.push_back(fs::last_write_time(p));

  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A compiler that cannot exist: everything must come from the cache.
    setenv("TESSARINE_HEAL_TCC", "/nonexistent/tcc", 1);
    clear_healed_functions();
    const CartState again = run_cart();
    uint64_t calls = 0;
    const bool native = healed_native_calls(kIwramSlot, 1, &calls) && calls == 40;
    const bool same = std::memcmp(again.results, bridged.results, sizeof again.results) == 0;
    std::_Exit(again.passed && native && same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(libraries(1).size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(fs::last_write_time(built[i]), times[i]);
}

// A cached library that is spoilt is reported, removed and compiled afresh, or, without a compiler, the run
// stays on the bridge with the same results. A library cut short whose manifest line was written for the cut
// bytes has segments reaching past the end of the file, which the loader would touch and die of: it is
// refused before loading.
TEST_F(HealTest, SpoiltCachedOverlayIsRemovedAndCompiledAfreshOrBridged) {
  struct Case {
    const char* name;
    void (*spoil)(const std::vector<fs::path>& libraries, const fs::path& folder);
    const char* message;
  };
  const Case cases[] = {
      {"overwritten bytes",
       [](const std::vector<fs::path>& libraries, const fs::path& folder) {
         for (const fs::path& p : libraries) {
           std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
           f.seekp(64);
           f.write("garbage!", 8);
         }
       },
       "does not match the manifest of this program's compiles - removed"},
      {"cut short with a matching manifest",
       [](const std::vector<fs::path>& libraries, const fs::path& folder) {
         std::string manifest;
         for (const fs::path& p : libraries) {
           // A new file in its place: this process still runs the library it loaded from the old one.
           const std::string bytes = read_text(p).substr(0, fs::file_size(p) / 2);
           fs::path cut = p;
           cut += ".cut";
           std::ofstream(cut, std::ios::binary) << bytes;
           fs::rename(cut, p);
           manifest += tessarine::sha256_hex(tessarine::sha256(bytes.data(), bytes.size())) + "  " +
                       p.filename().string() + "\n";
         }
         std::ofstream(folder / kOverlayManifestName, std::ios::trunc) << manifest;
       },
       "is not a whole shared object of this machine"},
  };
  const CartState bridged = bridge_reference();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run_cart().passed);
    c.spoil(libraries(1), cache_folder(1));
    set("TESSARINE_HEAL_TCC", "/nonexistent/tcc");
    clear_healed_functions();
    std::string err;
    const CartState on_bridge = run_cart(nullptr, &err);
    expect_same_state(bridged, on_bridge);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("self_heal: sync compile FAILED for 0x03000400 (thumb): no tcc compiler found"),
              std::string::npos)
        << err;
    EXPECT_FALSE(healed_native_calls(kIwramSlot, 1, nullptr));
    for (const fs::path& p : libraries(1)) EXPECT_NE(p.filename().string().rfind("03000400_", 0), 0u) << p;

    // With the compiler back, the next run compiles afresh and runs natively.
    unset("TESSARINE_HEAL_TCC");
    ASSERT_TRUE(run_cart().passed);
    c.spoil(libraries(1), cache_folder(1));
    clear_healed_functions();
    const CartState rebuilt = run_cart(nullptr, &err);
    expect_same_state(bridged, rebuilt);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(healed_native_calls(kIwramSlot, 1, nullptr)) << err;
  }
}

TEST_F(HealTest, LibraryPlantedWithoutAManifestEntryIsNeverLoaded) {
  ASSERT_TRUE(run_cart().passed);
  fs::remove(cache_folder(1) / kOverlayManifestName);
  set("TESSARINE_HEAL_TCC", "/nonexistent/tcc");
  clear_healed_functions();
  std::string err;
  EXPECT_TRUE(run_cart(nullptr, &err).passed);
  EXPECT_FALSE(healed_native_calls(kIwramSlot, 1, nullptr));
  EXPECT_NE(err.find("removed"), std::string::npos);
}

TEST_F(HealTest, MissingCompilerIsReportedAndTheRunStaysOnTheBridge) {
  const CartState bridged = bridge_reference();
  set("TESSARINE_HEAL_TCC", "/nonexistent/tcc");
  std::string err;
  const CartState state = run_cart(nullptr, &err);
  expect_same_state(bridged, state);
  EXPECT_NE(err.find("self_heal: sync compile FAILED for 0x02000100 (arm): no tcc compiler found"),
            std::string::npos)
      << err;
  uint64_t healed = 1, failed = 0;
  heal_counters(&healed, nullptr, nullptr, &failed);
  EXPECT_EQ(healed, 0u);
  EXPECT_EQ(failed, 3u);  // both RAM functions and the hidden cartridge function, each failed once
}

TEST_F(HealTest, UnsafeCacheFolderIsSkippedWithOneLine) {
  ASSERT_TRUE(run_cart().passed);
  fs::permissions(cache_folder(1), fs::perms::group_write, fs::perm_options::add);
  clear_healed_functions();
  set("TESSARINE_HEAL_TCC", "/nonexistent/tcc");
  unset("TESSARINE_RAM_OVERLAY_HEAL");
  std::string out, err;
  HealCart cart;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  self_heal_init("", std::string(40, 'a'), nullptr);
  out = testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("warm_loaded=0"), std::string::npos) << out;
  size_t lines = 0;
  for (size_t at = err.find("self_heal: "); at != std::string::npos; at = err.find("self_heal: ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("writable by group or others"), std::string::npos) << err;
}

TEST_F(HealTest, CartridgeOverlaysAreWarmLoadedAtStart) {
  ASSERT_TRUE(run_cart().passed);
  uint32_t hidden = 0;
  for (const MissEntry& m : miss_list()) {
    if (m.pc >= 0x08000000) hidden = m.pc;
  }
  ASSERT_NE(hidden, 0u);
  clear_healed_functions();
  HealCart cart;
  testing::internal::CaptureStdout();
  self_heal_init("", std::string(40, 'a'), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("warm_loaded=1"), std::string::npos) << out;  // the RAM overlays never are
  EXPECT_TRUE(healed_native_calls(hidden, 0, nullptr));
}

TEST_F(HealTest, GccBackendBuildsTheSameOverlays) {
  if (path_cxx_compiler().empty()) GTEST_SKIP() << "no g++, c++ or clang++ on PATH";
  const CartState bridged = bridge_reference();
  set("TESSARINE_HEAL_BACKEND", "gcc");
  std::string out;
  const CartState healed = run_cart(&out);
  EXPECT_NE(out.find("backend=gcc"), std::string::npos);
  expect_same_state(bridged, healed);
  EXPECT_TRUE(healed_native_calls(kIwramSlot, 1, nullptr));
  EXPECT_FALSE(libraries(0).empty());
}

TEST_F(HealTest, SwitchesThatTurnHealingOff) {
  struct Case {
    const char* value;
    bool off;
  };
  const Case cases[] = {{"0", true},    {"false", true}, {"off", true},
                        {"OFF", false}, {" 0", false},   {"00", false}};
  for (const Case& c : cases) {
    set("TESSARINE_SELFHEAL_RECOMPILE", c.value);
    HealCart cart;
    testing::internal::CaptureStdout();
    self_heal_init("", std::string(40, 'a'), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    self_heal_shutdown();
    EXPECT_EQ(out.find("self_heal_recompile=DISABLED (TESSARINE_SELFHEAL_RECOMPILE=0 - pure Stage-1") == 0,
              c.off)
        << c.value << ": " << out;
    if (c.off) {
      EXPECT_EQ(request_heal(kEwramSlot, 0), 0u);
      EXPECT_EQ(call_healed_native(kEwramSlot, 0), 0u);
    }
    clear_healed_functions();
  }
  EXPECT_STREQ(heal_backend_name(0), "gcc");
  EXPECT_STREQ(heal_backend_name(1), "tcc");
  EXPECT_STREQ(heal_backend_name(7), "gcc");
}

int g_overlay_runs = 0;
void counting_overlay() {
  ++g_overlay_runs;
}

// A function healed from work RAM runs only while the bytes it was built from are still there: a change
// inside [pc, end) drops it (the next miss builds the new code afresh), a change beside it does not. Code
// in the cartridge is never checked.
TEST(HealRegistry, RamFunctionIsDroppedWhenItsLiveBytesChange) {
  struct Case {
    const char* name;
    uint32_t pc;
    uint32_t size;
    int32_t changed;  // offset from pc of the byte changed after the heal, or no change
    bool runs;
  };
  constexpr int32_t kNoChange = INT32_MIN;
  const Case cases[] = {
      {"EWRAM unchanged", 0x02000100, 16, kNoChange, true},
      {"EWRAM first byte", 0x02000100, 16, 0, false},
      {"EWRAM last byte", 0x02000100, 16, 15, false},
      {"EWRAM byte after the end", 0x02000100, 16, 16, true},
      {"EWRAM byte before the entry", 0x02000100, 16, -1, true},
      {"IWRAM unchanged", 0x03000400, 8, kNoChange, true},
      {"IWRAM inside", 0x03000400, 8, 4, false},
      {"beyond the end of IWRAM", 0x03007FF0, 0x20, kNoChange, false},
      {"cartridge", 0x08000200, 16, 0, true},
  };
  std::vector<uint8_t> rom(0x400, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::reset_runtime_globals();
    clear_healed_functions();
    auto bus = std::make_unique<gba::GbaBus>();
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    attach_runtime(bus.get());
    auto byte_at = [&](uint32_t address) -> uint8_t& {
      if (address >= 0x08000000) return rom[address - 0x08000000];
      if (address >= 0x03000000) return bus->iwram[(address - 0x03000000) & (gba::kIwramSize - 1)];
      return bus->ewram[address - 0x02000000];
    };
    for (uint32_t i = 0; i < c.size && c.pc + i < 0x03008000; ++i)
      byte_at(c.pc + i) = static_cast<uint8_t>(0x40 + i);
    register_healed_function(c.pc, false, counting_overlay);  // switches calls of healed functions on
    HealResult result;
    result.pc = c.pc;
    result.end = c.pc + c.size;
    result.crc = c.pc + c.size <= 0x03008000 ? tessarine::crc32(&byte_at(c.pc), c.size) : 0;
    result.function = counting_overlay;
    install_healed_function(heal_key(c.pc, false), result);
    if (c.changed != kNoChange) byte_at(c.pc + c.changed) ^= 0xFF;

    g_overlay_runs = 0;
    EXPECT_EQ(call_healed_native(c.pc, 0), c.runs ? 1u : 0u);
    EXPECT_EQ(g_overlay_runs, c.runs ? 1 : 0);
    EXPECT_EQ(healed_native_calls(c.pc, 0, nullptr), c.runs) << "a dropped function leaves the registry";
    EXPECT_EQ(call_healed_native(c.pc, 0), c.runs ? 1u : 0u) << "and stays dropped";
    attach_runtime(nullptr);
  }
  clear_healed_functions();
}

TEST(OverlaySource, ExportsAndModeDifferPerInstructionSet) {
  const uint8_t code[] = {0x00, 0x00, 0xA0, 0xE3, 0x1E, 0xFF, 0x2F, 0xE1};  // mov r0,#0; bx lr
  uint32_t end = 0;
  const std::string arm = emit_overlay_source(0x03000000, 0, code, sizeof code, 0x03000000, &end);
  ASSERT_FALSE(arm.empty());
  EXPECT_EQ(end, 0x03000008u);
  EXPECT_EQ(arm.rfind("// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n"
                      "// function 0x03000000 mode=arm end=0x03000008\n"
                      "#include \"overlay_runtime_arm.h\"\n\n",
                      0),
            0u);
  EXPECT_NE(arm.find("OVL_EXPORT uint32_t overlay_abi(void) { return 6u; }\n"), std::string::npos);
  EXPECT_NE(arm.find("OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { overlay_bind(cb); }\n\n"),
            std::string::npos);
  EXPECT_NE(
      arm.find("OVL_EXPORT void func_03000000(void) {\n  overlay_enter();\n  uint32_t _c;\n  if (gba_mod_function_entry("
               "0x3000000u, 0u, &g_cpu)) return;\n"),
      std::string::npos)
      << arm;
  const std::string thumb = emit_overlay_source(0x03000000, 1, code, sizeof code, 0x03000000, &end);
  EXPECT_NE(thumb.find("mode=thumb"), std::string::npos);
  EXPECT_NE(arm, thumb);
  EXPECT_EQ(emit_overlay_source(0x03000004, 0, code, 0, 0x03000000, nullptr), "");
}

TEST(OverlayInterface, CallbacksRecordKeepsItsSlotOrder) {
  EXPECT_TRUE(overlay_layout_ok());
  EXPECT_EQ(sizeof(GbaOverlayCallbacks), 8u + 64u * sizeof(void*));
  const GbaOverlayCallbacks* cb = overlay_callbacks();
  EXPECT_EQ(cb->abi_version, 6u);
  const void* const* slots = reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(cb) + 8);
  EXPECT_EQ(slots[0], static_cast<const void*>(&g_cpu));
  EXPECT_EQ(slots[21], reinterpret_cast<const void*>(&runtime_dispatch));
  EXPECT_EQ(slots[27], reinterpret_cast<const void*>(&overlay_should_yield));
  EXPECT_EQ(slots[45], reinterpret_cast<const void*>(&run_native_hooks));
  EXPECT_EQ(slots[46], static_cast<const void*>(&g_runtime_trace_switch));
  EXPECT_EQ(slots[47], static_cast<const void*>(&g_runtime_yield_gate));
  EXPECT_EQ(slots[51], static_cast<const void*>(&g_runtime_halt_flag));
  EXPECT_EQ(slots[62], static_cast<const void*>(&g_runtime_irq_regs));
  EXPECT_EQ(slots[63], reinterpret_cast<const void*>(&runtime_tick_settle_attended));
}

// The miss proposal of a run, fed to the translator, covers that miss in the next run.
TEST_F(HealTest, ProposalFedToTheTranslatorRemovesTheMiss) {
  const CartState bridged = bridge_reference();
  ASSERT_TRUE(bridged.passed);
  std::vector<uint32_t> rom_misses;
  for (const MissEntry& m : miss_list()) {
    if (m.pc >= 0x08000000) rom_misses.push_back(m.pc);
  }
  ASSERT_FALSE(rom_misses.empty());
  const fs::path proposal = root / "misses.toml.frag";
  testing::internal::CaptureStdout();
  write_miss_proposal(proposal.c_str());
  testing::internal::GetCapturedStdout();

  const fs::path out = root / "aot";
  const std::string image = test_support::guest_image_path("heal_ram");
  const std::string elf = image.substr(0, image.size() - 4) + ".elf";
  std::string command = std::string(TESSARINE_AOT_EXE) + " --rom '" + image + "' --rom-elf '" + elf +
                        "' --rom-config '" + proposal.string() + "' --units 1 --prefix healram2_ --out '" +
                        out.string() + "' > '" + (root / "aot.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(root / "aot.log");
  const fs::path library = root / "healram2.so";
  command = "cc -shared -fPIC -O1 -fwrapv -fno-strict-aliasing -I'" + std::string(TESSARINE_SOURCE_DIR) +
            "/src' -o '" + library.string() + "' '" + (out / "dispatch_tables.c").string() + "' '" +
            (out / "ram_code.c").string() + "' '" + (out / "routines_00.c").string() + "' >> '" +
            (root / "aot.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(root / "aot.log");
  std::string error;
  void* handle = tessarine::platform::open_library(library.string(), &error);
  ASSERT_NE(handle, nullptr) << error;
  auto* table = static_cast<const DispatchEntry*>(
      tessarine::platform::library_symbol(handle, "healram2_kRomDispatchTable"));
  auto* count = static_cast<const uint32_t*>(
      tessarine::platform::library_symbol(handle, "healram2_kRomDispatchTableCount"));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(count, nullptr);

  set("TESSARINE_SELFHEAL_RECOMPILE", "0");
  CartState again;
  {
    HealCart cart;
    testing::internal::CaptureStdout();
    self_heal_init("", std::string(40, 'a'), nullptr);
    testing::internal::GetCapturedStdout();
    again = cart.run(table, *count);
  }
  expect_same_state(bridged, again);
  const std::string json = write_coverage_json();
  for (uint32_t pc : rom_misses) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", pc);
    EXPECT_EQ(json.find(text), std::string::npos) << json;
  }
  EXPECT_NE(json.find("0x02000100"), std::string::npos);  // RAM code stays a miss: the translator refuses it
}

}  // namespace
