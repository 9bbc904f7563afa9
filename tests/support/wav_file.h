// Writes mono 16-bit PCM as a WAV file, so a failed sound test leaves something a person can listen to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

inline void put_le(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

// Returns the path written (in the test's temporary folder), or an empty string when it could not be.
inline std::string write_wav(const std::string& name, const std::vector<int16_t>& samples, uint32_t rate) {
  std::string file = name;
  for (char& ch : file)
    if (ch == '/' || ch == '\\') ch = '_';
  const std::string path = ::testing::TempDir() + file + ".wav";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::fputs("RIFF", f);
  put_le(f, 36 + data_bytes, 4);
  std::fputs("WAVEfmt ", f);
  put_le(f, 16, 4);
  put_le(f, 1, 2);  // PCM
  put_le(f, 1, 2);  // mono
  put_le(f, rate, 4);
  put_le(f, rate * 2, 4);
  put_le(f, 2, 2);
  put_le(f, 16, 2);
  std::fputs("data", f);
  put_le(f, data_bytes, 4);
  for (int16_t s : samples) put_le(f, static_cast<uint16_t>(s), 2);
  std::fclose(f);
  return path;
}

// At the end of a test body: when it failed, save the output and name the file in one more failure.
inline void save_output_on_failure(const std::string& name, const std::vector<int16_t>& samples, uint32_t rate) {
  if (!::testing::Test::HasFailure()) return;
  const std::string path = write_wav(name, samples, rate);
  ADD_FAILURE() << "the test's sound output (" << rate << " Hz mono) is in " << (path.empty() ? "<not written>" : path);
}

}  // namespace test_support
