// ARM and Thumb decoders: pure functions of the instruction bits and their address.
#pragma once

#include <cstdint>

#include "armv4t/decoded_insn.h"

namespace armv4t {

void decode_arm(uint32_t word, uint32_t address, DecodedInsn& out);
void decode_thumb(uint16_t halfword, uint32_t address, DecodedInsn& out);

inline DecodedInsn decode_arm(uint32_t word, uint32_t address) {
  DecodedInsn insn;
  decode_arm(word, address, insn);
  return insn;
}

inline DecodedInsn decode_thumb(uint16_t halfword, uint32_t address) {
  DecodedInsn insn;
  decode_thumb(halfword, address, insn);
  return insn;
}

}  // namespace armv4t
