#include "stream_program.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>

#include "armv4t/decoder.h"

namespace stream {

namespace {

// ---- memory map of a stream program -------------------------------------------------------------------

constexpr uint32_t kRomBase = 0x08000000;
constexpr uint32_t kHeaderSize = 0xC0;
constexpr uint32_t kRamCodeBase = 0x03000000;
constexpr uint32_t kRamCodeLimit = 0x2000;
constexpr uint32_t kEwramBuffer = 0x02001000;
constexpr uint32_t kIwramBuffer = 0x03002000;
constexpr uint32_t kBufferBytes = 0x1000;
// R7 holds the middle of the EWRAM buffer for the whole program.
constexpr uint32_t kR7 = kEwramBuffer + kBufferBytes / 2;
// A pointer into a buffer keeps this far from its ends: the largest offset and a 16-register transfer.
constexpr uint32_t kPointerMargin = 1100;
// The largest immediate or register offset a transfer adds to its pointer.
constexpr uint32_t kMaxOffset = 1020;

constexpr uint32_t kModeUser = 0x10, kModeFiq = 0x11, kModeIrq = 0x12, kModeSvc = 0x13, kModeAbt = 0x17,
                   kModeUnd = 0x1B, kModeSys = 0x1F;

struct ModeStack {
  uint32_t mode;
  uint32_t sp;
};
// 2 KB apart: SP-relative accesses reach 1 KB above SP, pushes go below it.
constexpr ModeStack kStacks[] = {{kModeIrq, 0x03005000}, {kModeSvc, 0x03005800}, {kModeAbt, 0x03006000},
                                 {kModeUnd, 0x03006800}, {kModeFiq, 0x03007000}, {kModeSys, 0x03004800}};
constexpr uint32_t kPrivilegedModes[] = {kModeSys, kModeIrq, kModeSvc, kModeAbt, kModeUnd, kModeFiq};

bool has_spsr(uint32_t mode) {
  return mode != kModeUser && mode != kModeSys;
}

constexpr uint32_t kCondAl = 14;
constexpr uint16_t kArmWritable = 0x5F7F;  // R0-R6, R8-R12, R14
constexpr uint16_t kThumbLow = 0x007F;     // R0-R6
constexpr uint16_t kThumbHigh = 0x5F00;    // R8-R12, R14
constexpr uint32_t kThumbNop = 0x46C0;     // MOV R8, R8

// ---- random numbers -----------------------------------------------------------------------------------

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (uint64_t& w : s_) w = splitmix(seed);
  }
  uint32_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return static_cast<uint32_t>(result >> 32);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t{next()} * n) >> 32); }
  uint32_t range(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  // A value for a register or memory that never looks like a cartridge address.
  uint32_t data() {
    for (;;) {
      uint32_t v = next();
      switch (below(6)) {
        case 0:
          v &= 0xFF;
          break;
        case 1:
          v = ~(v & 0xFF);
          break;
        case 2:
          v &= 0xFFFF;
          break;
        default:
          break;
      }
      if (v < 0x08000000u || v >= 0x0A000000u) return v;
    }
  }
  int reg(uint16_t mask) {
    const int n = __builtin_popcount(mask);
    if (n == 0) return -1;
    int k = static_cast<int>(below(static_cast<uint32_t>(n)));
    for (int r = 0; r < 16; ++r) {
      if ((mask >> r) & 1) {
        if (k-- == 0) return r;
      }
    }
    return -1;
  }
  uint16_t subset(uint16_t mask, uint32_t percent) {
    uint16_t out = 0;
    for (int r = 0; r < 16; ++r) {
      if (((mask >> r) & 1) && chance(percent)) out = static_cast<uint16_t>(out | (1u << r));
    }
    return out;
  }
  // A condition for an ARM instruction: mostly always, NV now and then.
  uint32_t cond() {
    const uint32_t r = below(100);
    if (r < 65) return kCondAl;
    if (r < 67) return 15;
    return below(14);
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t s_[4];
};

// ---- ARM and Thumb encodings --------------------------------------------------------------------------

uint32_t arm_dp_imm(uint32_t cond, uint32_t op, bool s, int rn, int rd, uint32_t rot, uint32_t imm8) {
  return cond << 28 | 1u << 25 | op << 21 | (s ? 1u : 0u) << 20 | uint32_t(rn) << 16 | uint32_t(rd) << 12 |
         rot << 8 | imm8;
}
uint32_t arm_dp_reg(uint32_t cond, uint32_t op, bool s, int rn, int rd, int rm, uint32_t type,
                    uint32_t amount) {
  return cond << 28 | op << 21 | (s ? 1u : 0u) << 20 | uint32_t(rn) << 16 | uint32_t(rd) << 12 | amount << 7 |
         type << 5 | uint32_t(rm);
}
uint32_t arm_dp_rsr(uint32_t cond, uint32_t op, bool s, int rn, int rd, int rm, uint32_t type, int rs) {
  return cond << 28 | op << 21 | (s ? 1u : 0u) << 20 | uint32_t(rn) << 16 | uint32_t(rd) << 12 |
         uint32_t(rs) << 8 | type << 5 | 1u << 4 | uint32_t(rm);
}
uint32_t arm_mov_imm(int rd, uint32_t imm8) {
  return arm_dp_imm(kCondAl, 13, false, 0, rd, 0, imm8);
}
uint32_t arm_ldr_lit(uint32_t cond, int rd, int32_t offset) {
  const uint32_t up = offset >= 0 ? 1u : 0u;
  return cond << 28 | 0x05100000u | up << 23 | 15u << 16 | uint32_t(rd) << 12 |
         uint32_t(offset >= 0 ? offset : -offset);
}
uint32_t arm_sdt_imm(uint32_t cond, bool load, bool byte, bool p, bool u, bool w, int rn, int rd,
                     uint32_t offset) {
  return cond << 28 | 1u << 26 | (p ? 1u : 0u) << 24 | (u ? 1u : 0u) << 23 | (byte ? 1u : 0u) << 22 |
         (w ? 1u : 0u) << 21 | (load ? 1u : 0u) << 20 | uint32_t(rn) << 16 | uint32_t(rd) << 12 | offset;
}
uint32_t arm_sdt_reg(uint32_t cond, bool load, bool byte, bool p, bool u, bool w, int rn, int rd, int rm,
                     uint32_t type, uint32_t amount) {
  return arm_sdt_imm(cond, load, byte, p, u, w, rn, rd, 0) | 1u << 25 | amount << 7 | type << 5 |
         uint32_t(rm);
}
// sh: 1 H, 2 SB, 3 SH.
uint32_t arm_hw(uint32_t cond, bool load, uint32_t sh, bool p, bool u, bool w, int rn, int rd, bool imm,
                uint32_t offset_or_rm) {
  uint32_t low = imm ? ((offset_or_rm >> 4) << 8 | (offset_or_rm & 15)) : offset_or_rm;
  return cond << 28 | (p ? 1u : 0u) << 24 | (u ? 1u : 0u) << 23 | (imm ? 1u : 0u) << 22 |
         (w ? 1u : 0u) << 21 | (load ? 1u : 0u) << 20 | uint32_t(rn) << 16 | uint32_t(rd) << 12 | 1u << 7 |
         sh << 5 | 1u << 4 | low;
}
uint32_t arm_block(uint32_t cond, bool load, bool p, bool u, bool s, bool w, int rn, uint32_t list) {
  return cond << 28 | 4u << 25 | (p ? 1u : 0u) << 24 | (u ? 1u : 0u) << 23 | (s ? 1u : 0u) << 22 |
         (w ? 1u : 0u) << 21 | (load ? 1u : 0u) << 20 | uint32_t(rn) << 16 | list;
}
uint32_t arm_push(uint32_t list) {
  return arm_block(kCondAl, false, true, false, false, true, 13, list);
}
uint32_t arm_pop(uint32_t list) {
  return arm_block(kCondAl, true, false, true, false, true, 13, list);
}
uint32_t arm_mrs(uint32_t cond, bool spsr, int rd) {
  return cond << 28 | 0x010F0000u | (spsr ? 1u : 0u) << 22 | uint32_t(rd) << 12;
}
uint32_t arm_msr_reg(uint32_t cond, bool spsr, uint32_t mask, int rm) {
  return cond << 28 | 0x0120F000u | (spsr ? 1u : 0u) << 22 | mask << 16 | uint32_t(rm);
}
uint32_t arm_msr_imm(uint32_t cond, bool spsr, uint32_t mask, uint32_t rot, uint32_t imm8) {
  return cond << 28 | 0x0320F000u | (spsr ? 1u : 0u) << 22 | mask << 16 | rot << 8 | imm8;
}
uint32_t arm_bx(uint32_t cond, int rm) {
  return cond << 28 | 0x012FFF10u | uint32_t(rm);
}
uint32_t arm_branch(uint32_t cond, bool link, uint32_t pc, uint32_t target) {
  const int32_t offset = static_cast<int32_t>(target - (pc + 8)) >> 2;
  return cond << 28 | 5u << 25 | (link ? 1u : 0u) << 24 | (static_cast<uint32_t>(offset) & 0xFFFFFFu);
}
uint32_t arm_swi(uint32_t cond, uint32_t comment) {
  return cond << 28 | 0x0F000000u | (comment & 0xFFFFFFu);
}

uint32_t t_shift(uint32_t op, uint32_t imm5, int rs, int rd) {
  return op << 11 | imm5 << 6 | uint32_t(rs) << 3 | uint32_t(rd);
}
uint32_t t_addsub(bool imm, bool sub, uint32_t rn_or_imm, int rs, int rd) {
  return 0x1800u | (imm ? 1u : 0u) << 10 | (sub ? 1u : 0u) << 9 | rn_or_imm << 6 | uint32_t(rs) << 3 |
         uint32_t(rd);
}
uint32_t t_imm8(uint32_t op, int rd, uint32_t imm8) {
  return 0x2000u | op << 11 | uint32_t(rd) << 8 | imm8;
}
uint32_t t_alu(uint32_t op, int rs, int rd) {
  return 0x4000u | op << 6 | uint32_t(rs) << 3 | uint32_t(rd);
}
// op: 0 ADD, 1 CMP, 2 MOV, 3 BX.
uint32_t t_hireg(uint32_t op, int rd, int rs) {
  return 0x4400u | op << 8 | uint32_t(rd >> 3) << 7 | uint32_t(rs >> 3) << 6 | uint32_t(rs & 7) << 3 |
         uint32_t(rd & 7);
}
uint32_t t_bx(int rs) {
  return 0x4700u | uint32_t(rs) << 3;
}
uint32_t t_ldr_lit(int rd, uint32_t words) {
  return 0x4800u | uint32_t(rd) << 8 | words;
}
// op: 0 STR, 1 STRB, 2 LDR, 3 LDRB (format 7); 4 STRH, 5 LDRH, 6 LDSB, 7 LDSH (format 8).
uint32_t t_mem_reg(uint32_t op, int ro, int rb, int rd) {
  const uint32_t base = op < 4 ? 0x5000u | (op >> 1) << 11 | (op & 1) << 10
                               : 0x5200u | ((op - 4) >> 1) << 10 | ((op - 4) & 1) << 11;
  return base | uint32_t(ro) << 6 | uint32_t(rb) << 3 | uint32_t(rd);
}
uint32_t t_mem_imm(bool byte, bool load, uint32_t imm5, int rb, int rd) {
  return 0x6000u | (byte ? 1u : 0u) << 12 | (load ? 1u : 0u) << 11 | imm5 << 6 | uint32_t(rb) << 3 |
         uint32_t(rd);
}
uint32_t t_mem_half(bool load, uint32_t imm5, int rb, int rd) {
  return 0x8000u | (load ? 1u : 0u) << 11 | imm5 << 6 | uint32_t(rb) << 3 | uint32_t(rd);
}
uint32_t t_sp_mem(bool load, int rd, uint32_t words) {
  return 0x9000u | (load ? 1u : 0u) << 11 | uint32_t(rd) << 8 | words;
}
uint32_t t_address(bool sp, int rd, uint32_t words) {
  return 0xA000u | (sp ? 1u : 0u) << 11 | uint32_t(rd) << 8 | words;
}
uint32_t t_sp_adjust(bool down, uint32_t words) {
  return 0xB000u | (down ? 1u : 0u) << 7 | words;
}
uint32_t t_push(uint32_t low, bool lr) {
  return 0xB400u | (lr ? 1u : 0u) << 8 | low;
}
uint32_t t_pop(uint32_t low, bool pc) {
  return 0xBC00u | (pc ? 1u : 0u) << 8 | low;
}
uint32_t t_block(bool load, int rb, uint32_t list) {
  return 0xC000u | (load ? 1u : 0u) << 11 | uint32_t(rb) << 8 | list;
}
uint32_t t_bcond(uint32_t cond, uint32_t pc, uint32_t target) {
  const int32_t offset = static_cast<int32_t>(target - (pc + 4)) >> 1;
  return 0xD000u | cond << 8 | (static_cast<uint32_t>(offset) & 0xFFu);
}
uint32_t t_branch(uint32_t pc, uint32_t target) {
  const int32_t offset = static_cast<int32_t>(target - (pc + 4)) >> 1;
  return 0xE000u | (static_cast<uint32_t>(offset) & 0x7FFu);
}
uint32_t t_swi(uint32_t number) {
  return 0xDF00u | number;
}

// ---- the writer: two sections, labels, literal pools, late encodings ------------------------------------

struct Section {
  uint32_t base;
  std::vector<uint8_t> bytes;
  uint32_t here() const { return base + static_cast<uint32_t>(bytes.size()); }
};

constexpr uint32_t kUnplaced = 0xFFFFFFFFu;

class Writer {
 public:
  Section rom{kRomBase, {}};
  Section ram{kRamCodeBase, {}};
  Section* cur = &rom;

  int label() {
    labels_.push_back(kUnplaced);
    return static_cast<int>(labels_.size() - 1);
  }
  void place(int l) { labels_[static_cast<size_t>(l)] = cur->here(); }
  uint32_t at(int l) const {
    const uint32_t a = labels_[static_cast<size_t>(l)];
    if (a == kUnplaced) fail("label used but never placed");
    return a;
  }
  uint32_t here() const { return cur->here(); }

  // An instruction whose bits are known only once every label is placed.
  void arm(std::function<uint32_t(uint32_t pc)> encode) { late(4, false, std::move(encode)); }
  void thumb(std::function<uint32_t(uint32_t pc)> encode) { late(2, true, std::move(encode)); }
  void arm(uint32_t word) {
    put(4, word);
    code_.push_back({cur, static_cast<uint32_t>(cur->bytes.size() - 4), false});
  }
  void thumb(uint32_t half) {
    put(2, half);
    code_.push_back({cur, static_cast<uint32_t>(cur->bytes.size() - 2), true});
  }

  // A word of the current block's pool; the pool follows the block.
  size_t literal(std::function<uint32_t()> value) {
    if (pending_.empty()) first_use_ = here();
    literals_.push_back({std::move(value), kUnplaced, cur});
    pending_.push_back(literals_.size() - 1);
    return literals_.size() - 1;
  }
  uint32_t literal_address(size_t index) const {
    const uint32_t a = literals_[index].address;
    if (a == kUnplaced) fail("literal used but never placed");
    return a;
  }
  bool pool_pending() const { return !pending_.empty(); }
  // Bytes of code since the first load of the pending pool.
  uint32_t pool_age() const { return pending_.empty() ? 0 : here() - first_use_; }
  void flush_pool() {
    if (pending_.empty()) return;
    align4();
    for (size_t index : pending_) {
      Literal& l = literals_[index];
      if (l.section != cur) fail("literal pool in another section");
      l.address = here();
      const uint32_t offset = static_cast<uint32_t>(cur->bytes.size());
      Section* section = cur;
      put(4, 0);
      fixups_.push_back(
          [this, section, offset, index] { poke(*section, offset, 4, literals_[index].value()); });
    }
    pending_.clear();
  }
  void align4() {
    while (here() & 3) put(1, 0);
  }
  void put(uint32_t size, uint32_t value) {
    for (uint32_t i = 0; i < size; ++i) cur->bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }

  // Runs the late encodings, then decodes every instruction written: none may be undefined.
  void finish() {
    for (auto& f : fixups_) f();
    fixups_.clear();
    for (const CodeWord& c : code_) {
      const uint8_t* p = c.section->bytes.data() + c.offset;
      armv4t::DecodedInsn insn;
      const uint32_t address = c.section->base + c.offset;
      if (c.thumb) {
        armv4t::decode_thumb(static_cast<uint16_t>(p[0] | p[1] << 8), address, insn);
      } else {
        armv4t::decode_arm(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24,
                           address, insn);
      }
      if (insn.undefined) {
        char text[96];
        std::snprintf(text, sizeof text, "generated an undefined instruction at 0x%08X", address);
        fail(text);
      }
    }
  }
  size_t code_count() const { return code_.size(); }

  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "stream_gen: %s\n", what);
    std::abort();
  }

 private:
  struct Literal {
    std::function<uint32_t()> value;
    uint32_t address;
    Section* section;
  };
  struct CodeWord {
    Section* section;
    uint32_t offset;
    bool thumb;
  };

  static void poke(Section& s, uint32_t offset, uint32_t size, uint32_t value) {
    for (uint32_t i = 0; i < size; ++i) s.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void late(uint32_t size, bool thumb, std::function<uint32_t(uint32_t pc)> encode) {
    Section* section = cur;
    const uint32_t offset = static_cast<uint32_t>(section->bytes.size());
    const uint32_t pc = here();
    put(size, 0);
    code_.push_back({section, offset, thumb});
    fixups_.push_back([section, offset, size, pc, encode = std::move(encode)] {
      poke(*section, offset, size, encode(pc));
    });
  }

  std::vector<uint32_t> labels_;
  std::deque<Literal> literals_;
  std::vector<size_t> pending_;
  uint32_t first_use_ = 0;
  std::vector<std::function<void()>> fixups_;
  std::vector<CodeWord> code_;
};

