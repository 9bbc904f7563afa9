// Writes the C text of the routines of one image: one function per routine, in translation units of bounded
// size so that no compile needs more memory than a unit's worth, and a header with every routine's prototype.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "discovery.h"
#include "guest_image.h"

namespace aot {

struct EmittedRoutine {
  Routine routine;
  std::string symbol;               // C name (symbol prefix included)
  std::string text;                 // the whole function definition
  std::vector<uint32_t> addresses;  // every instruction the routine holds, entry first
};

struct GapUse {
  std::string kind;  // the text handed to runtime_unimplemented_op
  uint32_t address = 0;
};

struct EmittedImage {
  std::vector<EmittedRoutine> routines;  // in routine order
  std::vector<std::string> skipped;      // routines not emitted: their first instruction has no translation
  std::vector<GapUse> gaps;              // instructions emitted as runtime_unimplemented_op
};

// The default routine name ("tfunc_%08X" / "afunc_%08X") or the configured one, with the symbol prefix.
std::string routine_symbol(const Routine& r, const std::string& prefix);

// Configured names must be C identifiers that cannot collide with the runtime's own names.
bool acceptable_routine_name(const std::string& name);

// Emits every routine; false with a message when two routines would get the same name, or when a routine's
// text lacks the resume case of one of its interior instructions.
bool emit_routines(const GuestImage& image, const std::vector<Routine>& routines, const std::string& prefix,
                   EmittedImage& out, std::string& error);

// The routine units: always `files` C texts, so a build can list them before the translator runs.
struct UnitLayout {
  std::vector<std::string> texts;
  size_t filled = 0;         // units that hold routines; the rest hold only a comment
  size_t needed = 0;         // units the budget asks for
  size_t largest_bytes = 0;  // routine text of the fullest unit
  bool over_budget = false;  // more units needed than files: the routines are spread over all of them
};

// Splits the routines, in order (BIOS first), into contiguous units of similar text size: as many as the
// budget (bytes of routine text per unit) asks for, and up to eight while each keeps 256 KiB, so a small
// image fills one unit and a middling one still compiles in parallel. No unit passes the budget unless one
// routine alone does. When the budget needs more than `files` units, or is 0, the routines are spread
// over all `files` units instead. Units past the last filled one hold only a comment.
UnitLayout write_routine_units(const EmittedImage& rom, const EmittedImage& bios, unsigned files,
                               size_t budget, const std::string& banner);
std::string write_routine_header(const EmittedImage& rom, const EmittedImage& bios,
                                 const std::string& banner);

}  // namespace aot
