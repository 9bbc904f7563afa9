// The C emitter's body and instruction frame: analysis of the function, resume switch, labels, the frame
// around every instruction and the dispatch to the lowering of each instruction class.
#include "armv4t/arm_codegen.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

#include "armv4t/arm_codegen_internal.h"
#include "armv4t/cycles.h"
#include "armv4t/decoder.h"
#include "armv4t/disassembler.h"

namespace armv4t {

namespace {

void append_formatted(std::string& out, const char* format, va_list args) {
  char buffer[512];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(length));
  } else {
    std::string longer(static_cast<size_t>(length) + 1, '\0');
    if (std::vsnprintf(longer.data(), longer.size(), format, again) == length) {
      out.append(longer.data(), static_cast<size_t>(length));
    }
  }
  va_end(again);
}

bool is_data_processing(uint16_t kind) { return kind >= kOpAnd && kind <= kOpMvn; }
bool is_compare(uint16_t kind) { return kind >= kOpTst && kind <= kOpCmn; }
bool is_single_load(uint16_t kind) {
  return kind == kOpLdr || kind == kOpLdrb || kind == kOpLdrh || kind == kOpLdrsb || kind == kOpLdrsh;
}

// Instructions whose own fetch is a non-sequential access: the data access (or the multiplier) breaks the
// sequential fetch stream.
bool fetch_is_nonsequential(uint16_t kind) {
  return (kind >= kOpLdr && kind <= kOpSwpb) || (kind >= kOpMul && kind <= kOpSmlal);
}

// Class base, plus the register-shift cycle, plus the refill of a computed R15 write.
uint32_t base_cycles(const DecodedInsn& insn) {
  uint32_t cycles = insn_cycle_class(insn.kind);
  const uint16_t kind = insn.kind;
  if (is_data_processing(kind) && insn.op2.is_register && insn.op2.shift.by_register) cycles += 1;
  if (((is_data_processing(kind) && !is_compare(kind)) || is_single_load(kind)) && insn.rd == 15) cycles += 2;
  if (kind == kOpLdm && (insn.block.reg_list == 0 || (insn.block.reg_list & 0x8000u))) cycles += 2;
  return cycles;
}

// The cycle text the frame assigns: the base, the own fetch wait and, for a branch to a constant target,
// the refill of the target region, in both forms, as the interpreter charges them.
std::string cycle_assignment(const DecodedInsn& insn, const EmitFunctionContext&) {
  std::string text;
  append_format(text, "%uu", base_cycles(insn));
  const std::string own = region_wait_term(insn.address, insn.thumb, !fetch_is_nonsequential(insn.kind));
  if (!own.empty()) text += " + " + own;
  if (insn.kind == kOpB || insn.kind == kOpBl) text += constant_refill_terms(insn.branch_target, insn.thumb);
  return text;
}

// Comments hold disassembly only, without the address and mode the frame already names; nothing in it may
// close the comment early.
std::string comment_safe(std::string text) {
  if (text.size() > 11 && text[8] == ' ' && text[10] == ' ') text.erase(0, 11);
  for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) text.replace(at, 2, "* /");
  return text;
}

void append_gap(std::string& out, const DecodedInsn& insn, const std::string& indent) {
  append_line(out, indent, "runtime_unimplemented_op(\"%s\", %s); return;", op_kind_name(insn.kind),
              literal(insn.address).c_str());
}

// Calls a body may make without a look at the clock or the guest state beyond its own: the flag updates,
// the condition test, the shifter and cycle helpers, and the tick and trace forms that keep the routine's
// own cycle count in order.
constexpr std::string_view kPureCalls[] = {
    "arm_cond_passes",  "arm_set_nz",       "arm_set_nzc_logic",    "arm_set_nzcv_add", "arm_set_nzcv_adc",
    "arm_set_nzcv_sub", "arm_set_nzcv_sbc", "cpsr_c",               "tr_shift_by_register", "TR_WAIT",
    "TR_MUL_CYCLES",    "runtime_mul_cycles", "TR_TICK",            "TR_TRACE_BRANCH",      "TR_FLAGS_SEEN",
    "TR_NEXT",          "TR_SET_PSR",       "TR_FLAGS_SEEN_BY",
    // The transfers hand the owed cycles over themselves, on the paths that call the entry points.
    "TR_LDR",           "TR_LDR_SLOW",      "TR_LDR_ROM",           "TR_STR",           "TR_LDM",
    "TR_STM",
};

// Whether every call in `body` is one of kPureCalls: such an instruction leaves the cycles of the
// routine's earlier instructions where they are; any other call first hands them to the clock.
bool calls_only_pure(const std::string& body) {
  const auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  for (size_t open = body.find('('); open != std::string::npos; open = body.find('(', open + 1)) {
    size_t start = open;
    while (start > 0 && word(body[start - 1])) --start;
    if (start == open) continue;  // a cast or a grouping
    const std::string_view name = std::string_view(body).substr(start, open - start);
    if (std::find(std::begin(kPureCalls), std::end(kPureCalls), name) == std::end(kPureCalls)) return false;
  }
  return true;
}

