/*
 * Derives each snapshot file name from the cartridge path by swapping its extension, and counts a
 * suspend as resumable only while marker and state both exist as regular files.
 */
#include "driver/snapshot/slots.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace tessarine {

namespace {

// Only the last extension goes: "roms/game.v2.gba" with ".state3" becomes "roms/game.v2.state3".
std::string with_extension(const std::string& rom_path, const std::string& extension) {
  std::filesystem::path path(rom_path);
  path.replace_extension(extension);
  return path.string();
}

bool is_file(const std::string& path) {
  // The error_code overload does not throw, so a path that cannot be examined counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string savestate_path(const std::string& rom_path, int slot) {
  return with_extension(rom_path, ".state" + std::to_string(slot));
}

std::string suspend_state_path(const std::string& rom_path) {
  return with_extension(rom_path, ".suspend.state");
}

std::string suspend_marker_path(const std::string& rom_path) {
  return with_extension(rom_path, ".suspend.pending");
}

bool write_suspend_marker(const std::string& rom_path, uint64_t frame) {
  const std::string text = std::to_string(frame) + "\n";
  // The null last argument drops the failure details; the caller learns only success or failure.
  return platform::write_file_atomically(suspend_marker_path(rom_path),
                                         reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr);
}

void clear_suspend_marker(const std::string& rom_path) {
  std::error_code ec;
  std::filesystem::remove(suspend_marker_path(rom_path), ec);
}

bool suspend_resume_pending(const std::string& rom_path) {
  return is_file(suspend_marker_path(rom_path)) && is_file(suspend_state_path(rom_path));
}

}  // namespace tessarine
