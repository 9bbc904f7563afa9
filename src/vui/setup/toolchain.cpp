// The build tools' release pin: where the pinned archive lies and the SHA-256 check before anything runs it.
#include <cstring>
#include <vector>

#include "runtime/digest.h"
#include "vui/setup/setup.h"

namespace vui = tessarine::vui;

namespace {

// Toolchain archives are far larger than game images.
constexpr uint64_t kMaxArchiveBytes = uint64_t{2} << 30;

// A null pointer and an empty string both count as not set.
bool text_set(const char* text) {
  return text && *text;
}

}  // namespace

// The null checks come before the strchr calls, which need real strings. Version and archive each
// become one path segment of the download address, so a slash in either refuses the pin.
bool vui_toolchain_pin_set(const vui_toolchain_pin& pin) {
  static const uint8_t kZero[32] = {};
  return vui_toolchain_repository_set(pin) && text_set(pin.version) && text_set(pin.archive) &&
         std::memcmp(pin.sha256, kZero, sizeof kZero) != 0 && !std::strchr(pin.version, '/') &&
         !std::strchr(pin.archive, '/');
}

bool vui_toolchain_repository_set(const vui_toolchain_pin& pin) {
  if (!pin.repository || std::strncmp(pin.repository, "https://", 8) != 0 || !pin.repository[8]) return false;
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
  // refused as control characters.
  for (const char* c = pin.repository; *c; ++c)
    if (static_cast<unsigned char>(*c) <= ' ' || *c == 0x7f) return false;
  return true;
}

std::string vui_toolchain_release_page(const vui_toolchain_pin& pin) {
  // The archive name and digest are not needed here, so a pin that vui_toolchain_pin_set refuses
  // can still have a release page.
  if (!vui_toolchain_repository_set(pin) || !text_set(pin.version)) return std::string();
  return std::string(pin.repository) + "/releases/tag/" + pin.version;
}

std::string vui_toolchain_archive_url(const vui_toolchain_pin& pin) {
  if (!vui_toolchain_pin_set(pin)) return std::string();
  return std::string(pin.repository) + "/releases/download/" + pin.version + "/" + pin.archive;
}

bool vui_toolchain_archive_check(const char* path, const vui_toolchain_pin& pin, std::string* error) {
  auto refuse = [error](const char* text) {
    if (error) *error = text;
    return false;
  };
  // The pin is checked first because the steps below rely on its digest and version.
  if (!vui_toolchain_pin_set(pin)) return refuse("No pinned toolchain release in this build.");
  if (!path || !*path) return refuse("Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  std::vector<uint8_t> bytes;
  // The whole archive is held in memory for hashing, so the size limit also bounds the allocation.
  if (!vui::read_regular_file(path, kMaxArchiveBytes, &bytes)) return refuse("Could not read the toolchain archive.");
  const tessarine::Sha256Digest digest = tessarine::sha256(bytes.data(), bytes.size());
  if (std::memcmp(digest.data(), pin.sha256, sizeof pin.sha256) != 0) {
    if (error) {
      *error = std::string("The toolchain archive is not the pinned release ") + pin.version +
               " (SHA-256 differs); nothing was installed.";
    }
    return false;
  }
  return true;
}
