// The inline forms that overlay_runtime_arm.h gives overlays, built by each backend's compiler exactly as an
// overlay is built, against the runtime's own functions: the flag updates, condition test and multiply
// cycles bit for bit, and the yield test, tick and idle test from the same state, also across calls into
// the runtime and across entries, where the overlay's verdicts must be looked at again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "heal/heal.h"
#include "heal/overlay_cache.h"
#include "heal/overlay_callbacks.h"
#include "platform/cache_dir.h"
#include "platform/dynlib.h"
#include "runtime/cpu_state.h"
#include "runtime/cycle_tables.h"
#include "runtime/flag_ops.h"
#include "support/runtime_fixture.h"
#include "support/temp_folder.h"

namespace {

using namespace tessarine;
using namespace test_support;

// Each export runs one of the header's names once.
constexpr const char* kProbeSource = R"PROBE(#include "overlay_runtime_arm.h"
#ifdef __cplusplus
#define PROBE extern "C" __attribute__((visibility("default")))
#else
#define PROBE __attribute__((visibility("default")))
#endif
PROBE void probe_bind(const GbaOverlayCallbacks* cb) { overlay_bind(cb); }
PROBE void probe_enter(void) { overlay_enter(); }
PROBE uint32_t probe_cond_passes(uint32_t cond) { return arm_cond_passes(cond); }
PROBE uint32_t probe_cpsr_c(void) { return cpsr_c(); }
PROBE void probe_set_nz(uint32_t r) { arm_set_nz(r); }
PROBE uint32_t probe_set_nzc_logic(uint32_t r, uint32_t c) { return arm_set_nzc_logic(r, c); }
PROBE void probe_set_nzcv_add(uint32_t a, uint32_t b, uint32_t r) { arm_set_nzcv_add(a, b, r); }
PROBE void probe_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) { arm_set_nzcv_sub(a, b, r); }
PROBE void probe_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) { arm_set_nzcv_adc(a, b, c, r); }
PROBE void probe_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) { arm_set_nzcv_sbc(a, b, c, r); }
PROBE uint32_t probe_mul_cycles(uint32_t o, uint32_t s, uint32_t e) { return runtime_mul_cycles(o, s, e); }
PROBE uint32_t probe_wait(uint32_t row, uint32_t region) { return TR_WAIT(row, region); }
PROBE uint32_t probe_refill(uint32_t target, uint32_t thumb) { return branch_refill_cycles(target, thumb); }
PROBE uint32_t probe_fetch_wait(uint32_t address) { return fetch_wait_cycles(address); }
PROBE uint32_t probe_should_yield(void) { return runtime_should_yield() ? 1u : 0u; }
PROBE void probe_tick(uint32_t cycles) { runtime_tick(cycles); }
PROBE void probe_idle_backedge(uint32_t loop_head) { runtime_idle_backedge(loop_head); }
PROBE void probe_bus_write_u8(uint32_t a, uint32_t v) { bus_write_u8(a, v); }
PROBE void probe_bus_write_u16(uint32_t a, uint32_t v) { bus_write_u16(a, v); }
)PROBE";

struct Probe {
  void (*bind)(const GbaOverlayCallbacks*);
  void (*enter)();
  uint32_t (*cond_passes)(uint32_t);
  uint32_t (*cpsr_c)();
  void (*set_nz)(uint32_t);
  uint32_t (*set_nzc_logic)(uint32_t, uint32_t);
  void (*set_nzcv_add)(uint32_t, uint32_t, uint32_t);
  void (*set_nzcv_sub)(uint32_t, uint32_t, uint32_t);
  void (*set_nzcv_adc)(uint32_t, uint32_t, uint32_t, uint32_t);
  void (*set_nzcv_sbc)(uint32_t, uint32_t, uint32_t, uint32_t);
  uint32_t (*mul_cycles)(uint32_t, uint32_t, uint32_t);
  uint32_t (*wait)(uint32_t, uint32_t);
  uint32_t (*refill)(uint32_t, uint32_t);
  uint32_t (*fetch_wait)(uint32_t);
  uint32_t (*should_yield)();
  void (*tick)(uint32_t);
  void (*idle_backedge)(uint32_t);
  void (*bus_write_u8)(uint32_t, uint32_t);
  void (*bus_write_u16)(uint32_t, uint32_t);
};

