// One-line text form of a decoded instruction, for emitted C comments and diagnostics.
#pragma once

#include <string>

#include "armv4t/decoded_insn.h"

namespace armv4t {

// One line of text: "%08x %s %s%s%s " head (address, A/T, name, condition, s) and the operands.
std::string disassemble(const DecodedInsn& insn);

}  // namespace armv4t