// ---- the generator ------------------------------------------------------------------------------------

struct Ctx {
  bool thumb = false;
  uint32_t mode = kModeSys;
  uint16_t protect = 0;      // registers nothing may write (loop counters, a leaf's return address)
  uint32_t stack_guard = 0;  // bytes above SP that hold live frames
  int depth = 0;             // call nesting
  bool top = true;           // the main chain: mode changes and exception returns are allowed
  bool loop = false;         // a loop body: no calls, loops, pushes or SP changes
  bool skip = false;         // jumped over by a forward branch: no further forward branches
  bool ram = false;          // code in IWRAM: it calls nothing
};

struct SubRequest {
  int label;
  Ctx ctx;
  bool caller_thumb;
  bool leaf;
};

struct Entry {
  int label;
  bool thumb;
};

class Generator {
 public:
  explicit Generator(const StreamOptions& o)
      : rng_(o.seed * 0x2545F4914F6CDD1Dull + 0x9E3779B9u), options_(o) {}

  StreamProgram run();

 private:
  // Register sets.
  uint16_t writable(const Ctx& c) const {
    return static_cast<uint16_t>((c.thumb ? kThumbLow : kArmWritable) & ~c.protect);
  }
  uint16_t high_writable(const Ctx& c) const { return static_cast<uint16_t>(kThumbHigh & ~c.protect); }
  int any_low() { return static_cast<int>(rng_.below(8)); }
  int arm_readable() { return rng_.chance(3) ? 15 : static_cast<int>(rng_.below(15)); }
  int pick(uint16_t mask) {
    const int r = rng_.reg(mask);
    if (r < 0) Writer::fail("no register left to pick");
    return r;
  }

