#include "heal/overlay_source.h"

#include <unordered_set>

#include "armv4t/arm_codegen.h"
#include "armv4t/function_finder.h"
#include "heal/overlay_cache.h"
#include "runtime/env.h"

namespace tessarine {
namespace {

constexpr size_t kFinderLimit = 256;

}  // namespace

std::string emit_overlay_source(uint32_t pc, uint8_t thumb, const uint8_t* image, uint64_t image_size,
                                uint32_t image_base, uint32_t* end) {
  armv4t::FinderOptions options;
  options.no_jump_tables = tessarine::env_is_set("TESSARINE_NO_JT");
  options.jump_table_report = tessarine::env_is_set("TESSARINE_JT_REPORT");
  armv4t::FunctionFinder finder(image, static_cast<size_t>(image_size), image_base, options);
  armv4t::FinderSeed seed;
  seed.address = pc;
  seed.mode = thumb ? 1 : 0;
  finder.finder_add_seed(seed);
  finder.finder_run(kFinderLimit);

  const armv4t::FoundFunction* fn = nullptr;
  for (const armv4t::FoundFunction& candidate : finder.found()) {
    if (candidate.entry == pc && (candidate.mode != 0) == (thumb != 0)) {
      fn = &candidate;
      break;
    }
  }
  if (!fn) return {};
  if (end) *end = fn->end;

  // No routine names: the overlay reaches every other guest address through dispatch.
  const armv4t::RoutineNameMap no_routines;
  const std::unordered_set<uint64_t> mod_entries = {armv4t::finder_key(fn->entry, fn->mode)};
  std::string body;
  armv4t::emit_function_c(body, *fn, image, static_cast<size_t>(image_size), image_base, no_routines, nullptr,
                          mod_entries, armv4t::EmitOptions{armv4t::EmitForm::kOverlay});

  std::string source;
  armv4t::append_format(source, "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n");
  armv4t::append_format(source, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm", fn->end);
  source +=
      "#include \"overlay_runtime_arm.h\"\n\n"
      "#ifdef _WIN32\n"
      "#define OVL_DLLEXPORT __declspec(dllexport)\n"
      "#else\n"
      "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
      "#endif\n"
      "#ifdef __cplusplus\n"
      "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
      "#else\n"
      "#define OVL_EXPORT OVL_DLLEXPORT\n"
      "#endif\n\n";
  armv4t::append_format(source, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbiVersion);
  source += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { overlay_bind(cb); }\n\n";
  armv4t::append_format(source, "OVL_EXPORT void func_%08X(void) {\n", pc);
  source += "  overlay_enter();\n";
  source += body;
  source += "}\n";
  return source;
}

}  // namespace tessarine
