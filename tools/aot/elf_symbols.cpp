#include "elf_symbols.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

namespace aot {

namespace {

constexpr uint32_t kShtSymtab = 2;
constexpr uint8_t kSttNotype = 0;
constexpr uint8_t kSttFunc = 2;
constexpr uint8_t kStbLocal = 0;
constexpr uint8_t kStbGlobal = 1;
constexpr uint32_t kShfExecinstr = 4;
constexpr uint16_t kEmArm = 40;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 16;

struct Reader {
  const std::vector<uint8_t>& b;
  bool ok = true;
  uint32_t u32(size_t o) {
    if (o + 4 > b.size()) return ok = false, 0;
    return uint32_t{b[o]} | uint32_t{b[o + 1]} << 8 | uint32_t{b[o + 2]} << 16 | uint32_t{b[o + 3]} << 24;
  }
  uint16_t u16(size_t o) {
    if (o + 2 > b.size()) return ok = false, 0;
    return static_cast<uint16_t>(b[o] | b[o + 1] << 8);
  }
  uint8_t u8(size_t o) {
    if (o >= b.size()) return ok = false, 0;
    return b[o];
  }
};

}  // namespace

bool parse_elf_functions(const std::vector<uint8_t>& file, std::vector<ElfFunction>& out, std::string& error) {
  out.clear();
  if (file.size() < 52 || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0) {
    error = "not an ELF file";
    return false;
  }
  if (file[4] != 1 || file[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return false;
  }
  Reader r{file};
  if (r.u16(18) != kEmArm) {
    error = "not an ARM ELF file";
    return false;
  }
  const uint32_t shoff = r.u32(32);
  const uint16_t shentsize = r.u16(46);
  const uint16_t shnum = r.u16(48);
  if (shentsize != kSectionHeaderSize) {
    error = "unexpected section header size";
    return false;
  }
  for (uint32_t s = 0; s < shnum && r.ok; ++s) {
    const size_t sh = shoff + size_t{s} * kSectionHeaderSize;
    if (r.u32(sh + 4) != kShtSymtab) continue;
    const uint32_t symoff = r.u32(sh + 16);
    const uint32_t symsize = r.u32(sh + 20);
    const uint32_t strtab_index = r.u32(sh + 24);
    if (strtab_index >= shnum) break;
    const size_t strsh = shoff + size_t{strtab_index} * kSectionHeaderSize;
    const uint32_t stroff = r.u32(strsh + 16);
    const uint32_t strsize = r.u32(strsh + 20);
    const auto name_at = [&](uint32_t name) {
      std::string text;
      for (size_t c = size_t{stroff} + name; name < strsize && c < file.size() && file[c] != 0; ++c) {
        text.push_back(static_cast<char>(file[c]));
      }
      return text;
    };
    // Mapping symbols ($a ARM, $t Thumb, $d data) say what each stretch of a code section holds; they give
    // the state of code labels that carry no function type (assembly entry points and return points).
    std::map<std::pair<uint16_t, uint32_t>, char> mapping;
    struct Label {
      std::string name;
      uint32_t value;
      uint16_t section;
    };
    std::vector<Label> labels;
    for (uint32_t o = 0; o + kSymbolSize <= symsize && r.ok; o += kSymbolSize) {
      const size_t sym = size_t{symoff} + o;
      const uint32_t name = r.u32(sym);
      const uint32_t value = r.u32(sym + 4);
      const uint8_t info = r.u8(sym + 12);
      const uint16_t shndx = r.u16(sym + 14);
      if (shndx == 0 || shndx >= shnum) continue;
      const uint8_t type = info & 0xF;
      const uint8_t bind = info >> 4;
      if (type == kSttFunc) {
        ElfFunction fn;
        fn.name = name_at(name);
        fn.address = value & ~1u;
        fn.thumb = value & 1u;
        out.push_back(std::move(fn));
        continue;
      }
      if (type != kSttNotype) continue;
      const std::string text = name_at(name);
      if (text.size() >= 2 && text[0] == '$' && (text[1] == 'a' || text[1] == 't' || text[1] == 'd') &&
          (text.size() == 2 || text[2] == '.')) {
        mapping[{shndx, value}] = text[1];
      } else if ((bind == kStbGlobal || bind == kStbLocal) && !text.empty() && text[0] != '.') {
        const uint32_t flags = r.u32(shoff + size_t{shndx} * kSectionHeaderSize + 8);
        if (flags & kShfExecinstr) labels.push_back({text, value, shndx});
      }
    }
    for (const Label& l : labels) {
      auto it = mapping.upper_bound({l.section, l.value});
      if (it == mapping.begin()) continue;
      --it;
      if (it->first.first != l.section || it->second == 'd') continue;
      out.push_back({l.name, l.value & ~1u, static_cast<uint8_t>(it->second == 't' ? 1 : 0)});
    }
  }
  if (!r.ok) {
    error = "truncated ELF file";
    out.clear();
    return false;
  }
  std::sort(out.begin(), out.end(), [](const ElfFunction& a, const ElfFunction& b) {
    return a.address != b.address ? a.address < b.address : a.name < b.name;
  });
  return true;
}

bool read_elf_functions(const std::string& path, std::vector<ElfFunction>& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "ELF file " + path + " cannot be opened";
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!parse_elf_functions(bytes, out, error)) {
    error = "ELF file " + path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace aot
