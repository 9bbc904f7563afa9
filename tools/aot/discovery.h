// Finds the routines of one image: runs the function finder from the seeds, then shapes its result into
// routines that the tables can hold (cartridge routines never overlap; BIOS routines may).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/function_finder.h"
#include "guest_image.h"
#include "seeds.h"

namespace aot {

struct Routine {
  uint32_t entry = 0;
  uint32_t end = 0;  // exclusive
  uint8_t thumb = 0;
  std::string name;  // configured name, empty for the default
  uint32_t size() const { return end - entry; }
  uint32_t unit() const { return thumb ? 2u : 4u; }
};

struct Discovery {
  std::vector<Routine> routines;        // sorted by entry, ARM before Thumb at one address
  std::vector<std::string> conflicts;   // ARM/Thumb overlaps and how evidence resolved them
};

// False with a message when discovery did not converge (the finder's brake): incomplete tables would
// silently send covered code to the miss path. Every run of the finder takes `options`.
bool discover_routines(const GuestImage& image, const SeedSet& seeds, const armv4t::FinderOptions& options,
                       Discovery& out, std::string& error);

}  // namespace aot