  // Pieces.
  void load_literal(const Ctx& c, int rd, std::function<uint32_t()> value, uint32_t cond = kCondAl);
  void load_constant(const Ctx& c, int rd, uint32_t value) {
    load_literal(c, rd, [value] { return value; });
  }
  int pointer(const Ctx& c, uint32_t align);
  void body(Ctx& c, int count);
  void one(Ctx& c);

  void arm_data_processing(Ctx& c);
  void arm_multiply(Ctx& c);
  void arm_single(Ctx& c);
  void arm_halfword(Ctx& c);
  void arm_block_transfer(Ctx& c);
  void arm_swap(Ctx& c);
  void arm_psr(Ctx& c);
  void arm_push_pop(Ctx& c);
  void arm_mode_change(Ctx& c);
  void arm_skip(Ctx& c);

  void thumb_simple(Ctx& c);
  void thumb_hireg(Ctx& c);
  void thumb_memory(Ctx& c);
  void thumb_block_transfer(Ctx& c);
  void thumb_stack(Ctx& c);
  void thumb_skip(Ctx& c);

  void swi(Ctx& c);
  void loop(Ctx& c);
  void call(Ctx& c);
  int veneer(int reg);

  Ctx end_block(Ctx& c, int next);
  void long_body(Ctx& c, int count);
  void subroutine(const SubRequest& r);
  void prologue(int first, const Ctx& first_ctx);

  Rng rng_;
  StreamOptions options_;
  Writer w_;
  std::vector<Entry> entries_;
  std::deque<SubRequest> subs_;
  std::map<int, int> veneers_;  // register -> label
  bool bx_pc_pending_ = false;  // the next block starts right here, after a Thumb BX PC
  int ewram_data_ = -1, iwram_data_ = -1, ram_source_ = -1;
  uint32_t block_index_ = 0, user_from_ = ~0u;
};

void Generator::load_literal(const Ctx& c, int rd, std::function<uint32_t()> value, uint32_t cond) {
  const size_t index = w_.literal(std::move(value));
  Writer* w = &w_;
  if (c.thumb) {
    w_.thumb([w, index, rd](uint32_t pc) {
      const uint32_t base = (pc + 4) & ~3u;
      const uint32_t target = w->literal_address(index);
      if (target < base || target - base > 1020) Writer::fail("Thumb literal out of reach");
      return t_ldr_lit(rd, (target - base) >> 2);
    });
    return;
  }
  w_.arm([w, index, rd, cond](uint32_t pc) {
    const int32_t offset = static_cast<int32_t>(w->literal_address(index) - (pc + 8));
    if (offset > 4095 || offset < -4095) Writer::fail("ARM literal out of reach");
    return arm_ldr_lit(cond, rd, offset);
  });
}

// A register pointing into one of the two buffers, with the given low bits cleared.
int Generator::pointer(const Ctx& c, uint32_t align) {
  const int rb = pick(writable(c));
  if (!c.thumb && rng_.chance(25)) {
    // ADD/SUB Rb, R7, #imm: within half a kilobyte of the EWRAM buffer's middle.
    const uint32_t words = rng_.below(128);
    w_.arm(arm_dp_imm(kCondAl, rng_.chance(50) ? 4 : 2, false, 7, rb, 15, words));
    return rb;
  }
  const uint32_t buffer = rng_.chance(50) ? kEwramBuffer : kIwramBuffer;
  uint32_t address = buffer + kPointerMargin + rng_.below(kBufferBytes - 2 * kPointerMargin);
  address &= ~align;
  load_constant(c, rb, address);
  return rb;
}

// ---- ARM instructions ---------------------------------------------------------------------------------

void Generator::arm_data_processing(Ctx& c) {
  const uint32_t op = rng_.below(16);
  const bool compare = op >= 8 && op <= 11;
  const bool s = compare || rng_.chance(50);
  const int rd = compare ? 0 : pick(writable(c));
  // MOV and MVN have no first operand: its field stays zero.
  const int rn = (op == 13 || op == 15) ? 0 : arm_readable();
  const uint32_t cond = rng_.cond();
  const uint32_t form = rng_.below(100);
  if (form < 30) {
    w_.arm(arm_dp_imm(cond, op, s, rn, rd, rng_.below(16), rng_.below(256)));
  } else if (form < 50) {
    w_.arm(arm_dp_reg(cond, op, s, rn, rd, arm_readable(), 0, 0));
  } else if (form < 80) {
    w_.arm(arm_dp_reg(cond, op, s, rn, rd, arm_readable(), rng_.below(4), rng_.below(32)));
  } else {
    // Shift by a register: amounts 0, 1-31, 32 and above all come up from register values.
    int rs = arm_readable();
    if (rng_.chance(40) && rs != 15 && rs != 7 && rs != 13 && ((writable(c) >> rs) & 1)) {
      w_.arm(arm_mov_imm(rs, rng_.below(50)));
    }
    w_.arm(arm_dp_rsr(cond, op, s, rn, rd, arm_readable(), rng_.below(4), rs));
  }
}

