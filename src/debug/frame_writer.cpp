#include "debug/frame_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/files.h"
#include "runtime/digest.h"

namespace tessarine {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
// A chunk's length field may not exceed 2^31 - 1.
constexpr uint64_t kPngChunkMax = 0x7FFFFFFF;
constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint32_t kBmpPixelsPerMetre = 2835;  // 72 dots per inch

void push_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t adler32(const std::vector<uint8_t>& bytes) {
  uint32_t a = 1, b = 0;
  for (const uint8_t byte : bytes) {
    a = (a + byte) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  return (b << 16) | a;
}

// The raw image (each row a filter byte 0 and its pixels) in a zlib stream of stored blocks; an empty
// image still gets one final, empty block.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z;
  z.reserve(raw.size() + raw.size() / kStoredBlockMax * 5 + 11);
  z.push_back(0x78);
  z.push_back(0x01);
  size_t at = 0;
  do {
    const size_t length = std::min(kStoredBlockMax, raw.size() - at);
    const bool last = at + length == raw.size();
    z.push_back(last ? 1 : 0);
    push_le(z, static_cast<uint32_t>(length), 2);
    push_le(z, static_cast<uint32_t>(~length & 0xFFFF), 2);
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  push_be32(z, adler32(raw));
  return z;
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::AtomicWriteFailure failure;
  return platform::write_file_atomically(path, bytes.data(), bytes.size(), &failure);
}

}  // namespace

void push_be32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void png_write_chunk(const char* type, const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  push_be32(out, static_cast<uint32_t>(data.size()));
  const size_t checked_from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  push_be32(out, crc32(out.data() + checked_from, out.size() - checked_from));
}

bool png_file_bytes(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  const uint64_t row_bytes = uint64_t{width} * 3;
  const uint64_t raw_bytes = (row_bytes + 1) * height;
  // The stored blocks add five bytes per 65,535, the zlib frame six.
  if (raw_bytes + raw_bytes / kStoredBlockMax * 5 + 11 > kPngChunkMax) return false;
  if (!rgb && row_bytes * height != 0) return false;

  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(raw_bytes));
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = rgb + y * row_bytes;
    raw.insert(raw.end(), row, row + row_bytes);
  }

  std::vector<uint8_t> header;
  push_be32(header, width);
  push_be32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, standard filters, no interlace

  out.assign(std::begin(kPngSignature), std::end(kPngSignature));
  png_write_chunk("IHDR", header, out);
  png_write_chunk("IDAT", zlib_stored(raw), out);
  png_write_chunk("IEND", {}, out);
  return true;
}

bool bmp_file_bytes(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  constexpr uint32_t kMaxDimension = std::numeric_limits<int32_t>::max();
  if (width > kMaxDimension || height > kMaxDimension) return false;
  const uint64_t row_bytes = (uint64_t{width} * 3 + 3) & ~uint64_t{3};
  const uint64_t image_bytes = row_bytes * height;
  if (kBmpHeaderBytes + image_bytes > std::numeric_limits<uint32_t>::max()) return false;
  if (!rgb && image_bytes != 0) return false;

  out.clear();
  out.reserve(static_cast<size_t>(kBmpHeaderBytes + image_bytes));
  out.push_back('B');
  out.push_back('M');
  push_le(out, static_cast<uint32_t>(kBmpHeaderBytes + image_bytes), 4);
  push_le(out, 0, 2);
  push_le(out, 0, 2);
  push_le(out, kBmpHeaderBytes, 4);
  push_le(out, 40, 4);  // info header size
  push_le(out, width, 4);
  push_le(out, height, 4);  // positive: rows bottom-up
  push_le(out, 1, 2);       // planes
  push_le(out, 24, 2);      // bits per pixel
  push_le(out, 0, 4);       // no compression
  push_le(out, static_cast<uint32_t>(image_bytes), 4);
  push_le(out, kBmpPixelsPerMetre, 4);
  push_le(out, kBmpPixelsPerMetre, 4);
  push_le(out, 0, 4);  // colours used
  push_le(out, 0, 4);  // important colours
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rgb + uint64_t{y} * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      out.push_back(row[3 * x + 2]);
      out.push_back(row[3 * x + 1]);
      out.push_back(row[3 * x]);
    }
    for (uint64_t pad = uint64_t{width} * 3; pad < row_bytes; ++pad) out.push_back(0);
  }
  return true;
}

bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes;
  return png_file_bytes(rgb, width, height, bytes) && write_whole_file(path, bytes);
}

bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes;
  return bmp_file_bytes(rgb, width, height, bytes) && write_whole_file(path, bytes);
}

}  // namespace tessarine
