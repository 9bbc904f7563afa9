// RAM-resident routines: the registration of the program's tables, the code checks, and the routines the
// translator writes for code blocks a configuration names (heal_ram's templates, one ARM block with a
// masked immediate and one Thumb block). Nothing sets the code base in this build, so the routines only
// ever meet code that is not theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/ram_code.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"

extern "C" {
extern const RamCodeBlock kRamCodeBlocks[];
extern const uint32_t kRamCodeBlockCount;
extern const RamCodeIndexRow kRamCodeIndex[];
extern const uint32_t kRamCodeIndexCount;
extern const RamCodeBlock ramcode_kRamCodeBlocks[];
extern const uint32_t ramcode_kRamCodeBlockCount;
extern const RamCodeIndexRow ramcode_kRamCodeIndex[];
extern const uint32_t ramcode_kRamCodeIndexCount;
}

namespace {

using namespace test_support;

uint32_t unit_of(const uint8_t* p, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

TEST(RamCodeTables, ProgramTablesAreRegisteredBeforeMain) {
  EXPECT_EQ(g_ram_code_blocks, kRamCodeBlocks);
  EXPECT_EQ(g_ram_code_block_count, kRamCodeBlockCount);
  EXPECT_EQ(g_ram_code_index, kRamCodeIndex);
  EXPECT_EQ(g_ram_code_index_count, kRamCodeIndexCount);
}

// Each block holds the image's bytes at its source, its mask clears only the masked word's immediate, and
// the index has one row per code unit with the key of its masked unit, sorted by flag, then key.
TEST(RamCodeTables, BlocksAndIndexDescribeTheConfiguredCode) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(load_guest_image("heal_ram", image, error)) << error;
  ASSERT_EQ(ramcode_kRamCodeBlockCount, 2u);
  // Sources as the build's configuration names them: ram_sum (ARM, first word masked), ram_squares (Thumb).
  const RamCodeBlock& sum = ramcode_kRamCodeBlocks[0];
  const RamCodeBlock& squares = ramcode_kRamCodeBlocks[1];
  EXPECT_EQ(sum.length, 28u);
  EXPECT_EQ(sum.thumb, 0u);
  EXPECT_EQ(squares.length, 16u);
  EXPECT_EQ(squares.thumb, 1u);
  EXPECT_EQ(squares.mask, nullptr);
  ASSERT_NE(sum.mask, nullptr);
  for (const RamCodeBlock* b : {&sum, &squares}) {
    EXPECT_EQ(b->reserved, 0u);
    EXPECT_NE(b->routine, nullptr);
    const auto at = std::search(image.begin(), image.end(), b->code, b->code + b->length);
    EXPECT_NE(at, image.end()) << "block bytes are not the image's";
  }
  for (uint32_t i = 0; i < sum.length; ++i) {
    const uint8_t expected = i == 0 ? 0x00 : i == 1 ? 0xF0 : 0xFF;
    EXPECT_EQ(sum.mask[i], expected) << "mask byte " << i;
  }

  std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> expected_rows;
  for (uint32_t b = 0; b < ramcode_kRamCodeBlockCount; ++b) {
    const RamCodeBlock& block = ramcode_kRamCodeBlocks[b];
    const uint32_t width = block.thumb ? 2 : 4;
    for (uint32_t o = 0; o < block.length; o += width) {
      uint32_t unit = unit_of(block.code + o, width);
      if (block.mask) unit &= unit_of(block.mask + o, width);
      expected_rows.emplace_back((unit >> 31) & 1u, (unit << 1) | block.thumb, b, o);
    }
  }
  std::sort(expected_rows.begin(), expected_rows.end());
  ASSERT_EQ(ramcode_kRamCodeIndexCount, expected_rows.size());
  for (uint32_t i = 0; i < ramcode_kRamCodeIndexCount; ++i) {
    const RamCodeIndexRow& r = ramcode_kRamCodeIndex[i];
    EXPECT_EQ(std::make_tuple(r.flag, r.key, r.block, r.offset), expected_rows[i]) << "row " << i;
  }
}

class RamCodeRun : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // The only landing row: the re-dispatch of changed code at the code base (0 in this build).
    static const DispatchEntry bios[] = {{0, 0, 0, 0, [] { ++landed_at_base; }}};
    runtime_set_dispatch_tables(nullptr, 0, bios, 1);
    runtime_call_stack_init(nullptr);
    landed_at_base = 0;
  }
  void TearDown() override {
    runtime_use_linked_dispatch_tables();
    RuntimeFixture::TearDown();
  }
  static inline int landed_at_base = 0;
};

TEST_F(RamCodeRun, ChangedCodeIsDispatchedAfreshWithoutTicking) {
  const RamCodeBlock& sum = ramcode_kRamCodeBlocks[0];
  load_bios_words(0, {0xE3A01000u | 0x00100000u});  // movs r1, #0: not the copied code
  g_cpu.cpsr = kModeSystem;
  g_cpu.R[0] = 10;
  const uint64_t cycles = g_runtime_cycles;
  sum.routine();
  EXPECT_EQ(landed_at_base, 1);
  EXPECT_EQ(g_cpu.R[0], 10u);
  EXPECT_EQ(g_runtime_cycles, cycles);
}

using RamCodeChecks = RuntimeFixture;

TEST_F(RamCodeChecks, WidthsMasksAndImmediates) {
  const uint32_t words[] = {0xE3A004FFu, 0xE3A000FFu};
  std::memcpy(bus->iwram, words, sizeof words);
  EXPECT_EQ(decode_code_immediate(0x03000000), 0xFF000000u);
  EXPECT_EQ(decode_code_immediate(0x03000004), 0xFFu);
  for (const uint32_t width : {1u, 3u}) {
    EXPECT_FALSE(code_word_matches(0x03000000, 0xE3A004FFu, width));
    EXPECT_FALSE(code_word_matches_masked(0x03000000, 0xE3A004FFu, width, 0xFFFFFFFFu));
  }
  EXPECT_TRUE(code_word_matches(0x03000000, 0xE3A004FFu, 4));
  EXPECT_TRUE(code_word_matches(0x03000000, 0x04FFu, 2));
  EXPECT_FALSE(code_word_matches(0x03000000, 0xE3A004FEu, 4));
  EXPECT_TRUE(code_word_matches_masked(0x03000000, 0x12345678u, 4, 0));
  EXPECT_TRUE(code_word_matches_masked(0x03000000, 0xE3A00123u, 4, 0xFFFFF000u));
}

}  // namespace