// The last line of a body always leaves the instruction: a tail macro, a goto, a return, or a call then a
// return.
bool leaves_routine(const std::string& body) {
  std::string_view text(body);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const size_t start = text.rfind('\n');
  if (start != std::string_view::npos) text.remove_prefix(start + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto ends_with = [&](std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
  };
  if (text.rfind("TESSARINE_TAIL_", 0) == 0 || text.rfind("goto ", 0) == 0) return true;
  return text.rfind("if", 0) != 0 && text.find('{') == std::string_view::npos && ends_with("return;");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The routine form of a body that calls the runtime: a full tick becomes the routine's own tick with the
// clock then completed (one hand-over of the owed cycles instead of two), and the routine reads its limit
// again after the calls wherever it goes on. Returns whether the body makes no call before that first
// hand-over, so that the instruction's head need not hand the owed cycles over first.
bool routine_calling_body(std::string& body, const std::string& indent, bool leaves) {
  replace_all(body, "runtime_tick(_c);", "TR_TICK(); TR_PUBLISH();");
  replace_all(body, "goto L_", "TR_LIMIT(); goto L_");
  if (!leaves) body += indent + "TR_LIMIT();\n";
  const size_t handed = body.find("TR_PUBLISH();");
  if (handed == std::string::npos) return false;
  std::string before = body.substr(0, handed);
  replace_all(before, "branch_refill_cycles(", "TR_WAIT(");
  // The calls after the hand-over see R15 as the body has set it.
  return calls_only_pure(before) && before.find("g_cpu.R[15] =") != std::string::npos;
}

bool lower(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
           const std::string& indent) {
  const uint16_t kind = insn.kind;
  if (is_data_processing(kind)) return emit_data_processing(out, insn, context, indent);
  switch (kind) {
    case kOpB:
    case kOpBl:
    case kOpBx:
    case kOpBlHi:
    case kOpBlLo:
      return emit_branch_exchange(out, insn, context, indent);
    case kOpLdr:
    case kOpStr:
    case kOpLdrb:
    case kOpStrb:
    case kOpLdrh:
    case kOpStrh:
    case kOpLdrsb:
    case kOpLdrsh:
      return emit_single_transfer(out, insn, context, indent);
    case kOpLdm:
    case kOpStm:
      return emit_block_transfer(out, insn, context, indent);
    case kOpSwp:
    case kOpSwpb:
      return emit_swap(out, insn, indent);
    case kOpMul:
    case kOpMla:
    case kOpUmull:
    case kOpUmlal:
    case kOpSmull:
    case kOpSmlal:
      return emit_multiply(out, insn, context, indent);
    case kOpSwi:
      return emit_swi(out, insn, indent);
    case kOpMrs:
    case kOpMsr:
      return emit_psr_transfer(out, insn, indent);
    default:
      return false;  // blx and anything unknown: gap text
  }
}

constexpr std::string_view kReservedWords[] = {
    "alignas",   "alignof",      "and",        "and_eq",    "asm",          "auto",          "bitand",
    "bitor",     "bool",         "break",      "case",      "catch",        "char",          "char16_t",
    "char32_t",  "char8_t",      "class",      "co_await",  "co_return",    "co_yield",      "compl",
    "concept",   "const",        "const_cast", "consteval", "constexpr",    "constinit",     "continue",
    "decltype",  "default",      "delete",     "do",        "double",       "dynamic_cast",  "else",
    "enum",      "explicit",     "export",     "extern",    "false",        "float",         "for",
    "friend",    "goto",         "if",         "inline",    "int",          "long",          "mutable",
    "namespace", "new",          "noexcept",   "not",       "not_eq",       "nullptr",       "operator",
    "or",        "or_eq",        "private",    "protected", "public",       "register",      "reinterpret_cast",
    "requires",  "restrict",     "return",     "short",     "signed",       "sizeof",        "static",
    "static_assert", "static_cast", "struct",  "switch",    "template",     "this",          "thread_local",
    "throw",     "true",         "try",        "typedef",   "typeid",       "typename",      "union",
    "unsigned",  "using",        "virtual",    "void",      "volatile",     "wchar_t",       "while",
    "xor",       "xor_eq",       "_Bool",      "_Atomic",
};

// Per-function analysis results.
struct Analysis {
  std::set<uint32_t> labels;  // goto targets
  std::unordered_set<uint32_t> idle_backedges;
  std::unordered_set<uint32_t> return_bx;
};

// Flag use of a data-processing instruction that sets the flags, for the dead-flag test.
bool is_flag_arithmetic(uint16_t kind) {
  return kind == kOpAdd || kind == kOpSub || kind == kOpRsb || kind == kOpCmp || kind == kOpCmn;
}
bool reads_carry_operand(const DecodedInsn& insn) {
  const Operand2& o = insn.op2;
  return o.is_register && !o.shift.by_register && o.shift.type == kShiftRor && o.shift.amount == 0;  // RRX
}
// A logical operation's C is its shifter's carry, or the old C when the shifter leaves it. A shift by a
// register may do either: it keeps C only when the register's low byte is 0.
bool logical_always_keeps_carry(const DecodedInsn& insn) {
  const Operand2& o = insn.op2;
  if (!o.is_register) return o.imm_carry == kCarryUnchanged;
  if (o.shift.by_register) return false;
  return o.shift.type == kShiftLsl && o.shift.amount == 0;
}
bool logical_may_keep_carry(const DecodedInsn& insn) {
  return logical_always_keeps_carry(insn) || (insn.op2.is_register && insn.op2.shift.by_register);
}
// An unconditional flag-setting data-processing instruction the body computes inline, with no call.
bool plain_flag_setter(const DecodedInsn& insn, const EmitFunctionContext& context) {
  return is_data_processing(insn.kind) && insn.set_flags && insn.cond == 14 && !insn.undefined && insn.rd != 15 &&
         !(context.runtime_immediates && context.runtime_immediates->count(insn.address));
}
// Whether `next` (the first flag setter after `insn`) sets every flag `insn` sets, and reads none of them first.
bool overwrites_flags(const DecodedInsn& insn, const DecodedInsn& next, const EmitFunctionContext& context) {
  if (!plain_flag_setter(insn, context) || !plain_flag_setter(next, context)) return false;
  if (reads_carry_operand(next)) return false;
  if (is_flag_arithmetic(next.kind)) return true;  // N, Z, C and V from its operands alone
  if (next.kind < kOpAnd || (next.kind > kOpEor && next.kind < kOpTst) || (next.kind > kOpTeq && next.kind < kOpOrr))
    return false;  // carry-reading arithmetic
  // A logical operation sets N and Z, and C unless it keeps it; it never sets V.
  const bool insn_logical = !is_flag_arithmetic(insn.kind) && !(insn.kind >= kOpAdc && insn.kind <= kOpRsc);
  if (!insn_logical) return false;
  return !logical_may_keep_carry(next) || logical_always_keeps_carry(insn);
}

// An instruction that may stand between a flag setter and the one that overwrites its flags: register work
// that neither reads nor sets a flag, cannot stop but in its tick, and whose cycles are a constant.
bool flag_neutral(const DecodedInsn& insn, const EmitFunctionContext& context) {
  const uint16_t kind = insn.kind;
  return is_data_processing(kind) && !is_compare(kind) && !insn.set_flags && insn.cond == 14 && !insn.undefined &&
         insn.rd != 15 && !(kind >= kOpAdc && kind <= kOpRsc) && !reads_carry_operand(insn) &&
         !(context.runtime_immediates && context.runtime_immediates->count(insn.address));
}

// At most this many flag-neutral instructions are looked past for the one that overwrites the flags.
constexpr size_t kFlagsLookahead = 4;

uint16_t register_bit(uint32_t n) { return static_cast<uint16_t>(1u << (n & 15)); }

bool clears_rd(uint16_t kind) {
  return (kind >= kOpAnd && kind <= kOpRsc) || (kind >= kOpOrr && kind <= kOpMvn) || is_single_load(kind) ||
         kind == kOpSwp || kind == kOpSwpb || kind == kOpMul || kind == kOpMla || kind == kOpMrs;
}

bool is_impure(const DecodedInsn& insn) {
  const uint16_t kind = insn.kind;
  if (kind == kOpUnd || kind >= kOpMsr) return true;
  switch (kind) {
    case kOpB:
    case kOpBl:
    case kOpBx:
    case kOpBlx:
    case kOpBlHi:
    case kOpBlLo:
    case kOpStr:
    case kOpStrb:
    case kOpStrh:
    case kOpLdm:
    case kOpStm:
    case kOpSwp:
    case kOpSwpb:
    case kOpSwi:
      return true;
    default:
      break;
  }
  if (kind >= kOpUmull && kind <= kOpSmlal) return insn.rd == 15 || insn.rn == 15;
  if (is_compare(kind)) return false;
  return insn.rd == 15;
}

// The routine form keeps each guest register that a pure body reads in a local _rN and writes every value
// through to g_cpu, so that whatever looks at g_cpu sees the registers as they are, while the bodies read
// them from host registers. The routine reads them again after every call (TR_REGS_IN, part of
// TR_LIMIT), so that none is live across one. R15 stays in g_cpu: the bodies read it as a constant.
constexpr std::string_view kRegisterText = "g_cpu.R[";
constexpr std::string_view kBlockLoadText = "TR_LDM(";

struct RegisterRef {
  size_t at = 0, end = 0;  // the text "g_cpu.R[n]"
  uint32_t n = 0;
  bool write = false;        // "g_cpu.R[n] = value"
  bool block_load = false;   // "TR_LDM(g_cpu.R[n], sequential);"
};

// The references to R0..R14 in `text`, in order.
std::vector<RegisterRef> register_refs(const std::string& text) {
  std::vector<RegisterRef> refs;
  for (size_t at = text.find(kRegisterText); at != std::string::npos; at = text.find(kRegisterText, at + 1)) {
    size_t p = at + kRegisterText.size();
    uint32_t n = 0;
    const size_t digits = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') n = n * 10 + static_cast<uint32_t>(text[p++] - '0');
    if (p == digits || p >= text.size() || text[p] != ']' || n >= 15) continue;
    RegisterRef ref;
    ref.at = at;
    ref.end = p + 1;
    ref.n = n;
    ref.write = text.compare(ref.end, 3, " = ") == 0 && ref.end + 3 < text.size() && text[ref.end + 3] != '=';
    ref.block_load = at >= kBlockLoadText.size() &&
                     text.compare(at - kBlockLoadText.size(), kBlockLoadText.size(), kBlockLoadText) == 0;
    refs.push_back(ref);
  }
  return refs;
}

uint16_t registers_read(const std::string& text) {
  uint16_t mask = 0;
  for (const RegisterRef& ref : register_refs(text)) {
    if (!ref.write && !ref.block_load) mask |= register_bit(ref.n);
  }
  return mask;
}

// The registers an unconditional body always writes: the statements of its block's own level.
uint16_t registers_always_written(const std::string& text) {
  uint16_t mask = 0;
  for (const RegisterRef& ref : register_refs(text)) {
    const size_t line = text.rfind('\n', ref.at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    const std::string_view lead = std::string_view(text).substr(start, ref.at - start);
    if ((ref.write && lead == "  ") || (ref.block_load && lead == "  TR_LDM(")) mask |= register_bit(ref.n);
  }
  return mask;
}

// `text` with the registers of `locals` read from their locals and written through them.
std::string with_local_registers(const std::string& text, uint16_t locals) {
  std::string out;
  size_t from = 0;
  for (const RegisterRef& ref : register_refs(text)) {
    if (!(locals & register_bit(ref.n)) || ref.at < from) continue;
    out.append(text, from, ref.at - from);
    from = ref.end;
    if (ref.write) {
      append_format(out, "g_cpu.R[%u] = _r%u", ref.n, ref.n);  // the " = value" follows
    } else {
      append_format(out, "_r%u", ref.n);
      // A block load into a local writes it through after the load's statement.
      const size_t close = ref.block_load ? text.find(");", ref.end) : std::string::npos;
      if (close != std::string::npos) {
        out.append(text, ref.end, close + 2 - ref.end);
        append_format(out, " g_cpu.R[%u] = _r%u;", ref.n, ref.n);
        from = close + 2;
      }
    }
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

void append_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_formatted(out, format, args);
  va_end(args);
}

void append_line(std::string& out, const std::string& indent, const char* format, ...) {
  out += indent;
  va_list args;
  va_start(args, format);
  append_formatted(out, format, args);
  va_end(args);
  out += '\n';
}

void append_refill_line(std::string& out, const EmitFunctionContext& context, const DecodedInsn& insn,
                        const std::string& indent, const std::string& target, const std::string& thumb) {
  (void)context;
  append_line(out, indent, "%s += branch_refill_cycles(%s, %s);", cycle_var_name(insn).c_str(), target.c_str(),
              thumb.c_str());
}

std::string cycle_var_name(const DecodedInsn&) { return "_c"; }

std::string temp_name(const char* word, const DecodedInsn&) { return std::string("_") + word; }

std::string literal(uint32_t value) {
  std::string text;
  append_format(text, "0x%Xu", value);
  return text;
}

std::string reg_read(uint32_t n, const DecodedInsn& insn) {
  if (n == 15) return literal(insn.address + (insn.thumb ? 4 : 8));
  std::string text;
  append_format(text, "g_cpu.R[%u]", n);
  return text;
}

std::string region_wait_term(uint32_t address, bool thumb, bool sequential) {
  if (address > 0x0FFFFFFFu) return {};
  const unsigned row = (thumb ? 0u : 2u) + (sequential ? 1u : 0u);  // N16, S16, N32, S32
  std::string text;
  append_format(text, "TR_WAIT(%u,%u)", row, address >> 24);
  return text;
}

std::string constant_refill_terms(uint32_t target, bool thumb) {
  if (target > 0x0FFFFFFFu) return {};
  return " + " + region_wait_term(target, thumb, false) + " + " + region_wait_term(target, thumb, true);
}

bool is_c_identifier(const std::string& name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !digit(c)) return false;
  }
  return std::find(std::begin(kReservedWords), std::end(kReservedWords), std::string_view(name)) ==
         std::end(kReservedWords);
}

std::string translated_routine_name(uint32_t entry, bool thumb, const std::string& configured) {
  if (is_c_identifier(configured)) return configured;
  std::string text;
  append_format(text, "%s_%08X", thumb ? "tfunc" : "afunc", entry);
  return text;
}

std::string mapped_routine_name(const EmitFunctionContext& context, uint32_t target) {
  if (!context.routine_names) return {};
  const auto it = context.routine_names->find(finder_key(target, context.thumb));
  if (it == context.routine_names->end() || !is_c_identifier(it->second)) return {};
  return it->second;
}

std::string emit_instruction_c(const DecodedInsn& insn, EmitFunctionContext& context) {
  std::string out;
  const std::string address = literal(insn.address);
  const std::string next = literal(insn.address + insn_size(insn.thumb));
  const std::string fail_wait = region_wait_term(insn.address, insn.thumb, true);

  if (insn.cond == 15) {
    append_line(out, "  ", "TR_SKIP(%s, %s, 1u%s%s); /* cond NV: never executes */", address.c_str(), next.c_str(),
                fail_wait.empty() ? "" : " + ", fail_wait.c_str());
    return out;
  }
  // An undefined encoding whose condition could fail runs through the frame, so that a failed condition
  // skips it as the CPU does.
  if (insn.undefined && insn.cond == 14) {
    append_line(out, "  ", "TR_STOP(%s); runtime_unimplemented_op(\"undefined\", %s); return; /* undefined instruction */",
                address.c_str(), address.c_str());
    return out;
  }

  const bool conditional = insn.cond != 14;
  const std::string indent = conditional ? "    " : "  ";
  const std::string cycles = cycle_assignment(insn, context);
  std::string body;
  if (insn.undefined) {
    append_line(body, indent, "runtime_unimplemented_op(\"undefined\", %s); return;", address.c_str());
  } else {
    if (conditional && insn.kind != kOpSwi) append_line(body, indent, "_c = %s;", cycles.c_str());
    if (!lower(body, insn, context, indent)) append_gap(body, insn, indent);
  }
  const char* head = calls_only_pure(body) ? "TR_INSN" : "TR_INSN_CALLS";
  const bool leaves = leaves_routine(body);
  context.body_pure = routine_form(context) && calls_only_pure(body) ? 1 : 0;
  if (routine_form(context) && !calls_only_pure(body)) {
    // A conditional body hands the owed cycles over inside its condition, when it runs.
    if (routine_calling_body(body, indent, leaves)) {
      head = "TR_INSN";
    } else if (conditional) {
      head = "TR_INSN";
      body = indent + "TR_CALLS(" + address + ");\n" + body;
    }
  }
  if (!conditional) {
    append_line(out, "  ", "%s(%s); _c = %s;", head, address.c_str(), insn.kind == kOpSwi ? "1u" : cycles.c_str());
  } else {
    append_line(out, "  ", "%s(%s); _c = 1u%s%s;", head, address.c_str(), fail_wait.empty() ? "" : " + ",
                fail_wait.c_str());
    append_line(out, "  ", "if (arm_cond_passes(%uu)) {", insn.cond);
  }
  out += body;
  if (conditional) {
    out += "  }\n";
  } else if (leaves) {
    return out;  // no tail after a body that always leaves
  }
  append_line(out, "  ", "TR_NEXT(%s);", next.c_str());
  return out;
}

namespace {

// One guest function of a body: the routine itself, or a copy of one it reaches.
struct Segment {
  FoundFunction fn;
  std::vector<DecodedInsn> body;
  EmitFunctionContext context;
  Analysis analysis;
};

}  // namespace

void emit_function_c(std::string& out, const FoundFunction& fn, const uint8_t* code, size_t code_size,
                     uint32_t window_base, const RoutineNameMap& routine_names,
                     const std::unordered_set<uint32_t>* runtime_immediates,
                     const std::unordered_set<uint64_t>& mod_entry_keys, const EmitOptions& options) {
  const bool thumb = fn.mode != 0;
  const uint32_t size = insn_size(thumb);
  const uint32_t entry = fn.entry;
  const bool routine = options.form == EmitForm::kRoutine;

  // The bytes of guest address t of function f lie at the source address t - entry + source.
  const auto read = [&](const FoundFunction& f, uint32_t t, DecodedInsn& insn) {
    const uint32_t source = f.source ? f.source : f.entry;
    const uint64_t at = uint64_t{t - f.entry + source};
    if (at < window_base || at - window_base + size > code_size) return false;
    const uint8_t* p = code + (at - window_base);
    if (thumb) {
      decode_thumb(static_cast<uint16_t>(p[0] | (p[1] << 8)), t, insn);
    } else {
      decode_arm(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24), t, insn);
    }
    return true;
  };

  const auto make_segment = [&](const FoundFunction& f) {
    Segment segment;
    segment.fn = f;
    std::vector<DecodedInsn>& body = segment.body;
    for (uint32_t t = f.entry; t < f.end; t += size) {
      DecodedInsn insn;
      if (!read(f, t, insn)) break;
      body.push_back(insn);
      if (t + size < t) break;
    }
    EmitFunctionContext& context = segment.context;
    context.routine_names = &routine_names;
    context.start = f.entry;
    context.end = f.end;
    context.thumb = thumb ? 1 : 0;
    context.runtime_immediates = runtime_immediates;
    context.options = options;
    context.emitted_end = f.entry + size * static_cast<uint32_t>(body.size());
    if (body.empty()) context.emitted_end = f.entry;  // nothing is local

    Analysis& analysis = segment.analysis;
    DecodedInsn previous{};
    bool have_previous = f.entry >= size && read(f, f.entry - size, previous);
    std::array<bool, 16> link_holder{};
    link_holder[14] = true;
    int64_t last_impure = -1;
    for (const DecodedInsn& insn : body) {
      const uint32_t t = insn.address;
      const uint16_t kind = insn.kind;
      if (kind == kOpB && is_local_target(context, insn.branch_target)) {
        const uint32_t target = insn.branch_target;
        analysis.labels.insert(target);
        if (target <= t && last_impure < int64_t{target}) analysis.idle_backedges.insert(t);
      }
      if (kind == kOpBx && insn.rm < 16) {
        const bool popped = have_previous && previous.kind == kOpLdm && previous.block.load &&
                            previous.block.writeback && previous.block.rn == 13 &&
                            (previous.block.reg_list & register_bit(insn.rm));
        if (popped || link_holder[insn.rm]) analysis.return_bx.insert(t);
      }
      if (clears_rd(kind)) link_holder[insn.rd & 15] = false;
      if (kind == kOpBl || kind == kOpBlHi || kind == kOpBlLo) link_holder[14] = false;
      if (kind == kOpLdm) {
        for (uint32_t i = 0; i < 16; ++i) {
          if (insn.block.reg_list & register_bit(i)) link_holder[i] = false;
        }
      }
      if (kind >= kOpUmull && kind <= kOpSmlal) {
        link_holder[insn.rd & 15] = false;
        link_holder[insn.rn & 15] = false;
      }
      if (kind == kOpMov && insn.op2.is_register && insn.op2.shift.type == kShiftLsl && insn.op2.shift.amount == 0 &&
          !insn.op2.shift.by_register && insn.cond == 14 && insn.rd < 16 && link_holder[insn.op2.shift.rm & 15]) {
        link_holder[insn.rd] = true;
      }
      if (is_impure(insn)) last_impure = t;
      previous = insn;
      have_previous = true;
    }
    return segment;
  };

  // The routine itself first, then the copies it holds: each of the same instruction set, with
  // instructions, and apart from every other part of the body.
  std::vector<Segment> segments;
  segments.push_back(make_segment(fn));
  if (routine && options.copies && mod_entry_keys.empty() && !segments[0].body.empty()) {
    for (const FoundFunction& copy : *options.copies) {
      if (copy.mode != fn.mode || copy.end <= copy.entry) continue;
      bool apart = true;
      for (const Segment& s : segments) apart = apart && (copy.end <= s.fn.entry || s.fn.end <= copy.entry);
      if (!apart) continue;
      Segment segment = make_segment(copy);
      if (!segment.body.empty()) segments.push_back(std::move(segment));
    }
  }
  const bool merged = segments.size() > 1;
  std::unordered_set<uint32_t> held;
  if (merged) {
    for (const Segment& s : segments) held.insert(s.fn.entry);
  }
  for (Segment& s : segments) {
    s.context.idle_backedges = &s.analysis.idle_backedges;
    if (merged) s.context.held_entries = &held;
  }
  const std::vector<DecodedInsn>& body = segments[0].body;
  EmitFunctionContext& context = segments[0].context;

  // Resume cases: the finder's interior entries, or in the routine form every instruction but the entry.
  // A case must name an instruction the body holds, or its goto would have no label. The copies have none:
  // a resume lands in the routine that owns the address.
  std::vector<uint32_t> resume_cases;
  if (routine) {
    for (size_t i = 1; i < body.size(); ++i) resume_cases.push_back(body[i].address);
  } else {
    for (uint32_t r : fn.resume_entries) {
      if (is_local_target(context, r)) resume_cases.push_back(r);
    }
  }
  const std::set<uint32_t> resume_set(resume_cases.begin(), resume_cases.end());

  // The resume cases label the instructions inside one switch over the resume address, whose default is
  // the entry; every instruction is a block of its own, so no jump crosses a declaration.
  const bool resumable = !resume_cases.empty();
  if (resumable) {
    out += "  uint32_t _c, _resume = g_runtime_resume_pc;\n  g_runtime_resume_pc = 0u;\n";
  } else {
    out += "  uint32_t _c;\n";
  }
  // The routine form keeps the cycles of finished instructions in _t until something may look at the clock,
  // its limit in _lim (a hook at the entry may change it) and its copy of the CPSR in _psr; it names the
  // span of its instructions, where a break address makes every frame take its slow path (with copies, a
  // span that covers them all).
  if (routine) {
    uint32_t lo = entry, hi = context.emitted_end;
    for (const Segment& s : segments) {
      lo = std::min(lo, s.fn.entry);
      hi = std::max(hi, s.context.emitted_end);
    }
    append_format(out, "  TR_LOCALS(%s, %s);\n", literal(lo).c_str(), literal(hi - lo).c_str());
  }
  // The instructions go to their own text first: the routine form names the registers it keeps in locals
  // ahead of them.
  std::string head;
  head.swap(out);
  const char* refresh = routine ? " TR_LIMIT();" : "";
  if (resumable) out += "  switch (_resume) {\n  default:\n";
  if (mod_entry_keys.count(finder_key(entry, context.thumb))) {
    append_format(out, "  if (gba_mod_function_entry(%s, %du, &g_cpu)) return;%s\n", literal(entry).c_str(),
                  thumb ? 1 : 0, refresh);
  }
  // An entry a goto may reach (every part of a body with copies) is labelled E_ before its hook, which sees
  // R15 and the clock as at a call of the routine.
  const auto held_entry = [](uint32_t at) {
    std::string text;
    append_format(text, "E_%08X:\n  if (g_runtime_fn_entry_hook) { TR_STOP(%s); g_runtime_fn_entry_hook(%s); TR_LIMIT(); }\n",
                  at, literal(at).c_str(), literal(at).c_str());
    return text;
  };
  if (merged) {
    // in the first instruction's head
  } else if (routine) {
    append_format(out, "  if (g_runtime_fn_entry_hook) { g_runtime_fn_entry_hook(%s); TR_LIMIT(); }\n",
                  literal(entry).c_str());
  } else {
    append_format(out, "  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(%s);\n", literal(entry).c_str());
  }

  // Each instruction's text apart: the labels and case line, then the block, then what ends its part of
  // the body.
  struct Piece {
    std::string head, line, block, tail;  // labels, case or comment line, block, what ends its part
    const DecodedInsn* insn = nullptr;
    size_t segment = 0;
    int setter = -1;
    bool target = false;
    bool pure = false;
    uint16_t reads = 0;
    bool jumps = false;  // a target of a goto, or the source of one
    uint16_t written = 0;  // registers the body always writes
  };
  std::vector<Piece> pieces;
  std::string ending;  // of a body without instructions
  for (size_t k = 0; k < segments.size(); ++k) {
    Segment& segment = segments[k];
    EmitFunctionContext& part = segment.context;
    const std::vector<DecodedInsn>& insns = segment.body;
    const size_t first = pieces.size();
    pieces.resize(first + insns.size());
    for (size_t i = 0; i < insns.size(); ++i) {
      const DecodedInsn& insn = insns[i];
      const uint32_t t = insn.address;
      Piece& piece = pieces[first + i];
      if (merged && i == 0) {
        piece.head = held_entry(t);
        piece.jumps = true;
      }
      if (segment.analysis.labels.count(t)) {
        append_format(piece.head, "L_%08X:\n", t);
        piece.jumps = true;
      }
      piece.target = piece.jumps;
      piece.insn = &insn;
      piece.segment = k;
      const std::string comment = comment_safe(disassemble(insn));
      if (k == 0 && resume_set.count(t)) {
        append_format(piece.line, "  case %s: /* %s */\n", literal(t).c_str(), comment.c_str());
      } else {
        append_format(piece.line, "  /* %s */\n", comment.c_str());
      }
      part.return_bx = segment.analysis.return_bx.count(t) ? 1 : 0;
      part.bl_prefix_known = 0;
      part.bl_prefix_value = 0;
      part.flags_overwritten = 0;
      part.flags_seen_between.clear();
      size_t setter = i + 1;
      // In a routine the flag setter may lie past a few flag-neutral instructions, whose ticks the test
      // counts in.
      while (routine && setter < insns.size() && setter - i <= kFlagsLookahead && flag_neutral(insns[setter], part)) {
        ++setter;
      }
      if (setter < insns.size() && overwrites_flags(insn, insns[setter], part)) {
        part.flags_overwritten = 1;
        piece.setter = static_cast<int>(first + setter);
        for (size_t j = i + 1; j < setter; ++j) {
          if (j > i + 1) part.flags_seen_between += " + ";
          part.flags_seen_between += cycle_assignment(insns[j], part);
        }
      }
      if (insn.kind == kOpBlLo && i > 0 && insns[i - 1].kind == kOpBlHi) {
        part.bl_prefix_known = 1;
        part.bl_prefix_value = insns[i - 1].branch_target;
      }
      piece.block = "  {\n" + emit_instruction_c(insn, part) + "  }\n";
      piece.pure = part.body_pure != 0;
      if (piece.pure) piece.reads = registers_read(piece.block);
      if (piece.pure && insn.cond == 14 && !insn.undefined) piece.written = registers_always_written(piece.block);
      if (piece.block.find("goto L_") != std::string::npos || piece.block.find("goto E_") != std::string::npos) {
        piece.jumps = true;
      }
    }

    // Into the routine that starts where this part ends, directly when it has a name, as a branch would;
    // by a goto when the body holds it.
    std::string tail = k == 0 && resumable ? "  }\n" : "";
    const std::string following = insns.empty() ? std::string() : mapped_routine_name(part, segment.fn.end);
    if (!following.empty() && held.count(segment.fn.end)) {
      append_format(tail, "  /* fall-through */\n  goto E_%08X;\n", segment.fn.end);
    } else if (!following.empty()) {
      append_format(tail, "  /* fall-through */\n  TR_STOP(%s);\n  TESSARINE_TAIL_CALL(%s);\n",
                    literal(segment.fn.end).c_str(), following.c_str());
    } else {
      append_format(tail, "  /* fall-through */\n  TR_STOP(%s);\n  runtime_dispatch(%s);\n",
                    literal(segment.fn.end).c_str(), literal(segment.fn.end).c_str());
    }
    if (insns.empty()) {
      ending = tail;
    } else {
      pieces.back().tail = tail;
    }
  }

  // The routine form reads each register it keeps in a local where its first instruction reading it
  // begins, unless an instruction before has always written it, as long as the body runs straight from
  // the entry: from the first goto target or source on, a register read there or later is read before
  // that instruction.
  uint16_t locals = 0, known = 0;
  std::vector<uint16_t> first_reads(pieces.size(), 0);
  size_t straight = pieces.size();
  if (routine) {
    for (size_t i = 0; i < pieces.size() && straight == pieces.size(); ++i) {
      if (pieces[i].jumps) straight = i;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      const uint16_t fresh = pieces[i].reads & static_cast<uint16_t>(~known);
      first_reads[std::min(i, straight)] |= fresh;
      known |= fresh;
      locals |= pieces[i].reads;
      if (i < straight) known |= pieces[i].written;
    }
  }
  for (Piece& piece : pieces) {
    if (piece.pure && locals) piece.block = with_local_registers(piece.block, locals);
  }
  // Straight runs on loops get fast copies, entered by a guard at their heads.
  RunPlan runs;
  if (routine) {
    std::vector<RunPiece> run_pieces(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Piece& piece = pieces[i];
      RunPiece& r = run_pieces[i];
      r.address = piece.insn->address;
      r.insn = piece.insn;
      r.block = piece.block;
      r.pure = piece.pure;
      r.target = piece.target;
      const size_t last_next = piece.block.rfind("\n  TR_NEXT(");
      r.falls = last_next != std::string::npos &&
                piece.block.compare(piece.block.find('\n', last_next + 1), std::string::npos, "\n  }\n") == 0;
      r.last = !piece.tail.empty();
      r.segment = piece.segment;
      r.setter = piece.setter;
      r.base_cycles = base_cycles(*piece.insn);
      r.nonsequential_fetch = fetch_is_nonsequential(piece.insn->kind);
    }
    std::vector<RunSegmentEnd> ends(segments.size());
    for (size_t k = 0; k < segments.size(); ++k) {
      ends[k].address = segments[k].fn.end;
      ends[k].held = held.count(segments[k].fn.end) && !mapped_routine_name(segments[k].context, segments[k].fn.end).empty();
    }
    runs = plan_runs(run_pieces, ends, straight, locals);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (first_reads[i]) {
      out += " ";
      for (uint32_t n = 0; n < 15; ++n) {
        if (first_reads[i] & register_bit(n)) append_format(out, " TR_REG_IN(%u);", n);
      }
      out += "\n";
    }
    out += pieces[i].head;
    if (!runs.guard.empty()) out += runs.guard[i];
    out += pieces[i].line;
    out += pieces[i].block;
    std::string tail = pieces[i].tail;
    const size_t fall = tail.find("  /* fall-through */");
    if (!runs.tail_label.empty() && fall != std::string::npos && runs.tail_label[pieces[i].segment]) {
      std::string label;
      append_format(label, "T_%08X:\n", segments[pieces[i].segment].fn.end);
      tail.insert(fall, label);
    }
    out += tail;
  }
  out += ending;
  if (!runs.fast.empty()) {
    out += "  return;\n  /* fast copies of the straight runs */\n";
    out += runs.fast;
  }
  // An entry label nothing jumps to goes.
  if (merged) {
    for (const Segment& s : segments) {
      std::string jump, label;
      append_format(jump, "goto E_%08X;", s.fn.entry);
      append_format(label, "E_%08X:\n", s.fn.entry);
      if (out.find(jump) != std::string::npos) continue;
      const size_t at = out.find(label);
      if (at != std::string::npos) out.erase(at, label.size());
    }
  }
  if (!routine) {
    out = head + out;
    return;
  }
  // The registers it keeps, as the header's TR_REGS_IN and declarations name them.
  std::string text = head + "#define TR_REGS(X)";
  for (uint32_t n = 0; n < 15; ++n) {
    if (locals & register_bit(n)) append_format(text, " X(%u)", n);
  }
  text += "\n";
  if (locals) text += "  TR_REGS(TR_REG_DECLARE)\n";
  if (!runs.fast.empty()) text += runs.out_macro;
  // A resumed routine's first frame takes its slow path, which reads them all, as it would for whatever
  // made the routine stop there (only its yield test's gated form runs again).
  if (resumable && locals) text += "  if (_resume) _lim = 0;\n";
  out = text + out + "#undef TR_REGS\n";
  if (!runs.fast.empty()) out += "#undef TR_RUN_OUT\n";
}

}  // namespace armv4t