template <typename F>
bool find(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(tessarine::platform::library_symbol(library, name));
  return out != nullptr;
}

// The probe library of a backend, built once per process; false with the reason when it cannot be.
bool build_probe(int32_t backend, Probe& probe, std::string& why) {
  const std::string compiler = heal_compiler_path(backend);
  if (compiler.empty()) {
    why = std::string("no ") + heal_backend_name(backend) + " compiler";
    return false;
  }
  const test_support::TempFolder temp("tessarine-probe");
  const std::string folder = temp.path().string();
  const std::string header = folder + "/overlay_runtime_arm.h", source = folder + "/probe.c";
  const std::string library = folder + "/probe.so", log = folder + "/probe.log";
  const std::string header_text = kOverlayRuntimeHeaderText, source_text = kProbeSource;
  bool ok =
      tessarine::platform::write_new_private_file(header, header_text.data(), header_text.size(), &why) &&
      tessarine::platform::write_new_private_file(source, source_text.data(), source_text.size(), &why);
  if (ok &&
      run_compiler(overlay_compile_command(backend, compiler, folder, library, source), log, &why) != 0) {
    why = "the probe did not compile: " + why;
    ok = false;
  }
  void* handle = ok ? tessarine::platform::open_library(library, &why) : nullptr;
  if (!handle) return false;
  ok = find(handle, "probe_bind", probe.bind) && find(handle, "probe_enter", probe.enter) &&
       find(handle, "probe_cond_passes", probe.cond_passes) && find(handle, "probe_cpsr_c", probe.cpsr_c) &&
       find(handle, "probe_set_nz", probe.set_nz) &&
       find(handle, "probe_set_nzc_logic", probe.set_nzc_logic) &&
       find(handle, "probe_set_nzcv_add", probe.set_nzcv_add) &&
       find(handle, "probe_set_nzcv_sub", probe.set_nzcv_sub) &&
       find(handle, "probe_set_nzcv_adc", probe.set_nzcv_adc) &&
       find(handle, "probe_set_nzcv_sbc", probe.set_nzcv_sbc) &&
       find(handle, "probe_mul_cycles", probe.mul_cycles) && find(handle, "probe_wait", probe.wait) &&
       find(handle, "probe_refill", probe.refill) && find(handle, "probe_fetch_wait", probe.fetch_wait) &&
       find(handle, "probe_should_yield", probe.should_yield) && find(handle, "probe_tick", probe.tick) &&
       find(handle, "probe_idle_backedge", probe.idle_backedge) &&
       find(handle, "probe_bus_write_u8", probe.bus_write_u8) &&
       find(handle, "probe_bus_write_u16", probe.bus_write_u16);
  if (!ok) {
    why = "an export of the probe is missing";
    return false;
  }
  probe.bind(overlay_callbacks());
  return true;
}

// One side of a comparison: the runtime's full entry points, or the probe's inline forms.
struct Form {
  std::function<void()> enter;
  std::function<uint32_t()> should_yield;
  std::function<void(uint32_t)> tick;
  std::function<void(uint32_t)> idle_backedge;
  std::function<void(uint32_t, uint32_t)> write8;
  std::function<void(uint32_t, uint32_t)> write16;
};

Form runtime_form() {
  return {[] {},        [] { return uint32_t{runtime_should_yield()}; },
          runtime_tick, runtime_idle_backedge,
          bus_write_u8, bus_write_u16};
}

Form probe_form(const Probe& p) {
  return {p.enter, p.should_yield, p.tick, p.idle_backedge, p.bus_write_u8, p.bus_write_u16};
}

constexpr uint32_t kValues[] = {0u,          1u,          2u,          0x7FFFFFFFu, 0x80000000u,
                                0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u, 0xDEADBEEFu};
