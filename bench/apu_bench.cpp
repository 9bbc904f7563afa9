// Cost of one second of guest sound: all four PSG channels and both direct-sound FIFOs fed at the game
// driver's rate, at the 65,536 Hz output the game selects; optionally with the driver shadow mixing.
// "share_of_real_time" is the host time one guest second takes, as a fraction of a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gba/apu.h"

namespace {

constexpr uint32_t kTimerPeriod = 1254;  // a 13,379 Hz driver
constexpr uint32_t kFrameCycles = 280896;

struct SoundMachine {
  explicit SoundMachine(bool shadow) : apu(std::make_unique<gba::GbaApu>()), image(0x10000), ewram(0x40000), iwram(0x8000) {
    apu->apu_write_reg16(0x88, 0x4200);
    apu->apu_write_reg(0x84, 0x80);
    apu->apu_write_reg16(0x80, 0xFF77);
    apu->apu_write_reg16(0x82, 0xA90E);
    // Square 1 with sweep and envelope, square 2, wave, noise.
    apu->apu_write_reg(0x60, 0x17);
    apu->apu_write_reg(0x63, 0xF7);
    apu->apu_write_reg16(0x64, 0x8000 | 1500);
    apu->apu_write_reg(0x69, 0xA2);
    apu->apu_write_reg16(0x6C, 0x8000 | 1800);
    apu->apu_write_reg(0x70, 0x40);
    for (uint32_t i = 0; i < 16; ++i) apu->apu_write_reg(0x90 + i, static_cast<uint8_t>(i * 17));
    apu->apu_write_reg(0x70, 0x80);
    apu->apu_write_reg(0x73, 0x20);
    apu->apu_write_reg16(0x74, 0x8000 | 1900);
    apu->apu_write_reg(0x79, 0xF1);
    apu->apu_write_reg16(0x7C, 0x8000 | 0x21);
    if (shadow) arm_shadow();
  }

  // Four looping notes of a driver state composed in memory.
  void arm_shadow() {
    auto put32 = [](std::vector<uint8_t>& m, size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
    const uint32_t sig[5] = {0x03007FF0, 0x68736D53, 0x03000101, 0x04000006, 0x350};
    for (int i = 0; i < 5; ++i) put32(image, 0x200 + 4 * i, sig[i]);
    image[0x1003] = 0x40;
    put32(image, 0x100C, 4096);
    for (uint32_t i = 0; i < 4096; ++i) image[0x1010 + i] = static_cast<uint8_t>(static_cast<int8_t>(100 * std::sin(i * 0.05)));
    put32(iwram, 0x7FF0, 0x03001000);
    put32(iwram, 0x1000, 0x68736D54);
    iwram[0x1006] = 4;
    iwram[0x1007] = 15;
    put32(iwram, 0x1010, 224);
    put32(iwram, 0x1014, 13379);
    for (uint32_t c = 0; c < 4; ++c) {
      const size_t rec = 0x1050 + 64 * c;
      iwram[rec] = 0x80;
      iwram[rec + 2] = iwram[rec + 3] = 100;
      iwram[rec + 4] = 255;
      iwram[rec + 5] = 250;
      iwram[rec + 6] = 200;
      put32(iwram, rec + 0x20, 13379 + 3000 * c);
      put32(iwram, rec + 0x24, 0x08001000);
    }
    apu->mp2k_shadow_arm(gba::mp2k_find_driver(image.data(), image.size()), image.data(), image.size(), ewram.data(),
                         0x40000, iwram.data(), 0x8000, true);
    // After the first capture the notes are under way.
    for (uint32_t c = 0; c < 4; ++c) iwram[0x1050 + 64 * c] = 0x02;
  }

  // One guest second, in the chunks the runtime clock would use.
  void second() {
    uint32_t left = 16777216;
    std::vector<int16_t> out(4096);
    while (left > 0) {
      const uint32_t step = std::min({left, to_overflow, to_frame, apu->apu_cycles_to_batch()});
      apu->apu_advance(step);
      left -= step;
      to_overflow -= step;
      to_frame -= step;
      if (to_overflow == 0) {
        to_overflow = kTimerPeriod;
        const bool a = apu->apu_fifo_wants_dma(0), b = apu->apu_fifo_wants_dma(1);
        apu->apu_timer_overflow(0);
        for (int w = 0; a && w < 4; ++w) apu->apu_write_reg32(0xA0, 0x10F020E0u + ++word);
        for (int w = 0; b && w < 4; ++w) apu->apu_write_reg32(0xA4, 0xE020F010u - ++word);
      }
      if (to_frame == 0) {
        to_frame = kFrameCycles;
        apu->apu_pop_samples(out.data(), out.size());
        apu->apu_write_reg16(0x6C, static_cast<uint16_t>(0x8000 | (1700 + (word & 0xFF))));  // a new note each frame
      }
    }
  }

  std::unique_ptr<gba::GbaApu> apu;
  std::vector<uint8_t> image, ewram, iwram;
  uint32_t to_overflow = kTimerPeriod;
  uint32_t to_frame = kFrameCycles;
  uint32_t word = 0;
};

void run(benchmark::State& state, bool shadow) {
  SoundMachine m(shadow);
  for (auto _ : state) m.second();
  state.counters["share_of_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ApuOneGuestSecond(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ApuOneGuestSecond)->Unit(benchmark::kMillisecond);

void BM_ApuOneGuestSecondWithShadow(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ApuOneGuestSecondWithShadow)->Unit(benchmark::kMillisecond);

}  // namespace
