#include "ram_code_writer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>
#include <unordered_set>

#include "armv4t/arm_codegen.h"
#include "armv4t/function_finder.h"
#include "routine_writer.h"

namespace aot {

namespace {

struct IndexRow {
  uint32_t key, flag, block, offset;
};

uint32_t unit_at(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= uint32_t{bytes[offset + i]} << (8 * i);
  return v;
}

std::string block_symbol(const RamCodeEntry& e, const std::string& prefix) {
  if (!e.name.empty()) return prefix + e.name;
  char text[40];
  std::snprintf(text, sizeof text, "%s_ram_%08X", e.thumb ? "tfunc" : "afunc", e.source);
  return prefix + text;
}

// The code check goes in front of each instruction's frame: a changed copy is dispatched afresh.
std::string code_check(uint32_t offset, uint32_t expected, uint32_t width, uint32_t mask) {
  char text[256];
  if (mask == 0xFFFFFFFFu) {
    std::snprintf(text, sizeof text,
                  "    if (!code_word_matches(_base + 0x%Xu, 0x%08Xu, %uu)) { TR_STOP(_base + 0x%Xu); "
                  "runtime_dispatch(_base + 0x%Xu); return; }\n",
                  offset, expected, width, offset, offset);
  } else {
    std::snprintf(text, sizeof text,
                  "    if (!code_word_matches_masked(_base + 0x%Xu, 0x%08Xu, %uu, 0x%08Xu)) { TR_STOP(_base + "
                  "0x%Xu); runtime_dispatch(_base + 0x%Xu); return; }\n",
                  offset, expected, width, mask, offset, offset);
  }
  return text;
}

std::string emit_block(const RamCodeEntry& e, const std::vector<uint8_t>& code, const std::string& symbol) {
  const uint32_t width = e.thumb ? 2 : 4;
  armv4t::FoundFunction fn;
  fn.entry = kRamCodeNominalBase;
  fn.source = kRamCodeNominalBase;
  fn.mode = e.thumb;
  fn.name = symbol;
  fn.end = kRamCodeNominalBase + e.length;
  fn.scan_end = fn.end;
  for (uint32_t o = width; o < e.length; o += width) fn.resume_entries.push_back(kRamCodeNominalBase + o);
  std::unordered_set<uint32_t> runtime_imms;
  for (uint32_t o : e.runtime_imms) runtime_imms.insert(kRamCodeNominalBase + o);
  const armv4t::RoutineNameMap no_names;
  const std::unordered_set<uint64_t> no_mod_entries;
  std::string body;
  armv4t::emit_function_c(body, fn, code.data(), code.size(), kRamCodeNominalBase, no_names,
                          runtime_imms.empty() ? nullptr : &runtime_imms, no_mod_entries,
                          armv4t::EmitOptions{armv4t::EmitForm::kRoutine});
  // A masked word's immediate comes from the live copy.
  for (uint32_t o : e.runtime_imms) {
    char nominal[64], live[64];
    std::snprintf(nominal, sizeof nominal, "runtime_thumb_alu_immediate(0x%Xu, ", kRamCodeNominalBase + o);
    std::snprintf(live, sizeof live, "decode_code_immediate(_base + 0x%Xu)", o);
    const size_t at = body.find(nominal);
    const size_t close = at == std::string::npos ? at : body.find(')', at);
    if (close != std::string::npos) body.replace(at, close + 1 - at, live);
  }
  for (uint32_t o = 0; o < e.length; o += width) {
    const uint32_t mask =
        std::find(e.runtime_imms.begin(), e.runtime_imms.end(), o) != e.runtime_imms.end() ? 0xFFFFF000u : 0xFFFFFFFFu;
    const std::string check = code_check(o, unit_at(code, o, width), width, mask);
    char frame[64], calling_frame[64];
    std::snprintf(frame, sizeof frame, "  TR_INSN(0x%Xu);", kRamCodeNominalBase + o);
    std::snprintf(calling_frame, sizeof calling_frame, "  TR_INSN_CALLS(0x%Xu);", kRamCodeNominalBase + o);
    size_t at = body.find(frame);
    if (at == std::string::npos) at = body.find(calling_frame);
    if (at != std::string::npos) body.insert(at, check);
  }
  return "void " + symbol + "(void) {\n    const uint32_t _base = ram_code_base();\n" + body + "}\n\n";
}

}  // namespace

bool write_ram_code(const GuestImage& cart, const std::vector<RamCodeEntry>& entries, const std::string& prefix,
                    const std::string& banner, RamCodeOutput& out, std::string& error) {
  out = RamCodeOutput{};
  std::string bytes_text, routines_text, blocks_text;
  std::vector<IndexRow> index;
  std::vector<size_t> code_offsets, mask_offsets;
  std::vector<uint8_t> area;
  std::set<std::string> symbols;
  char line[200];

  for (size_t b = 0; b < entries.size(); ++b) {
    const RamCodeEntry& e = entries[b];
    if (!cart.contains(e.source, e.length)) {
      std::snprintf(line, sizeof line, "[[ram_code]] at line %d: 0x%08X+%u does not lie in the cartridge image",
                    e.line, e.source, e.length);
      error = line;
      return false;
    }
    if (!e.name.empty() && !acceptable_routine_name(e.name)) {
      error = "[[ram_code]] name \"" + e.name + "\" is not an acceptable C identifier";
      return false;
    }
    const std::string symbol = block_symbol(e, prefix);
    if (!symbols.insert(symbol).second) {
      error = "two [[ram_code]] blocks are named " + symbol;
      return false;
    }
    const std::vector<uint8_t> code(cart.bytes.begin() + (e.source - cart.base),
                                    cart.bytes.begin() + (e.source - cart.base) + e.length);
    std::vector<uint8_t> mask(code.size(), 0xFF);
    for (uint32_t o : e.runtime_imms) mask[o] = 0x00, mask[o + 1] &= 0xF0;
    code_offsets.push_back(area.size());
    area.insert(area.end(), code.begin(), code.end());
    mask_offsets.push_back(e.runtime_imms.empty() ? SIZE_MAX : area.size());
    if (!e.runtime_imms.empty()) area.insert(area.end(), mask.begin(), mask.end());

    const uint32_t width = e.thumb ? 2 : 4;
    for (uint32_t o = 0; o < e.length; o += width) {
      const uint32_t unit = unit_at(code, o, width) & unit_at(mask, o, width);
      // Flag 1: the unit's top bit did not survive the shift into the key, so the key alone is ambiguous.
      index.push_back({(unit << 1) | e.thumb, (unit >> 31) & 1u, static_cast<uint32_t>(b), o});
    }
    routines_text += emit_block(e, code, symbol);
    const std::string mask_expr = e.runtime_imms.empty() ? "0" : "kRamCodeArea + " + std::to_string(mask_offsets.back());
    std::snprintf(line, sizeof line, "    {kRamCodeArea + %zu, %uu, %uu, %s, 0u, %s},\n", code_offsets.back(),
                  e.length, e.thumb, symbol.c_str(), mask_expr.c_str());
    blocks_text += line;
  }
  std::sort(index.begin(), index.end(), [](const IndexRow& a, const IndexRow& b) {
    return std::tie(a.flag, a.key, a.block, a.offset) < std::tie(b.flag, b.key, b.block, b.offset);
  });

  std::string& s = out.source;
  s = banner + " code copied into RAM */\n#include \"runtime/translated_routine.h\"\n#include \"runtime/ram_code.h\"\n\n";
  std::snprintf(line, sizeof line, "static const uint8_t kRamCodeArea[%zu] = {", area.empty() ? size_t{1} : area.size());
  s += line;
  for (size_t i = 0; i < area.size(); ++i) {
    std::snprintf(line, sizeof line, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", area[i]);
    s += line;
  }
  s += area.empty() ? "0};\n\n" : "\n};\n\n";
  s += routines_text;
  std::snprintf(line, sizeof line, "const RamCodeBlock %skRamCodeBlocks[%zu] = {\n", prefix.c_str(),
                entries.empty() ? size_t{1} : entries.size());
  s += line;
  s += entries.empty() ? "    {0, 0u, 0u, 0, 0u, 0},\n" : blocks_text;
  std::snprintf(line, sizeof line, "};\nconst uint32_t %skRamCodeBlockCount = %zuu;\n\n", prefix.c_str(), entries.size());
  s += line;
  std::snprintf(line, sizeof line, "const RamCodeIndexRow %skRamCodeIndex[%zu] = {\n", prefix.c_str(),
                index.empty() ? size_t{1} : index.size());
  s += line;
  if (index.empty()) s += "    {0u, 0u, 0u, 0u},\n";
  for (const IndexRow& r : index) {
    std::snprintf(line, sizeof line, "    {0x%08Xu, %uu, %uu, %uu},\n", r.key, r.flag, r.block, r.offset);
    s += line;
  }
  std::snprintf(line, sizeof line, "};\nconst uint32_t %skRamCodeIndexCount = %zuu;\n", prefix.c_str(), index.size());
  s += line;
  out.blocks = entries.size();
  out.index_rows = index.size();
  return true;
}

}  // namespace aot