constexpr uint32_t kPsrs[] = {0x0000001Fu, 0xF000001Fu, 0x6000003Fu, 0x90000010u, 0x30000013u};
constexpr uint32_t kHaltcnt = 0x04000301, kIe = 0x200, kIf = 0x202, kIme = 0x208;

class OverlayRuntimeTest : public RuntimeFixture, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    static std::map<int32_t, std::pair<bool, std::string>> built;
    static std::map<int32_t, Probe> probes;
    auto it = built.find(GetParam());
    if (it == built.end()) {
      std::string why;
      const bool ok = build_probe(GetParam(), probes[GetParam()], why);
      it = built.emplace(GetParam(), std::make_pair(ok, why)).first;
    }
    if (!it->second.first) GTEST_SKIP() << it->second.second;
    probe = &probes[GetParam()];
  }

  // Runs `op` on the PSR and returns the CPSR it leaves.
  template <typename Op>
  static uint32_t cpsr_after(uint32_t psr, Op op) {
    g_cpu.cpsr = psr;
    op();
    return g_cpu.cpsr;
  }

  // A fresh machine for each side of a comparison.
  void restart() {
    TearDown();
    RuntimeFixture::SetUp();
  }

  const Probe* probe = nullptr;
};

TEST_P(OverlayRuntimeTest, FlagUpdatesMatchTheRuntime) {
  const Probe& p = *probe;
  for (const uint32_t psr : kPsrs) {
    for (const uint32_t a : kValues) {
      for (const uint32_t b : kValues) {
        SCOPED_TRACE(testing::Message() << std::hex << "psr " << psr << " a " << a << " b " << b);
        for (const uint32_t carry : {0u, 1u, 2u}) {
          EXPECT_EQ(cpsr_after(psr, [&] { p.set_nzcv_adc(a, b, carry & 1u, a + b + (carry & 1u)); }),
                    cpsr_after(psr, [&] { arm_set_nzcv_adc(a, b, carry & 1u, a + b + (carry & 1u)); }));
          EXPECT_EQ(
              cpsr_after(psr, [&] { p.set_nzcv_sbc(a, b, carry & 1u, a - b - ((carry & 1u) ^ 1u)); }),
              cpsr_after(psr, [&] { arm_set_nzcv_sbc(a, b, carry & 1u, a - b - ((carry & 1u) ^ 1u)); }));
          // Any nonzero carry counts.
          EXPECT_EQ(cpsr_after(psr, [&] { EXPECT_EQ(p.set_nzc_logic(a & b, carry), a & b); }),
                    cpsr_after(psr, [&] { arm_set_nzc_logic(a & b, carry); }));
        }
        EXPECT_EQ(cpsr_after(psr, [&] { p.set_nzcv_add(a, b, a + b); }),
                  cpsr_after(psr, [&] { arm_set_nzcv_add(a, b, a + b); }));
        EXPECT_EQ(cpsr_after(psr, [&] { p.set_nzcv_sub(a, b, a - b); }),
                  cpsr_after(psr, [&] { arm_set_nzcv_sub(a, b, a - b); }));
        EXPECT_EQ(cpsr_after(psr, [&] { p.set_nz(a ^ b); }), cpsr_after(psr, [&] { arm_set_nz(a ^ b); }));
      }
    }
    g_cpu.cpsr = psr;
    EXPECT_EQ(p.cpsr_c(), cpsr_c());
  }
}

TEST_P(OverlayRuntimeTest, ConditionTestsMatchTheRuntime) {
  for (uint32_t flags = 0; flags < 16; ++flags) {
    g_cpu.cpsr = (flags << 28) | 0x1Fu;
    for (uint32_t cond = 0; cond < 32; ++cond) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " cond " << cond);
      EXPECT_EQ(probe->cond_passes(cond), arm_cond_passes(cond));
    }
  }
}

TEST_P(OverlayRuntimeTest, MultiplyCyclesMatchTheRuntime) {
  const uint32_t operands[] = {0u,          0xFFu,       0x100u,      0xFFFFu,     0x10000u,    0xFFFFFFu,
                               0x1000000u,  0x7FFFFFFFu, 0x80000000u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u,
                               0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFEFFFFu, 0x00800000u, 0x12345678u};
  for (const uint32_t operand : operands) {
    for (const uint32_t signed_rule : {0u, 1u, 4u}) {
      for (const uint32_t extra : {0u, 1u, 3u}) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << operand << " signed " << signed_rule << " extra " << extra);
        EXPECT_EQ(probe->mul_cycles(operand, signed_rule, extra),
                  runtime_mul_cycles(operand, signed_rule, extra));
      }
    }
  }
}

