// Building launcher models and image files for the launcher's tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "vui/vui.h"
#include "vui/vui_internal.h"

namespace test_support {

// A descriptor as the game's host fills it: "gba" applied, nothing remembered unless a test says so.
inline vui_host_desc gba_desc() {
  vui_host_desc desc = {};
  vui_host_desc_apply_system("gba", &desc);
  desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  return desc;
}

inline std::unique_ptr<vui_model> make_model(const vui_host_desc* desc,
                                             const vui_settings* settings = nullptr, const char* image = "") {
  auto model = std::make_unique<vui_model>();
  vui_model_init(model.get(), settings, desc, image);
  return model;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Bytes that differ from one position to the next, so that any cut or shift changes every digest.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

inline std::string sha1_text(const std::vector<uint8_t>& bytes, size_t skip = 0) {
  uint8_t digest[20];
  vui_sha1(bytes.data() + skip, bytes.size() - skip, digest);
  char text[41];
  vui_hex40(digest, text);
  return text;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string text = test_support::read_text(path);
  return {text.begin(), text.end()};
}

// Runs a test in another working folder and returns to the old one.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

inline bool make_fifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace test_support
