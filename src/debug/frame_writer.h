// PNG and 24-bit BMP files of RGB888 frames (rows top to bottom, three bytes R, G, B per pixel, no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessarine {

// True when the whole file was written. The file is replaced in one step, so a failure leaves any old one.
bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);

// The files' bytes; false for an image the format cannot hold (or pixels missing for a non-empty one).
// The PNG needs no compression library: its image data are stored deflate blocks inside a zlib stream.
bool png_file_bytes(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
bool bmp_file_bytes(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

// PNG building blocks: a big-endian 32-bit number, and a chunk (data length, four-byte type, data, CRC-32
// over type and data).
void push_be32(std::vector<uint8_t>& out, uint32_t value);
void png_write_chunk(const char* type, const std::vector<uint8_t>& data, std::vector<uint8_t>& out);

}  // namespace tessarine