// The own fetch and refill waits that overlays charge are the runtime's, which translated routines and the
// interpreter charge: every region, both states, and the state an exception return restores in each mode.
TEST_P(OverlayRuntimeTest, RegionWaitsMatchTheRuntime) {
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t region = 0; region < 16; ++region) {
      EXPECT_EQ(probe->wait(row, region), kRegionCycleTables[row][region]) << row << " " << region;
    }
  }
  const uint32_t targets[] = {0x00000100u, 0x02000000u, 0x03000010u, 0x04000000u, 0x08000002u,
                              0x0A000000u, 0x0C000000u, 0x0E000000u, 0x0FFFFFFEu, 0x10000000u};
  const uint32_t modes[] = {0x10u, 0x11u, 0x12u, 0x13u, 0x17u, 0x1Bu, 0x1Fu, 0x00u};
  for (const uint32_t target : targets) {
    for (const uint32_t thumb : {0u, 1u}) {
      EXPECT_EQ(probe->refill(target, thumb), branch_refill_cycles(target, thumb)) << std::hex << target;
    }
    for (const uint32_t mode : modes) {
      for (const uint32_t t_bits : {0u, 1u, 2u, 3u}) {
        // T in CPSR and in the mode's SPSR, the other SPSRs the opposite: which one counts depends on the mode.
        g_cpu.cpsr = mode | ((t_bits & 1u) ? CPSR_T : 0u);
        for (uint32_t& spsr : g_cpu.spsr) spsr = (t_bits & 2u) ? 0u : CPSR_T;
        g_cpu.spsr[bank_index(mode)] = (t_bits & 2u) ? CPSR_T : 0u;
        EXPECT_EQ(probe->fetch_wait(target), fetch_wait_cycles(target))
            << std::hex << target << " mode " << mode << " t " << t_bits;
      }
    }
  }
}

uint32_t interpret_all(uint32_t, uint32_t) {
  return 1;
}

// Two yield tests in one entry, with `between` in the middle: the first looks at the state afresh, the second
// may go by what the first found unless a call into the runtime came between.
TEST_P(OverlayRuntimeTest, YieldTestMatchesTheFullTestInEveryCase) {
  struct Outcome {
    uint32_t first, second;
    uint32_t bios_latch;
    uint64_t last_yield_vblank;
    int hook_calls;
    bool operator==(const Outcome&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void()> set_up;
    std::function<void(const Form&)> between;
  };
  const auto nothing = [](const Form&) {};
  const Case cases[] = {
      {"nothing", [] {}, nothing},
      {"BIOS code",
       [this] {
         load_bios_words(0x100, {0x11111111, 0x22222222, 0x33333333});
         g_cpu.R[15] = 0x100;
       },
       nothing},
      {"break address", [] { g_runtime_break_pc = 0x08000100; }, nothing},
      {"other break address", [] { g_runtime_break_pc = 0x08000104; }, nothing},
      // The debugger sets it from its own thread, without a call into the runtime.
      {"break address set meanwhile", [] {}, [](const Form&) { g_runtime_break_pc = 0x08000100; }},
      {"halted", [this] { bus->io.halt_requested = true; }, nothing},
      {"halted by a write meanwhile", [] {}, [](const Form& f) { f.write8(kHaltcnt, 0); }},
      {"work RAM written meanwhile", [] {}, [](const Form& f) { f.write8(0x02000000, 5); }},
      {"present stop", [] { g_present_stop = true; }, nothing},
      {"interpret predicate", [] { g_runtime_interpret_pred = interpret_all; }, nothing},
      {"suppressed predicate",
       [] {
         g_runtime_interpret_pred = interpret_all;
         g_runtime_interp_stepping = 1;
       },
       nothing},
      {"lockstep", [] { g_runtime_lockstep = true; }, nothing},
      {"new VBlank in System mode", [] { ++vblank_starts; }, nothing},
      {"new VBlank in User mode",
       [] {
         g_cpu.cpsr = kModeUser;
         ++vblank_starts;
       },
       nothing},
      {"new VBlank in IRQ mode",
       [] {
         g_cpu.cpsr = kModeIrq;
         ++vblank_starts;
       },
       nothing},
      {"new VBlank inside a handler",
       [] {
         g_runtime_irq_depth = 1;
         ++vblank_starts;
       },
       nothing},
  };
  const Form forms[] = {runtime_form(), probe_form(*probe)};
  for (const Case& c : cases) {
    for (const bool with_hook : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (with_hook ? " with present hook" : ""));
      Outcome outcome[2];
      for (int side = 0; side < 2; ++side) {
        restart();
        g_cpu.R[15] = 0x08000100;
        int hook_calls = 0;
        if (with_hook) {
          set_yield_hook([&hook_calls] {
            ++hook_calls;
            return false;
          });
        }
        runtime_should_yield();  // the switches are known from here on, as in any run
        c.set_up();
        const Form& form = forms[side];
        form.enter();
        const uint32_t first = form.should_yield();
        c.between(form);
        const uint32_t second = form.should_yield();
        outcome[side] = {first, second, bus->bios_latch, g_last_yield_vblank, hook_calls};
        g_runtime_lockstep = false;
        g_present_stop = false;
      }
      EXPECT_TRUE(outcome[0] == outcome[1]) << "results " << outcome[0].first << "," << outcome[0].second
                                            << " vs " << outcome[1].first << "," << outcome[1].second;
    }
  }
}

