// The launcher's digests, thin wrappers of the runtime's, and its whole-file read.
#include <cstdlib>
#include <cstring>

#include "runtime/digest.h"
#include "vui/vui_internal.h"

extern "C" {

// Gives plain C callers the runtime's digests and whole-file read, copying each result out of C++
// arrays and vectors into memory the caller holds.
void vui_sha1(const void* data, size_t length, uint8_t digest[20]) {
  const tessarine::Sha1Digest d = tessarine::sha1(data, length);
  std::memcpy(digest, d.data(), d.size());
}

void vui_hex40(const uint8_t digest[20], char text[41]) {
  tessarine::Sha1Digest d;
  std::memcpy(d.data(), digest, d.size());
  const std::string hex = tessarine::sha1_hex(d);
  std::memcpy(text, hex.data(), 40);
  text[40] = '\0';
}

uint32_t vui_crc32(const void* data, size_t length) {
  return tessarine::crc32(data, length);
}

void vui_sha256(const void* data, size_t length, uint8_t digest[32]) {
  const tessarine::Sha256Digest d = tessarine::sha256(data, length);
  std::memcpy(digest, d.data(), d.size());
}

int vui_read_file(const char* path, uint8_t** data, size_t* size) {
  // A null argument returns before the outputs are touched; any later failure leaves them null and
  // 0.
  if (!path || !data || !size) return 0;
  *data = nullptr;
  *size = 0;
  std::vector<uint8_t> bytes;
  if (!tessarine::vui::read_regular_file(path, VUI_MAX_FILE_BYTES, &bytes)) return 0;
  // An empty file still gets a one-byte block, so success gives a non-null pointer with size 0.
  // The caller owns the block and releases it with free, as OwnedBytes does.
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!buffer) return 0;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  *data = buffer;
  *size = bytes.size();
  return 1;
}

}  // extern "C"
