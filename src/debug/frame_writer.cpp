#include "debug/frame_writer.h"

#include <stb_image_write.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
  if (!rgb || width == 0 || height == 0) return false;
  return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb,
                        static_cast<int>(width * 3)) != 0;
}

bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
  if (!rgb || width == 0 || height == 0) return false;
  const uint32_t row_bytes = (width * 3 + 3) & ~3u;  // rows are padded to four bytes
  const uint32_t pixel_bytes = row_bytes * height;
  std::vector<uint8_t> file;
  file.reserve(54 + pixel_bytes);
  file.push_back('B');
  file.push_back('M');
  put_le(file, 54 + pixel_bytes, 4);
  put_le(file, 0, 4);
  put_le(file, 54, 4);  // pixel data offset
  put_le(file, 40, 4);  // BITMAPINFOHEADER
  put_le(file, width, 4);
  put_le(file, height, 4);  // positive: rows stored bottom-up
  put_le(file, 1, 2);
  put_le(file, 24, 2);
  put_le(file, 0, 4);  // no compression
  put_le(file, pixel_bytes, 4);
  put_le(file, 2835, 4);  // 72 dpi
  put_le(file, 2835, 4);
  put_le(file, 0, 4);
  put_le(file, 0, 4);
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rgb + static_cast<size_t>(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      file.push_back(row[x * 3 + 2]);
      file.push_back(row[x * 3 + 1]);
      file.push_back(row[x * 3 + 0]);
    }
    for (uint32_t pad = width * 3; pad < row_bytes; ++pad) file.push_back(0);
  }
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (!out) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out.get()) == file.size();
  return std::fclose(out.release()) == 0 && written;
}