// Two ticks in one entry with `between` in the middle, as for the yield test.
TEST_P(OverlayRuntimeTest, TickMatchesTheFullTickInEveryCase) {
  struct Outcome {
    uint64_t cycles, pending, events, detached_cycles, ppu_cycles;
    int64_t countdown;
    bool halted;
    uint16_t if_bits;
    uint32_t dma_owed;
    bool operator==(const Outcome&) const = default;
  };
  struct Case {
    const char* name;
    uint32_t cycles;
    std::function<void()> set_up;
    std::function<void(const Form&)> between;
  };
  const auto nothing = [](const Form&) {};
  const Case cases[] = {
      {"plain", 3, [] {}, nothing},
      {"zero cycles", 0, [] {}, nothing},
      {"countdown reaches exactly 0", 3, [] { g_runtime_event_countdown = 3; }, nothing},
      {"countdown stays at 1", 3, [] { g_runtime_event_countdown = 7; }, nothing},
      {"countdown reached by the second tick", 3, [] { g_runtime_event_countdown = 6; }, nothing},
      {"DMA cycles owed", 3, [this] { bus->io.dma_cycles_owed = 40; }, nothing},
      {"request without IME", 3,
       [this] {
         set_io16(kIe, 1);
         bus->io.io_raise_irq(1);
       },
       nothing},
      {"request masked by CPSR I", 3,
       [this] {
         set_io16(kIe, 1);
         set_io16(kIme, 1);
         g_cpu.cpsr = kModeSystem | kCpsrI;
         bus->io.io_raise_irq(1);
       },
       nothing},
      {"halted, request wakes", 3,
       [this] {
         set_io16(kIe, 1);
         g_cpu.cpsr = kModeSystem | kCpsrI;
         bus->io.halt_requested = true;
         bus->io.io_raise_irq(1);
       },
       nothing},
      {"halted, request enabled meanwhile", 3,
       [this] {
         g_cpu.cpsr = kModeSystem | kCpsrI;
         bus->io.halt_requested = true;
         bus->io.io_raise_irq(1);
       },
       [](const Form& f) { f.write16(0x04000000 + kIe, 1); }},
      {"halted, request not enabled", 3,
       [this] {
         set_io16(kIe, 2);
         bus->io.halt_requested = true;
         bus->io.io_raise_irq(1);
       },
       nothing},
      {"periodic hook", 3, [] { set_periodic_hook([] {}); }, nothing},
      {"detached", 3, [] { g_runtime_detached = 1; }, nothing},
      // The runtime switches between two entries; the second entry must look again.
      {"attached again at the next entry", 3, [] { g_runtime_detached = 1; },
       [](const Form& f) {
         g_runtime_detached = 0;
         f.enter();
       }},
      {"detached at the next entry", 3, [] {},
       [](const Form& f) {
         g_runtime_detached = 1;
         f.enter();
       }},
      {"lockstep", 3, [] { g_runtime_lockstep = true; }, nothing},
      {"detached in lockstep", 3,
       [] {
         g_runtime_detached = 1;
         g_runtime_lockstep = true;
       },
       nothing},
      {"no PPU", 3, [] { attach_ppu(nullptr); }, nothing},
  };
  const Form forms[] = {runtime_form(), probe_form(*probe)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome[2];
    for (int side = 0; side < 2; ++side) {
      restart();
      runtime_tick(1);
      runtime_flush_pending(bus.get(), ppu.get());
      reschedule_events(bus.get(), ppu.get());
      c.set_up();
      const Form& form = forms[side];
      form.enter();
      form.tick(c.cycles);
      c.between(form);
      form.tick(c.cycles);
      outcome[side] = {g_runtime_cycles,       g_runtime_pending_cycles,
                       g_runtime_event_count,  g_runtime_detached_cycles,
                       ppu_cycles(),           g_runtime_event_countdown,
                       bus->io.halt_requested, io16(kIf),
                       bus->io.dma_cycles_owed};
      g_runtime_lockstep = false;
      g_runtime_detached = 0;
    }
    EXPECT_TRUE(outcome[0] == outcome[1])
        << "cycles " << outcome[0].cycles << " vs " << outcome[1].cycles << ", detached "
        << outcome[0].detached_cycles << " vs " << outcome[1].detached_cycles << ", countdown "
        << outcome[0].countdown << " vs " << outcome[1].countdown;
  }
}

