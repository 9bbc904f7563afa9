// Frame images of the guest picture: PNG and 24-bit BMP from an RGB888 buffer, rows top to bottom.
#pragma once

#include <cstdint>
#include <string>

bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