void Generator::arm_multiply(Ctx& c) {
  const uint16_t free = writable(c);
  const uint32_t cond = rng_.cond();
  const bool s = rng_.chance(40);
  int rs = static_cast<int>(rng_.below(15));
  // A small or negative multiplier ends the multiply early.
  if (rng_.chance(50) && ((free >> rs) & 1)) {
    w_.arm(arm_dp_imm(kCondAl, rng_.chance(50) ? 13 : 15, false, 0, rs, rng_.chance(50) ? 0 : 12,
                      rng_.below(256)));
  }
  const uint32_t kind = rng_.below(6);
  if (kind < 2) {
    const int rd = pick(free);
    int rm;
    do rm = static_cast<int>(rng_.below(15));
    while (rm == rd);
    const int rn = kind == 1 ? static_cast<int>(rng_.below(15)) : 0;  // the accumulator of MLA
    w_.arm(cond << 28 | (kind == 1 ? 1u : 0u) << 21 | (s ? 1u : 0u) << 20 | uint32_t(rd) << 16 |
           uint32_t(rn) << 12 | uint32_t(rs) << 8 | 0x90u | uint32_t(rm));
    return;
  }
  const int hi = pick(free);
  const int lo = pick(static_cast<uint16_t>(free & ~(1u << hi)));
  int rm;
  do rm = static_cast<int>(rng_.below(15));
  while (rm == hi || rm == lo);
  const uint32_t sign_acc = kind - 2;  // UMULL, UMLAL, SMULL, SMLAL
  w_.arm(cond << 28 | 1u << 23 | (sign_acc >> 1) << 22 | (sign_acc & 1) << 21 | (s ? 1u : 0u) << 20 |
         uint32_t(hi) << 16 | uint32_t(lo) << 12 | uint32_t(rs) << 8 | 0x90u | uint32_t(rm));
}

void Generator::arm_single(Ctx& c) {
  const bool load = rng_.chance(55);
  const bool byte = rng_.chance(35);
  const int rb = pointer(c, rng_.chance(60) ? 3 : 0);
  const bool p = rng_.chance(60);
  const bool u = rng_.chance(50);
  const bool w = rng_.chance(30);  // post-indexed with W: the user-access form, the same here
  const bool writeback = w || !p;
  const uint32_t cond = rng_.cond();
  uint16_t rd_choice = load ? writable(c) : 0x7FFF;
  if (writeback) rd_choice = static_cast<uint16_t>(rd_choice & ~(1u << rb));
  const int rd = load ? pick(rd_choice) : (rng_.chance(5) ? 15 : pick(static_cast<uint16_t>(rd_choice)));
  if (rng_.chance(55)) {
    w_.arm(arm_sdt_imm(cond, load, byte, p, u, w, rb, rd, rng_.below(kMaxOffset + 1)));
    return;
  }
  // Register offset, bounded first: the low byte, shifted left by at most 2 or right.
  const int ro = pick(static_cast<uint16_t>(writable(c) & ~(1u << rb) & ~(1u << rd)));
  w_.arm(arm_dp_imm(kCondAl, 0, false, static_cast<int>(rng_.below(15)), ro, 0, 0xFF));
  uint32_t type = rng_.below(3);
  const uint32_t amount = type == 0 ? rng_.below(3) : rng_.below(32);
  w_.arm(arm_sdt_reg(cond, load, byte, p, u, w, rb, rd, ro, type, amount));
}

void Generator::arm_halfword(Ctx& c) {
  const bool load = rng_.chance(60);
  const uint32_t sh = load ? rng_.range(1, 3) : 1;
  const uint32_t cond = rng_.cond();
  const bool u = rng_.chance(50);
  if (load && rng_.chance(8)) {
    // PC-relative: reads the code around it.
    w_.arm(arm_hw(cond, true, sh, true, u, false, 15, pick(writable(c)), true, rng_.below(64)));
    return;
  }
  const int rb = pointer(c, rng_.chance(50) ? 1 : 0);
  const bool p = rng_.chance(60);
  const bool w = p && rng_.chance(30);
  const bool writeback = w || !p;
  uint16_t rd_choice = load ? writable(c) : 0x7FFF;
  if (writeback) rd_choice = static_cast<uint16_t>(rd_choice & ~(1u << rb));
  const int rd = pick(rd_choice);
  if (rng_.chance(55)) {
    w_.arm(arm_hw(cond, load, sh, p, u, w, rb, rd, true, rng_.below(256)));
    return;
  }
  const int ro = pick(static_cast<uint16_t>(writable(c) & ~(1u << rb) & ~(1u << rd)));
  // MOV Ro, Rx, LSR #22: 0-1023.
  w_.arm(arm_dp_reg(kCondAl, 13, false, 0, ro, static_cast<int>(rng_.below(15)), 1, 22));
  w_.arm(arm_hw(cond, load, sh, p, u, w, rb, rd, false, uint32_t(ro)));
}

void Generator::arm_block_transfer(Ctx& c) {
  const bool load = rng_.chance(50);
  const int rb = pointer(c, rng_.chance(80) ? 3 : 0);
  const bool p = rng_.chance(50), u = rng_.chance(50);
  const uint32_t cond = rng_.cond();
  // The user-bank forms, in a mode with its own bank, without write-back.
  const bool user = has_spsr(c.mode) && rng_.chance(15);
  bool w = !user && rng_.chance(50);
  uint32_t list;
  if (load) {
    uint16_t allowed = writable(c);
    if (user) allowed = static_cast<uint16_t>(allowed & ~(1u << 13));
    if (w) allowed = static_cast<uint16_t>(allowed & ~(1u << rb));
    list = rng_.subset(allowed, 35);
    if (list == 0) list = 1u << pick(allowed);
  } else {
    list = rng_.subset(0xFFFF, 30);
    if (rng_.chance(3)) list = 0;  // an empty list stores R15 and moves the base by 64
  }
  w_.arm(arm_block(cond, load, p, u, user, w, rb, list));
}

void Generator::arm_swap(Ctx& c) {
  const int rn = pointer(c, rng_.chance(60) ? 3 : 0);
  const uint16_t free = static_cast<uint16_t>(writable(c) & ~(1u << rn));
  const int rd = pick(free);
  int rm;
  do rm = static_cast<int>(rng_.below(15));
  while (rm == rn);
  const bool byte = rng_.chance(40);
  w_.arm(rng_.cond() << 28 | 0x01000090u | (byte ? 1u : 0u) << 22 | uint32_t(rn) << 16 | uint32_t(rd) << 12 |
         uint32_t(rm));
}

void Generator::arm_psr(Ctx& c) {
  const uint32_t cond = rng_.cond();
  const uint32_t r = rng_.below(100);
  if (r < 30) {
    w_.arm(arm_mrs(cond, rng_.chance(40), pick(writable(c))));
    return;
  }
  if (r < 55) {
    // The flags from an immediate or from a register; the register's other bits of the byte go too.
    if (rng_.chance(50)) {
      w_.arm(arm_msr_imm(cond, false, 8, 4, rng_.below(256)));
    } else {
      w_.arm(arm_msr_reg(cond, false, 8, static_cast<int>(rng_.below(15))));
    }
    return;
  }
  if (r < 70) {
    // Fields without the control byte: the reserved bits only.
    const uint32_t mask = rng_.chance(50) ? 2 : rng_.range(2, 7) & ~1u;
    w_.arm(arm_msr_reg(cond, false, mask | (rng_.chance(50) ? 8u : 0u), static_cast<int>(rng_.below(15))));
    return;
  }
  if (c.mode == kModeUser) {
    // User code may write only the flags: the control byte stays.
    w_.arm(arm_msr_reg(cond, false, rng_.range(1, 15), static_cast<int>(rng_.below(15))));
    return;
  }
  if (has_spsr(c.mode)) {
    if (rng_.chance(50)) {
      w_.arm(arm_msr_imm(cond, true, rng_.range(1, 15), rng_.below(16), rng_.below(256)));
    } else {
      w_.arm(arm_msr_reg(cond, true, rng_.range(1, 15), static_cast<int>(rng_.below(15))));
    }
    return;
  }
  // System mode has no SPSR: a write of one changes nothing.
  if (rng_.chance(50)) {
    w_.arm(arm_msr_reg(cond, true, rng_.range(1, 15), static_cast<int>(rng_.below(15))));
    return;
  }
  w_.arm(arm_mrs(cond, false, pick(writable(c))));
}