TEST_P(OverlayRuntimeTest, IdleTestMatchesTheRuntime) {
  struct Case {
    const char* name;
    std::function<void()> set_up;
  };
  const Case cases[] = {
      {"attached", [] {}},
      {"detached", [] { g_runtime_detached = 1; }},
      {"lockstep", [] { g_runtime_lockstep = true; }},
  };
  const Form forms[] = {runtime_form(), probe_form(*probe)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t sites[2] = {};
    uint64_t cycles[2] = {};
    for (int side = 0; side < 2; ++side) {
      restart();
      c.set_up();
      const Form& form = forms[side];
      form.enter();
      g_cpu.R[15] = 0x08000200;
      // The same state at the loop head each time, with the loop's cycles in between.
      for (int pass = 0; pass < 4; ++pass) {
        form.tick(5);
        form.idle_backedge(0x08000200);
      }
      sites[side] = idle_site_count();
      cycles[side] = g_runtime_cycles + g_runtime_detached_cycles;
      g_runtime_lockstep = false;
      g_runtime_detached = 0;
    }
    EXPECT_EQ(sites[0], sites[1]);
    EXPECT_EQ(cycles[0], cycles[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, OverlayRuntimeTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::string(heal_backend_name(info.param));
                         });

}  // namespace

namespace {

// The text the overlays compile against ends by naming the code generator, and it holds the transfer bodies
// itself: an overlay is compiled alone, and a library from another generator lies in another cache folder.
TEST(OverlayHeaderText, NamesTheGeneratorAndNeedsNoOtherHeader) {
  const std::string text = kOverlayRuntimeHeaderText;
  const std::string mark = "/* code generator ";
  const size_t at = text.rfind(mark);
  ASSERT_NE(at, std::string::npos);
  const std::string digest = text.substr(at + mark.size(), 64);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  EXPECT_EQ(text.substr(at + mark.size() + 64), " */\n");
  EXPECT_EQ(text.find("#include \"runtime/"), std::string::npos);
  EXPECT_NE(text.find("TR_LOAD_S16"), std::string::npos);
}

}  // namespace
