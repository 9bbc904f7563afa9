// The launcher's records: plain data shared with C hosts.
#include <gtest/gtest.h>

#include <type_traits>

#include "vui/vui.h"
#include "vui/vui_internal.h"

extern "C" int vui_records_c_check(void);

namespace {

TEST(VuiRecords, HeaderCompilesAsCAndAppliesTheSystem) {
  // records_c_check.c: apply_system returns 1 for "gba", plus the scale it set.
  EXPECT_EQ(vui_records_c_check(), 4);
}

TEST(VuiRecords, RecordsArePlainDataThatZeroingAndCopyingKeepWhole) {
  EXPECT_TRUE(std::is_trivially_copyable_v<vui_settings>);
  EXPECT_TRUE(std::is_standard_layout_v<vui_settings>);
  EXPECT_TRUE(std::is_trivially_copyable_v<vui_host_desc>);
  EXPECT_TRUE(std::is_standard_layout_v<vui_host_desc>);
  // vui_model_init zeroes the whole model and copies settings into it.
  EXPECT_TRUE(std::is_trivially_copyable_v<vui_model>);
}

}  // namespace
