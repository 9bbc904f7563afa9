// Where savestate slots and the suspend snapshot live: beside the cartridge image, named after it.
#pragma once

#include <cstdint>
#include <string>

namespace tessarine {

// The image path with its extension replaced: ".state<slot>", ".suspend.state", ".suspend.pending".
std::string savestate_path(const std::string& rom_path, int slot);
std::string suspend_state_path(const std::string& rom_path);
std::string suspend_marker_path(const std::string& rom_path);

// The marker tells the next start to resume: the frame count in decimal and "\n". Written through a
// temporary file like the snapshot beside it; false when it could not be written.
bool write_suspend_marker(const std::string& rom_path, uint64_t frame);
// Removes the marker, ignoring every error.
void clear_suspend_marker(const std::string& rom_path);
// Both the marker and the suspend snapshot exist.
bool suspend_resume_pending(const std::string& rom_path);

}  // namespace tessarine
