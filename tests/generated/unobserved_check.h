// Unobserved runs of a translated program against the interpreter, with frame yields.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/lockstep.h"

namespace unobserved_check {

struct YieldPlacement {
  const char* name;
  uint32_t numerator, denominator;
};

inline bool in_work_ram(uint32_t pc) { return pc >= 0x02000000u && pc < 0x04000000u; }

// Without the observer the translated routines take their fast paths. Both backends run `program` to the
// park a first interpreted pass finds, with the frame yield at each placement along it; the ends and every
// frame yield must agree, but those in work RAM: code there runs on the miss path, which leaves only at a
// halt or a break address.
template <size_t N>
void check_unobserved(const test_support::LockstepProgram& program, const YieldPlacement (&placements)[N],
                      std::string (*describe)(const test_support::LockstepPass&)) {
  using test_support::LockstepBackend;
  using test_support::LockstepOptions;
  using test_support::LockstepPass;
  using test_support::LockstepStop;
  LockstepOptions find;
  find.backend = LockstepBackend::kInterpreter;
  find.record = false;
  const LockstepPass parked = test_support::run_lockstep_pass(program, find);
  ASSERT_EQ(parked.stop, LockstepStop::kParked) << describe(parked);

  uint64_t compared = 0;
  for (const YieldPlacement& placement : placements) {
    SCOPED_TRACE(placement.name);
    LockstepOptions options;
    options.stop_at = parked.end.cpu.R[15];
    options.vblank_after =
        static_cast<uint32_t>(parked.end.cycles * placement.numerator / placement.denominator);
    options.keep_yields = true;
    options.backend = LockstepBackend::kInterpreter;
    const LockstepPass interpreted = test_support::run_lockstep_pass(program, options);
    options.backend = LockstepBackend::kTranslated;
    const LockstepPass translated = test_support::run_lockstep_pass(program, options);
    ASSERT_EQ(interpreted.stop, LockstepStop::kParked) << describe(interpreted);
    ASSERT_EQ(translated.stop, LockstepStop::kParked) << describe(translated);
    EXPECT_EQ(test_support::compare_lockstep_states(interpreted.end, translated.end), "") << "at the end";
    ASSERT_EQ(translated.yields.size(), interpreted.yields.size());
    for (size_t i = 0; i < interpreted.yields.size(); ++i) {
      if (in_work_ram(interpreted.yields[i].cpu.R[15])) continue;
      ++compared;
      EXPECT_EQ(test_support::compare_lockstep_states(interpreted.yields[i], translated.yields[i]), "")
          << "at frame yield " << i << ", before 0x" << std::hex << interpreted.yields[i].cpu.R[15];
    }
  }
  EXPECT_GE(compared, 2u) << "frame yields compared";
}

}  // namespace unobserved_check