// STMFD SP!, then a few instructions, then LDMFD SP! of as many registers.
void Generator::arm_push_pop(Ctx& c) {
  const uint16_t free = writable(c);
  uint32_t pushed = rng_.subset(0x7FFF & ~(1u << 13), 25);
  if (pushed == 0) pushed = 1u << rng_.below(13);
  const int n = __builtin_popcount(pushed);
  if (__builtin_popcount(free) < n) return;
  w_.arm(arm_push(pushed));
  Ctx inner = c;
  inner.stack_guard += 4u * static_cast<uint32_t>(n);
  inner.loop = true;  // nothing that moves SP in between
  body(inner, static_cast<int>(rng_.below(4)));
  uint32_t popped = 0;
  while (__builtin_popcount(popped) < n) popped |= 1u << pick(static_cast<uint16_t>(free & ~popped));
  w_.arm(arm_pop(popped));
}

void Generator::arm_mode_change(Ctx& c) {
  if (c.mode == kModeUser) {
    // Ignored in User mode.
    w_.arm(arm_msr_imm(kCondAl, false, 1, 0, 0xC0 | kModeSys));
    return;
  }
  uint32_t mode = kPrivilegedModes[rng_.below(6)];
  if (block_index_ >= user_from_) mode = kModeUser;
  if (rng_.chance(50)) {
    w_.arm(arm_msr_imm(kCondAl, false, rng_.chance(50) ? 1 : 9, 0, 0xC0 | mode));
  } else {
    // The usual read-modify-write, which keeps T, I and F.
    const int rx = pick(writable(c));
    w_.arm(arm_mrs(kCondAl, false, rx));
    w_.arm(arm_dp_imm(kCondAl, 14, false, rx, rx, 0, 0x1F));
    w_.arm(arm_dp_imm(kCondAl, 12, false, rx, rx, 0, mode));
    w_.arm(arm_msr_reg(kCondAl, false, rng_.chance(50) ? 1 : 9, rx));
  }
  c.mode = mode;
}

// A forward branch over a few instructions.
void Generator::arm_skip(Ctx& c) {
  const int over = w_.label();
  Writer* w = &w_;
  const uint32_t cond = rng_.chance(20) ? kCondAl : rng_.below(14);
  w_.arm([w, over, cond](uint32_t pc) { return arm_branch(cond, false, pc, w->at(over)); });
  Ctx inner = c;
  inner.loop = true;
  inner.skip = true;
  body(inner, static_cast<int>(rng_.range(1, 4)));
  w_.place(over);
}

// ---- Thumb instructions -------------------------------------------------------------------------------

void Generator::thumb_simple(Ctx& c) {
  const uint16_t free = writable(c);
  switch (rng_.below(5)) {
    case 0:
      w_.thumb(t_shift(rng_.below(3), rng_.below(32), any_low(), pick(free)));
      return;
    case 1:
      w_.thumb(t_addsub(rng_.chance(50), rng_.chance(50), rng_.below(8), any_low(), pick(free)));
      return;
    case 2: {
      const uint32_t op = rng_.below(4);
      w_.thumb(t_imm8(op, op == 1 ? any_low() : pick(free), rng_.below(256)));
      return;
    }
    case 3: {
      const uint32_t op = rng_.below(16);
      const bool no_result = op == 8 || op == 10 || op == 11;  // TST, CMP, CMN
      w_.thumb(t_alu(op, any_low(), no_result ? any_low() : pick(free)));
      return;
    }
    default:
      if (rng_.chance(50)) {
        load_literal(c, pick(free), [v = rng_.data()] { return v; });
      } else {
        w_.thumb(t_address(rng_.chance(50), pick(free), rng_.below(256)));
      }
      return;
  }
}

// ADD, CMP and MOV with a high register; never into SP or PC here.
void Generator::thumb_hireg(Ctx& c) {
  const uint32_t op = rng_.below(3);
  const int rs = static_cast<int>(rng_.below(16));
  int rd;
  if (op == 1) {
    rd = static_cast<int>(rng_.below(16));
    if (rd < 8 && rs < 8) rd += 8;
  } else {
    const uint16_t choice =
        static_cast<uint16_t>(rs < 8 ? high_writable(c) : (high_writable(c) | writable(c)));
    rd = pick(choice);
  }
  w_.thumb(t_hireg(op, rd, rs));
}

void Generator::thumb_memory(Ctx& c) {
  const uint16_t free = writable(c);
  const uint32_t form = rng_.below(100);
  if (form < 35) {
    // Register offset: LSR Ro, Rx, #22 bounds it to 0-1023.
    const int rb = pointer(c, rng_.chance(60) ? 3 : 0);
    const int ro = pick(static_cast<uint16_t>(free & ~(1u << rb)));
    w_.thumb(t_shift(1, 22, any_low(), ro));
    const uint32_t op = rng_.below(8);
    const bool load = op == 2 || op == 3 || op >= 5;
    w_.thumb(t_mem_reg(op, ro, rb, load ? pick(free) : any_low()));
    return;
  }
  if (form < 75) {
    const int rb = rng_.chance(25) ? 7 : pointer(c, rng_.chance(60) ? 3 : 0);
    const bool load = rng_.chance(55);
    const int rd = load ? pick(free) : any_low();
    const uint32_t kind = rng_.below(3);
    if (kind == 2) {
      w_.thumb(t_mem_half(load, rng_.below(32), rb, rd));
    } else {
      w_.thumb(t_mem_imm(kind == 1, load, rng_.below(32), rb, rd));
    }
    return;
  }
  // SP-relative; a store stays above the frames that live above SP.
  const bool load = rng_.chance(50) || c.stack_guard > 1020;
  uint32_t words = rng_.below(256);
  if (!load && words * 4 < c.stack_guard) words = c.stack_guard / 4 + rng_.below(256 - c.stack_guard / 4);
  w_.thumb(t_sp_mem(load, load ? pick(free) : any_low(), words));
}

void Generator::thumb_block_transfer(Ctx& c) {
  const uint16_t free = writable(c);
  const int rb = pointer(c, rng_.chance(80) ? 3 : 0);
  const bool load = rng_.chance(50);
  uint32_t list;
  if (load) {
    list = rng_.subset(free, 35);
  } else {
    // The base in the list stores its old value when it is the lowest, the new one otherwise.
    list = rng_.subset(0xFF, 35);
  }
  if (list == 0) list = 1u << pick(load ? free : uint16_t{0xFF});
  w_.thumb(t_block(load, rb, list));
}

// Balanced stack use: PUSH/POP around a few instructions, or SP moved down and back.
void Generator::thumb_stack(Ctx& c) {
  const uint16_t free = writable(c);
  Ctx inner = c;
  inner.loop = true;
  if (rng_.chance(30)) {
    const uint32_t words = rng_.range(1, 127);
    w_.thumb(t_sp_adjust(true, words));
    inner.stack_guard += 4 * words;
    body(inner, static_cast<int>(rng_.below(4)));
    w_.thumb(t_sp_adjust(false, words));
    return;
  }
  uint32_t pushed = rng_.subset(0xFF, 30);
  const bool lr = rng_.chance(30);
  if (pushed == 0 && !lr) pushed = 1u << rng_.below(8);
  const int n = __builtin_popcount(pushed) + (lr ? 1 : 0);
  if (__builtin_popcount(free) < n) return;
  w_.thumb(t_push(pushed, lr));
  inner.stack_guard += 4u * static_cast<uint32_t>(n);
  body(inner, static_cast<int>(rng_.below(4)));
  uint32_t popped = 0;
  while (__builtin_popcount(popped) < n) popped |= 1u << pick(static_cast<uint16_t>(free & ~popped));
  w_.thumb(t_pop(popped, false));
}

