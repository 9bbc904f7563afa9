// Whole-text number parsing for the input trace and the assist script: digits only, no sign, no
// spaces, no trailing characters, no overflow.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessarine {

bool parse_decimal_u64(std::string_view text, uint64_t* out);
bool parse_hex_u64(std::string_view text, uint64_t* out);

}  // namespace tessarine
