// The C emitter: one guest function as the body of one resumable C routine.
//
// The body emitter writes two forms from the same lowerings:
// - overlay: the run-time translated overlay, every other guest routine reached through dispatch;
// - routine: the ahead-of-time translated routine, which makes every instruction a resume case and may call
//   other routines by name.
// Both charge the same cycles: class base, the region wait terms of kRegionCycleTables (own fetch and
// refill), and the bus's data and multiply terms.
// Both forms use the same runtime names; the header a generated source includes supplies them
// (runtime/translated_routine.h for the routine form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/decoded_insn.h"
#include "armv4t/function_finder.h"

namespace armv4t {

enum class EmitForm : uint8_t {
  kOverlay,
  kRoutine,
};

struct EmitOptions {
  EmitForm form = EmitForm::kOverlay;
  // The routine form only: other routines of the same instruction set whose entries this one reaches by
  // direct transfers and that lead back to it. The body holds a copy of each, entered by a goto where the
  // unmerged routine would call it, so that a loop through them stays in one host routine.
  const std::vector<FoundFunction>* copies = nullptr;
};

// finder_key (address * 2 + 1 for Thumb) -> name of a routine the emitted code may call directly.
using RoutineNameMap = std::unordered_map<uint64_t, std::string>;

struct EmitFunctionContext {
  const RoutineNameMap* routine_names = nullptr;
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  uint8_t thumb = 0;
  uint8_t return_bx = 0;  // the instruction being emitted is a BX the analysis marked as a return
  const std::unordered_set<uint32_t>* idle_backedges = nullptr;
  const std::unordered_set<uint32_t>* runtime_immediates = nullptr;  // may be null
  EmitOptions options;
  // First address the body does not hold (the window may end before `end`); 0 means `end`. Every branch
  // to an instruction in [start, emitted_end) is a goto to its label.
  uint32_t emitted_end = 0;
  // Entries of the routines the body holds (a copy, or the routine itself): a branch to one that is not
  // local is a goto to its entry label (E_%08X) instead of a call.
  const std::unordered_set<uint32_t>* held_entries = nullptr;
  // The instruction before this bl.lo is its bl.hi, whose R14 value is bl_prefix_value.
  uint8_t bl_prefix_known = 0;
  uint32_t bl_prefix_value = 0;
  // The next instruction overwrites every flag this one sets before anything reads them: the flags need
  // computing only when the tick or the next frame may stop and show them (TR_FLAGS_SEEN).
  uint8_t flags_overwritten = 0;
  // The routine form: the cycles of the instructions between this one and the one that overwrites its
  // flags (none of which reads or sets flags), added to the test; empty when that is the next instruction.
  std::string flags_seen_between;
  // Set by emit_instruction_c: the routine form's body makes only pure calls, so it may keep guest
  // registers in the routine's locals.
  uint8_t body_pure = 0;
};

// Appends the body text of `fn` (no function head, no braces around it); never fails: an instruction that
// no lowering accepts becomes a fatal call in the text, and an instruction outside the code window ends
// the body there. The overlay form makes the finder's resume entries resume cases; the routine form makes
// every instruction but the entry one. The frame of each instruction is the header's TR_INSN and TR_NEXT.
void emit_function_c(std::string& out, const FoundFunction& fn, const uint8_t* code, size_t code_size,
                     uint32_t window_base, const RoutineNameMap& routine_names,
                     const std::unordered_set<uint32_t>* runtime_immediates,
                     const std::unordered_set<uint64_t>& mod_entry_keys, const EmitOptions& options = {});

// The C text of one instruction with its frame.
std::string emit_instruction_c(const DecodedInsn& insn, EmitFunctionContext& context);

// Lowerings: each writes its lines at `indent` and returns whether it accepted the instruction's kind;
// refused kinds write nothing.
bool emit_psr_transfer(std::string& out, const DecodedInsn& insn, const std::string& indent);
bool emit_swap(std::string& out, const DecodedInsn& insn, const std::string& indent);
bool emit_swi(std::string& out, const DecodedInsn& insn, const std::string& indent);
bool emit_branch_exchange(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent);
std::string emit_direct_branch(uint32_t target, uint32_t address, bool link, uint32_t return_address, bool thumb,
                               const EmitFunctionContext& context, const std::string& indent);
bool emit_data_processing(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent);
bool emit_single_transfer(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent);
bool emit_block_transfer(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                         const std::string& indent);
bool emit_multiply(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                   const std::string& indent);

// The shifter operand of a data-processing instruction: set-up lines, value and carry expressions.
struct Operand2Text {
  std::string setup;
  std::string value;
  std::string carry;
};
Operand2Text emit_operand2(const DecodedInsn& insn, const EmitFunctionContext& context, const std::string& indent);
// The offset of a single transfer: a literal, a register, or "_off" after the line that declares it.
std::string emit_transfer_offset(std::string& out, const MemOperand& mem, const DecodedInsn& insn,
                                 const std::string& indent);

// Names of the emitted text: every instruction is a block of its own, so its temporaries need no address.
std::string cycle_var_name(const DecodedInsn& insn);               // "_c", declared once per routine
std::string temp_name(const char* word, const DecodedInsn& insn);  // "_" word
std::string literal(uint32_t value);                               // "0x%Xu"
// "g_cpu.R[n]", or for R15 the literal of the pipelined PC (address + 8 in ARM, + 4 in Thumb).
std::string reg_read(uint32_t n, const DecodedInsn& insn);

// Routine-form cycle terms: the region wait byte of `address` ("TR_WAIT(row,R)"), with row
// N16, S16, N32 or S32 by `thumb` and `sequential`; empty for an address above 0x0FFFFFFF.
std::string region_wait_term(uint32_t address, bool thumb, bool sequential);
// " + N[t] + S[t]" of a constant branch target, empty above 0x0FFFFFFF.
std::string constant_refill_terms(uint32_t target, bool thumb);

// A routine name from configuration is used only when it is a C identifier and no C or C++ keyword.
bool is_c_identifier(const std::string& name);
// "tfunc_%08X" or "afunc_%08X", or `configured` when it is a usable identifier.
std::string translated_routine_name(uint32_t entry, bool thumb, const std::string& configured = {});
// The name the routine-name map gives `target` (key target * 2 + thumb), or empty when the map has none or
// its name is not a usable identifier: the emitter then dispatches.
std::string mapped_routine_name(const EmitFunctionContext& context, uint32_t target);

// printf-style append.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace armv4t