void Generator::thumb_skip(Ctx& c) {
  const int over = w_.label();
  Writer* w = &w_;
  if (rng_.chance(25)) {
    w_.thumb([w, over](uint32_t pc) { return t_branch(pc, w->at(over)); });
  } else {
    const uint32_t cond = rng_.below(14);
    w_.thumb([w, over, cond](uint32_t pc) { return t_bcond(cond, pc, w->at(over)); });
  }
  Ctx inner = c;
  inner.loop = true;
  inner.skip = true;
  body(inner, static_cast<int>(rng_.range(1, 4)));
  w_.place(over);
}

// ---- either state ---------------------------------------------------------------------------------------

// BIOS calls that return at once: division (by a small divisor, or either way round), square root, arc
// tangents, and a number the BIOS ignores.
void Generator::swi(Ctx& c) {
  static constexpr uint32_t kNumbers[] = {6, 7, 8, 9, 10, 0x2F};
  const uint32_t number = kNumbers[rng_.below(6)];
  if (c.protect & 0xF) return;                                 // the call returns results in R0-R3
  if (c.mode == kModeSvc && (c.protect & (1u << 14))) return;  // it would overwrite a leaf's return address
  if (number == 6) {
    if (c.thumb) {
      w_.thumb(t_imm8(0, 1, rng_.range(1, 255)));
    } else {
      w_.arm(arm_mov_imm(1, rng_.range(1, 255)));
    }
  }
  if (c.thumb) {
    w_.thumb(t_swi(number));
  } else {
    w_.arm(arm_swi(rng_.chance(80) ? kCondAl : rng_.below(14), number << 16 | rng_.below(0x10000)));
  }
}

// MOV C, #n; head: body; SUBS C, C, #1; BNE head.
void Generator::loop(Ctx& c) {
  const int counter = pick(writable(c));
  Ctx inner = c;
  inner.loop = true;
  inner.protect = static_cast<uint16_t>(inner.protect | (1u << counter));
  const uint32_t times = rng_.range(1, 4);
  const int head = w_.label();
  Writer* w = &w_;
  if (c.thumb) {
    w_.thumb(t_imm8(0, counter, times));
    w_.place(head);
    body(inner, static_cast<int>(rng_.range(1, 7)));
    w_.thumb(t_imm8(3, counter, 1));
    w_.thumb([w, head](uint32_t pc) { return t_bcond(1, pc, w->at(head)); });
    return;
  }
  w_.arm(arm_mov_imm(counter, times));
  w_.place(head);
  body(inner, static_cast<int>(rng_.range(1, 7)));
  w_.arm(arm_dp_imm(kCondAl, 2, true, counter, counter, 0, 1));
  w_.arm([w, head](uint32_t pc) { return arm_branch(1, false, pc, w->at(head)); });
}

// A Thumb "BX Rn" that Thumb code calls with BL to reach an ARM routine or code in IWRAM.
int Generator::veneer(int reg) {
  const auto it = veneers_.find(reg);
  if (it != veneers_.end()) return it->second;
  const int l = w_.label();
  veneers_[reg] = l;
  return l;
}

void Generator::call(Ctx& c) {
  SubRequest r;
  r.label = w_.label();
  r.caller_thumb = c.thumb;
  r.ctx = c;
  r.ctx.depth = c.depth + 1;
  r.ctx.top = false;
  r.ctx.loop = false;
  r.ctx.protect = 0;
  r.ctx.ram = rng_.chance(25);
  r.ctx.thumb = rng_.chance(50);
  r.leaf = rng_.chance(30);
  Writer* w = &w_;
  const int label = r.label;
  const bool callee_thumb = r.ctx.thumb;
  const bool direct = !r.ctx.ram && callee_thumb == c.thumb;
  if (direct) {
    if (c.thumb) {
      w_.thumb([w, label](uint32_t pc) {
        const int32_t offset = static_cast<int32_t>(w->at(label) - (pc + 4));
        return 0xF000u | ((static_cast<uint32_t>(offset) >> 12) & 0x7FFu);
      });
      w_.thumb([w, label](uint32_t pc) {
        const int32_t offset = static_cast<int32_t>(w->at(label) - (pc + 2));
        return 0xF800u | ((static_cast<uint32_t>(offset) >> 1) & 0x7FFu);
      });
    } else {
      const uint32_t cond = rng_.chance(70) ? kCondAl : rng_.below(14);
      w_.arm([w, label, cond](uint32_t pc) { return arm_branch(cond, true, pc, w->at(label)); });
    }
  } else {
    const int rx = pick(writable(c) & ~(1u << 14) & (c.thumb ? kThumbLow : 0xFFFF));
    load_literal(c, rx, [w, label, callee_thumb] { return w->at(label) | (callee_thumb ? 1u : 0u); });
    if (c.thumb) {
      const int v = veneer(rx);
      w_.thumb([w, v](uint32_t pc) {
        const int32_t offset = static_cast<int32_t>(w->at(v) - (pc + 4));
        return 0xF000u | ((static_cast<uint32_t>(offset) >> 12) & 0x7FFu);
      });
      w_.thumb([w, v](uint32_t pc) {
        const int32_t offset = static_cast<int32_t>(w->at(v) - (pc + 2));
        return 0xF800u | ((static_cast<uint32_t>(offset) >> 1) & 0x7FFu);
      });
    } else {
      w_.arm(arm_dp_reg(kCondAl, 13, false, 0, 14, 15, 0, 0));  // MOV LR, PC: the address after the BX
      w_.arm(arm_bx(kCondAl, rx));
    }
  }
  subs_.push_back(r);
  // The return point is code too: configured, so that no guess of the translator's takes its bytes for the
  // other instruction set.
  const int back = w_.label();
  w_.place(back);
  entries_.push_back({back, c.thumb});
}

void Generator::one(Ctx& c) {
  const uint32_t r = rng_.below(1000);
  // A leaf keeps its return address in LR, which a call would overwrite.
  const bool calls = !c.loop && !c.ram && c.depth < 2 && !(c.protect & (1u << 14));
  if (r < 8) {
    swi(c);
    return;
  }
  if (r < 40 && !c.loop) {
    loop(c);
    return;
  }
  if (r < 80 && calls) {
    call(c);
    return;
  }
  if (r < 115 && !c.skip) {
    if (c.thumb) {
      thumb_skip(c);
    } else {
      arm_skip(c);
    }
    return;
  }
  if (r < 150 && !c.loop) {
    if (c.thumb) {
      thumb_stack(c);
    } else {
      arm_push_pop(c);
    }
    return;
  }
  if (c.thumb) {
    if (r < 560) {
      thumb_simple(c);
    } else if (r < 650) {
      thumb_hireg(c);
    } else if (r < 900) {
      thumb_memory(c);
    } else {
      thumb_block_transfer(c);
    }
    return;
  }
  if (r < 175 && c.top && !c.loop) {
    arm_mode_change(c);
  } else if (r < 520) {
    arm_data_processing(c);
  } else if (r < 600) {
    arm_multiply(c);
  } else if (r < 730) {
    arm_single(c);
  } else if (r < 810) {
    arm_halfword(c);
  } else if (r < 890) {
    arm_block_transfer(c);
  } else if (r < 920) {
    arm_swap(c);
  } else {
    arm_psr(c);
  }
}

void Generator::body(Ctx& c, int count) {
  for (int i = 0; i < count; ++i) one(c);
}

