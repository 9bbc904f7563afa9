// The PNG and BMP frame writers byte by byte: chunk and block layout, the empty image, row padding, and
// a decoder reading the pictures back.
#include "debug/frame_writer.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/digest.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The chunks after the signature; each CRC is checked on the way.
std::vector<Chunk> png_chunks(const Bytes& file) {
  const Bytes signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = be32(file, at);
    if (at + 12 + length > file.size()) break;
    Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
            Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)};
    EXPECT_EQ(be32(file, at + 8 + length), tessarine::crc32(file.data() + at + 4, 4 + length)) << c.type;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size());
  return chunks;
}

Bytes gradient(uint32_t width, uint32_t height) {
  Bytes rgb(size_t{width} * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
  return rgb;
}

TEST(FrameWriter, PngOfAFullFrame) {
  const Bytes rgb = gradient(240, 160);
  Bytes file;
  ASSERT_TRUE(tessarine::png_file_bytes(rgb.data(), 240, 160, file));
  const std::vector<Chunk> chunks = png_chunks(file);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 240, 0, 0, 0, 160, 8, 2, 0, 0, 0}));
  // One IDAT: the zlib header, a stored block of 65,535 bytes, a final one of 49,825 (160 rows of 721
  // bytes), the Adler-32.
  ASSERT_EQ(chunks[1].type, "IDAT");
  const Bytes& z = chunks[1].data;
  ASSERT_EQ(z.size(), 2 + 5 + 65535 + 5 + 49825 + 4u);
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  EXPECT_EQ((Bytes(z.begin() + 2, z.begin() + 7)), (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(z[7], 0);  // the first row's filter byte
  EXPECT_EQ(z[8], rgb[0]);
  const size_t second = 7 + 65535;
  EXPECT_EQ((Bytes(z.begin() + second, z.begin() + second + 5)), (Bytes{0x01, 0xA1, 0xC2, 0x5E, 0x3D}));
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
  // IEND's CRC is the same in every PNG.
  EXPECT_EQ((Bytes(file.end() - 4, file.end())), (Bytes{0xAE, 0x42, 0x60, 0x82}));

  // A decoder reads it back exactly.
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  EXPECT_TRUE(Bytes(decoded, decoded + rgb.size()) == rgb);
  stbi_image_free(decoded);
}

TEST(FrameWriter, PngSmallImages) {
  struct Case {
    uint32_t width, height;
    Bytes rgb;
    Bytes idat;
  };
  const Case cases[] = {
      // Empty: one final, empty stored block, and the Adler-32 of nothing is 1.
      {0, 0, {}, {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}},
      // Rows of no pixels still have their filter bytes.
      {0, 2, {}, {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}},
      // One pixel: filter 0 then R, G, B; Adler-32 a = 1 + 0x10 + 0x20 + 0x30, b the sum of
      // the running values of a.
      {1,
       1,
       {0x10, 0x20, 0x30},
       {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x10, 0x20, 0x30, 0x00, 0xA4, 0x00, 0x61}},
  };
  for (const Case& c : cases) {
    Bytes file;
    ASSERT_TRUE(tessarine::png_file_bytes(c.rgb.empty() ? nullptr : c.rgb.data(), c.width, c.height, file));
    const std::vector<Chunk> chunks = png_chunks(file);
    ASSERT_EQ(chunks.size(), 3u) << c.width << "x" << c.height;
    EXPECT_EQ(be32(chunks[0].data, 0), c.width);
    EXPECT_EQ(be32(chunks[0].data, 4), c.height);
    EXPECT_EQ(chunks[1].data, c.idat) << c.width << "x" << c.height;
    EXPECT_EQ(file.size(), 8 + 25 + 12 + c.idat.size() + 12);
  }
  // Pixels missing for a picture that has some.
  Bytes file;
  EXPECT_FALSE(tessarine::png_file_bytes(nullptr, 1, 1, file));
}

TEST(FrameWriter, PngBuildingBlocks) {
  Bytes out;
  tessarine::push_be32(out, 0x01020304);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
  out.clear();
  tessarine::png_write_chunk("IEND", {}, out);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(FrameWriter, BmpLayout) {
  // Two rows of one pixel: rows bottom-up, B, G, R, each padded to four bytes.
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  Bytes file;
  ASSERT_TRUE(tessarine::bmp_file_bytes(rgb.data(), 1, 2, file));
  ASSERT_EQ(file.size(), 62u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // Little-endian words of the file and info headers: size, reserved, pixel offset, header size, width,
  // height, planes and bits per pixel, compression, image size, pixels per metre twice, colours twice.
  struct Word {
    size_t offset;
    uint32_t value;
  };
  const Word header[] = {{2, 62}, {6, 0},  {10, 54},   {14, 40},   {18, 1}, {22, 2}, {26, 1u | 24u << 16},
                         {30, 0}, {34, 8}, {38, 2835}, {42, 2835}, {46, 0}, {50, 0}};
  for (const Word& w : header) EXPECT_EQ(le32(file, w.offset), w.value) << "offset " << w.offset;
  EXPECT_EQ((Bytes(file.begin() + 54, file.end())), (Bytes{6, 5, 4, 0, 3, 2, 1, 0}));

  ASSERT_TRUE(tessarine::bmp_file_bytes(gradient(240, 160).data(), 240, 160, file));
  EXPECT_EQ(file.size(), 115254u);
  ASSERT_TRUE(tessarine::bmp_file_bytes(nullptr, 0, 0, file));
  EXPECT_EQ(file.size(), 54u);
  EXPECT_EQ(le32(file, 2), 54u);
  EXPECT_EQ(le32(file, 34), 0u);
  EXPECT_FALSE(tessarine::bmp_file_bytes(nullptr, 1, 1, file));
}

TEST(FrameWriter, FilesHoldTheBytesAndFailuresWriteNothing) {
  test_support::TempFolder folder("tessarine-frame-writer");
  const Bytes rgb = gradient(3, 2);
  Bytes expected;
  ASSERT_TRUE(tessarine::write_png(folder.file("a.png"), rgb.data(), 3, 2));
  ASSERT_TRUE(tessarine::png_file_bytes(rgb.data(), 3, 2, expected));
  EXPECT_EQ(test_support::read_text(folder.file("a.png")), std::string(expected.begin(), expected.end()));
  ASSERT_TRUE(tessarine::write_bmp(folder.file("a.bmp"), rgb.data(), 3, 2));
  ASSERT_TRUE(tessarine::bmp_file_bytes(rgb.data(), 3, 2, expected));
  EXPECT_EQ(test_support::read_text(folder.file("a.bmp")), std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(tessarine::write_png(folder.file("empty.png"), nullptr, 0, 0));

  // Below a regular file no folder can be made.
  EXPECT_FALSE(tessarine::write_png(folder.file("a.png/x.png"), rgb.data(), 3, 2));
  EXPECT_FALSE(tessarine::write_bmp(folder.file("a.png/x.bmp"), rgb.data(), 3, 2));
  EXPECT_FALSE(fs::exists(folder.path() / "a.png" / "x.png"));
}

}  // namespace