// The transfer that ends a block of the main chain; returns the state the next block runs in.
Ctx Generator::end_block(Ctx& c, int next) {
  Ctx n = c;
  Writer* w = &w_;
  const uint16_t free = writable(c);
  const uint32_t r = rng_.below(100);
  if (c.thumb) {
    if (r < 25) {
      w_.thumb([w, next](uint32_t pc) { return t_branch(pc, w->at(next)); });
      return n;
    }
    if (r < 50) {
      n.thumb = rng_.chance(50);
      const int rx = rng_.chance(25) ? 8 + static_cast<int>(rng_.below(5)) : pick(free);
      const bool thumb = n.thumb;
      if (rx >= 8) {
        const int low = pick(free);
        load_literal(c, low, [w, next, thumb] { return w->at(next) | (thumb ? 1u : 0u); });
        w_.thumb(t_hireg(2, rx, low));
      } else {
        load_literal(c, rx, [w, next, thumb] { return w->at(next) | (thumb ? 1u : 0u); });
      }
      w_.thumb(t_bx(rx));
      return n;
    }
    if (r < 62) {
      // MOV PC, Rx keeps the state; bit 0 of the value does not matter.
      const int rx = pick(free);
      const uint32_t low_bit = rng_.below(2);
      load_literal(c, rx, [w, next, low_bit] { return w->at(next) | low_bit; });
      w_.thumb(t_hireg(2, 15, rx));
      return n;
    }
    if (r < 72) {
      // ADD PC, Rx with the distance from the PC the ADD reads.
      const int rx = pick(free);
      const int add = w_.label();
      load_literal(c, rx, [w, next, add] { return w->at(next) - (w->at(add) + 4); });
      w_.place(add);
      w_.thumb(t_hireg(0, 15, rx));
      return n;
    }
    if (r < 85) {
      const int rx = pick(free);
      load_literal(c, rx, [w, next] { return w->at(next) | 1u; });
      w_.thumb(t_push(1u << rx, false));
      w_.thumb(t_pop(0, true));
      return n;
    }
    // BX PC: the ARM block follows at the next word. The pool goes first, jumped over.
    if (w_.pool_pending()) {
      const int over = w_.label();
      w_.thumb([w, over](uint32_t pc) { return t_branch(pc, w->at(over)); });
      w_.flush_pool();
      w_.place(over);
    }
    if (w_.here() & 2) w_.thumb(kThumbNop);
    w_.thumb(t_bx(15));
    w_.thumb(kThumbNop);
    n.thumb = false;
    bx_pc_pending_ = true;
    return n;
  }

  if (r < 15 || (r < 30 && has_spsr(c.mode))) {
    if (has_spsr(c.mode) && block_index_ < user_from_) {
      // Exception return: SPSR names the next mode and state, then MOVS PC / SUBS PC / LDM ^ with PC.
      n.mode = kPrivilegedModes[rng_.below(6)];
      n.thumb = rng_.chance(50);
      const uint32_t psr = 0xC0u | n.mode | (n.thumb ? 0x20u : 0u);
      const int rx = pick(free);
      w_.arm(arm_mov_imm(rx, psr));
      if (rng_.chance(50)) w_.arm(arm_dp_imm(kCondAl, 12, false, rx, rx, 4, rng_.below(16) << 4));
      w_.arm(arm_msr_reg(kCondAl, true, rng_.chance(50) ? 9 : 15, rx));
      const uint32_t form = rng_.below(3);
      // The LDM form pushes {Rz, Ry} and pops {Rz, PC}: Ry, the higher register, holds the target.
      const int ry = pick(static_cast<uint16_t>(form == 2 ? free & ~1u : free));
      const uint32_t extra = form == 1 ? 4u : 0u;
      load_literal(c, ry, [w, next, extra] { return w->at(next) + extra; });
      if (form == 0) {
        w_.arm(arm_dp_reg(kCondAl, 13, true, 0, 15, ry, 0, 0));  // MOVS PC, Ry
      } else if (form == 1) {
        w_.arm(arm_dp_imm(kCondAl, 2, true, ry, 15, 0, 4));  // SUBS PC, Ry, #4
      } else {
        const int rz = pick(static_cast<uint16_t>(free & ((1u << ry) - 1u)));
        w_.arm(arm_push((1u << ry) | (1u << rz)));
        w_.arm(arm_block(kCondAl, true, false, true, true, true, 13,
                         (1u << rz) | 0x8000u));  // LDMFD SP!, {Rz, PC}^
      }
      return n;
    }
  }
  if (r < 35) {
    const uint32_t cond = rng_.below(14);
    w_.arm([w, next, cond](uint32_t pc) { return arm_branch(cond, false, pc, w->at(next)); });
    w_.arm([w, next](uint32_t pc) { return arm_branch(kCondAl, false, pc, w->at(next)); });
    return n;
  }
  if (r < 55) {
    n.thumb = rng_.chance(60);
    const int rx = pick(free);
    const bool thumb = n.thumb;
    load_literal(c, rx, [w, next, thumb] { return w->at(next) | (thumb ? 1u : 0u); });
    if (rng_.chance(30)) w_.arm(arm_bx(rng_.below(14), rx));
    w_.arm(arm_bx(kCondAl, rx));
    return n;
  }
  if (r < 65) {
    const int rx = pick(free);
    load_literal(c, rx, [w, next] { return w->at(next); });
    w_.arm(arm_dp_reg(kCondAl, 13, false, 0, 15, rx, 0, 0));  // MOV PC, Rx
    return n;
  }
  if (r < 75) {
    load_literal(c, 15, [w, next] { return w->at(next); });  // LDR PC, =next
    return n;
  }
  if (r < 85) {
    const int rx = pick(free);
    load_literal(c, rx, [w, next] { return w->at(next); });
    w_.arm(arm_sdt_imm(kCondAl, false, false, true, false, true, 13, rx, 4));  // STR Rx, [SP, #-4]!
    if (rng_.chance(50)) {
      w_.arm(arm_pop(0x8000));
    } else {
      w_.arm(arm_sdt_imm(kCondAl, true, false, false, true, false, 13, 15, 4));  // LDR PC, [SP], #4
    }
    return n;
  }
  w_.arm([w, next](uint32_t pc) { return arm_branch(kCondAl, false, pc, w->at(next)); });
  return n;
}

// The body of a block or a routine. A pool that grows far from its first load is placed early, jumped
// over, so that every literal stays within reach of a Thumb load.
void Generator::long_body(Ctx& c, int count) {
  Writer* w = &w_;
  for (int i = 0; i < count; ++i) {
    one(c);
    if (w_.pool_age() < 600) continue;
    const int over = w_.label();
    if (c.thumb) {
      w_.thumb([w, over](uint32_t pc) { return t_branch(pc, w->at(over)); });
    } else {
      w_.arm([w, over](uint32_t pc) { return arm_branch(kCondAl, false, pc, w->at(over)); });
    }
    w_.flush_pool();
    w_.place(over);
  }
}

// A routine that the main chain or another routine calls: it saves what it uses, runs a body and returns
// in the caller's state.
void Generator::subroutine(const SubRequest& r) {
  Ctx c = r.ctx;
  w_.cur = c.ram ? &w_.ram : &w_.rom;
  w_.align4();
  w_.place(r.label);
  if (!c.ram) entries_.push_back({r.label, c.thumb});
  // A return that stays in Thumb state may pop PC; every other return exchanges.
  const bool pop_pc = !r.leaf && c.thumb == r.caller_thumb && rng_.chance(60);
  uint32_t saved = rng_.subset(c.thumb ? 0xFF : 0x1F7F, 20) & ~(1u << 7);
  if (c.thumb && (kThumbLow & ~saved) == 0) saved &= ~1u;  // a low register stays free for the return
  if (r.leaf) {
    c.protect = 1u << 14;
    long_body(c, static_cast<int>(rng_.range(2, 16)));
    if (c.thumb) {
      w_.thumb(rng_.chance(50) || !r.caller_thumb ? t_bx(14) : t_hireg(2, 15, 14));
    } else {
      w_.arm(rng_.chance(50) || r.caller_thumb ? arm_bx(kCondAl, 14)
                                               : arm_dp_reg(kCondAl, 13, false, 0, 15, 14, 0, 0));
    }
    w_.flush_pool();
    return;
  }
  const uint32_t words = static_cast<uint32_t>(__builtin_popcount(saved)) + 1;
  c.stack_guard += 4 * words;
  if (c.thumb) {
    w_.thumb(t_push(saved & 0xFF, true));
  } else {
    w_.arm(arm_push(saved | 0x4000u));
  }
  long_body(c, static_cast<int>(rng_.range(2, 20)));
  if (c.thumb) {
    if (pop_pc) {
      w_.thumb(t_pop(saved & 0xFF, true));
    } else {
      // POP the saved registers and the return address into a free low register, then BX it.
      const int rk = pick(static_cast<uint16_t>(kThumbLow & ~saved));
      // The return address is the highest word: it must land in the highest register popped.
      uint32_t list = saved & 0xFF;
      if (rk < 31 - __builtin_clz(list | 1u) && list != 0) {
        w_.thumb(t_pop(list, false));
        w_.thumb(t_pop(1u << rk, false));
      } else {
        w_.thumb(t_pop(list | (1u << rk), false));
      }
      w_.thumb(t_bx(rk));
    }
  } else if (pop_pc || (!r.caller_thumb && rng_.chance(50))) {
    w_.arm(arm_pop(saved | 0x8000u));
  } else {
    w_.arm(arm_pop(saved | 0x4000u));
    w_.arm(arm_bx(kCondAl, 14));
  }
  w_.flush_pool();
}

void Generator::prologue(int first, const Ctx& first_ctx) {
  Ctx c;  // ARM, System mode at the cartridge entry
  for (const ModeStack& s : kStacks) {
    w_.arm(arm_msr_imm(kCondAl, false, 1, 0, 0xC0 | s.mode));
    load_constant(c, 13, s.sp);
    load_constant(c, 14, rng_.data());
    if (has_spsr(s.mode)) {
      load_constant(c, 0, rng_.next());
      w_.arm(arm_msr_reg(kCondAl, true, 15, 0));
    }
    if (s.mode == kModeFiq) {
      for (int r = 8; r <= 12; ++r) load_constant(c, r, rng_.data());
    }
  }
  // Copies: the two buffers' first contents and the IWRAM code, 32 bytes a pass.
  Writer* w = &w_;
  const auto copy = [&](int source, uint32_t destination, std::function<uint32_t()> bytes) {
    load_literal(c, 0, [w, source] { return w->at(source); });
    load_constant(c, 1, destination);
    load_literal(c, 2, [destination, bytes] { return destination + bytes(); });
    const int head = w_.label();
    w_.place(head);
    w_.arm(arm_block(kCondAl, true, false, true, false, true, 0, 0x0F78));   // LDMIA R0!, {R3-R6, R8-R11}
    w_.arm(arm_block(kCondAl, false, false, true, false, true, 1, 0x0F78));  // STMIA R1!, ...
    w_.arm(arm_dp_reg(kCondAl, 10, true, 1, 0, 2, 0, 0));                    // CMP R1, R2
    w_.arm([w, head](uint32_t pc) { return arm_branch(3, false, pc, w->at(head)); });  // BCC
  };
  copy(ewram_data_, kEwramBuffer, [] { return kBufferBytes; });
  copy(iwram_data_, kIwramBuffer, [] { return kBufferBytes; });
  copy(ram_source_, kRamCodeBase, [w] { return (static_cast<uint32_t>(w->ram.bytes.size()) + 31u) & ~31u; });
  load_constant(c, 7, kR7);
  for (int r : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14}) load_constant(c, r, rng_.data());
  w_.arm(arm_msr_imm(kCondAl, false, 8, 4, rng_.below(16) << 4));
  if (first_ctx.thumb) {
    load_literal(c, 0, [w, first] { return w->at(first) | 1u; });
    w_.arm(arm_bx(kCondAl, 0));
  } else {
    w_.arm([w, first](uint32_t pc) { return arm_branch(kCondAl, false, pc, w->at(first)); });
  }
  w_.flush_pool();
}

StreamProgram Generator::run() {
  // Header: the branch to the entry; the rest is zero (our BIOS checks none of it).
  w_.arm(0xEA000000u | ((kHeaderSize - 8) >> 2));
  while (w_.here() < kRomBase + kHeaderSize) w_.put(1, 0);

  ewram_data_ = w_.label();
  iwram_data_ = w_.label();
  ram_source_ = w_.label();
  if (rng_.chance(40)) user_from_ = options_.blocks * 3 / 4;

  Ctx c;
  c.thumb = rng_.chance(50);
  int current = w_.label();
  prologue(current, c);

  for (block_index_ = 0; block_index_ < options_.blocks; ++block_index_) {
    if (!bx_pc_pending_) w_.align4();
    bx_pc_pending_ = false;
    w_.place(current);
    entries_.push_back({current, c.thumb});
    if (!c.thumb && block_index_ == user_from_ && c.mode != kModeUser) {
      w_.arm(arm_msr_imm(kCondAl, false, 1, 0, 0xC0 | kModeUser));
      c.mode = kModeUser;
    }
    long_body(c, static_cast<int>(rng_.range(4, 28)));
    const int next = w_.label();
    c = end_block(c, next);
    w_.flush_pool();
    current = next;
  }
  if (!bx_pc_pending_) w_.align4();
  w_.place(current);
  entries_.push_back({current, c.thumb});
  Writer* w = &w_;
  if (c.thumb) {
    w_.thumb([w, current](uint32_t pc) { return t_branch(pc, w->at(current)); });
  } else {
    w_.arm([w, current](uint32_t pc) { return arm_branch(kCondAl, false, pc, w->at(current)); });
  }

  // Called routines, then the veneers, then the IWRAM code's bytes and the buffers' contents.
  while (!subs_.empty()) {
    const SubRequest r = subs_.front();
    subs_.pop_front();
    subroutine(r);
    w_.cur = &w_.rom;
  }
  for (const auto& [reg, label] : veneers_) {
    w_.align4();
    w_.place(label);
    entries_.push_back({label, true});
    w_.thumb(t_bx(reg));
  }
  if (w_.ram.bytes.size() > kRamCodeLimit) Writer::fail("IWRAM code too large");
  w_.align4();
  w_.place(ram_source_);
  w_.rom.bytes.insert(w_.rom.bytes.end(), w_.ram.bytes.begin(), w_.ram.bytes.end());
  while (w_.rom.bytes.size() & 31) w_.put(1, 0);
  w_.place(ewram_data_);
  for (uint32_t i = 0; i < kBufferBytes / 4; ++i) w_.put(4, rng_.data());
  w_.place(iwram_data_);
  for (uint32_t i = 0; i < kBufferBytes / 4; ++i) w_.put(4, rng_.data());
  w_.put(4, 0);  // room for the copy's last pass to read past the end

  // The IWRAM code was written into its own section; encode it there, then copy the result again.
  const size_t ram_offset = w_.at(ram_source_) - kRomBase;
  w_.finish();
  std::copy(w_.ram.bytes.begin(), w_.ram.bytes.end(),
            w_.rom.bytes.begin() + static_cast<std::ptrdiff_t>(ram_offset));

  StreamProgram out;
  out.rom = w_.rom.bytes;
  out.code_words = static_cast<uint32_t>(w_.code_count());
  char line[160];
  std::snprintf(line, sizeof line, "# stream program, seed %llu\n",
                static_cast<unsigned long long>(options_.seed));
  out.config = line;
  for (const Entry& e : entries_) {
    std::snprintf(line, sizeof line, "\n[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\n", w_.at(e.label),
                  e.thumb ? "thumb" : "arm");
    out.config += line;
  }
  return out;
}

}  // namespace

StreamProgram generate_stream(const StreamOptions& options) {
  return Generator(options).run();
}

bool write_stream(const StreamProgram& program, const std::string& prefix, std::string* error) {
  const auto write = [&](const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (out.flush()) return true;
    if (error) *error = "cannot write " + path;
    return false;
  };
  return write(prefix + ".gba", program.rom.data(), program.rom.size()) &&
         write(prefix + ".toml", program.config.data(), program.config.size());
}

}  // namespace stream
