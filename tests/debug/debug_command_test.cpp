// handle_debug_command over a fake handler table: every command's reply and errors, the dispatch rules
// for JSON objects and for other lines, field parsing, and the escaping of reply texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/json_reader.h"
#include "gba/bus.h"
#include "gba/mp2k_shadow.h"
#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/yield.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tessarine::DebugHandlers;
using tessarine::handle_debug_command;

// Backs every handler with plain members, so a test can seed a value before a command and read the
// effect afterwards. The counters hold distinct numbers, which means two of them swapped in a
// reply would show up. The table from handlers() points into this object, so the object has to
// outlive the table and stay at the same address.
struct FakeRun {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  GbaCpuState cpu{};
  uint64_t counters[7] = {1, 2, 3, 4, 5, 6, 7};
  uint32_t last_cycles = 8;
  uint64_t frame = 42;
  int frames_stepped = 0;
  // With 1 << 30 as the limit, step_frame succeeds in practice for as long as a test runs. A lower
  // value makes it return false once that many frames have been stepped, without moving the frame.
  int frames_before_failure = 1 << 30;
  int instructions = 0;
  int runs = 0, pauses = 0;
  std::string saved_path, loaded_path;
  // Shared by save_state and load_state. Both copy it out even when they succeed, so save_ok alone
  // decides between success and failure.
  std::string save_error;
  bool save_ok = true;
  test_support::TempFolder temp{"tessarine-debug-cmd"};
  fs::path folder = temp.path() / "debug";  // made by the tests that need it

  // The callbacks capture this, so a change to save_ok or save_error after the table is built
  // still affects later commands. The folder, by contrast, is copied as text at the time of the
  // call.
  DebugHandlers handlers() {
    DebugHandlers h;
    h.cpu = &cpu;
    h.bus = bus.get();
    h.ppu = ppu.get();
    // The sole place where the fake's frame number moves. The expected frame values in the tests
    // therefore count how often a command called this.
    h.step_frame = [this] {
      if (frames_stepped >= frames_before_failure) return false;
      ++frames_stepped;
      ++frame;
      return true;
    };
    // Adds 4 to R15 and leaves the frame alone, so a reply shows whether a command took one
    // instruction or a whole frame.
    h.step = [this] {
      ++instructions;
      cpu.R[15] += 4;
      return true;
    };
    h.save_state = [this](const std::string& path, std::string& error) {
      saved_path = path;
      error = save_error;
      return save_ok;
    };
    h.load_state = [this](const std::string& path, std::string& error) {
      loaded_path = path;
      error = save_error;
      return save_ok;
    };
    h.save_fingerprints = [](const std::string&) { return 77u; };
    h.trace_tail = [](RuntimeTraceEntry*, uint32_t) { return 0u; };
    h.irq_entries = &counters[0];
    h.swi_entries = &counters[1];
    h.halt_steps = &counters[2];
    h.vblank_irqs_raised = &counters[3];
    h.steps = &counters[4];
    h.cycles_elapsed = &counters[5];
    h.last_step_cycles = &last_cycles;
    h.frame = &frame;
    h.coverage_json = [] { return std::string("{\"ok\":true,\"misses\":[]}"); };
    h.run = [this] { ++runs; };
    h.pause = [this] { ++pauses; };
    h.status = [] { return std::string("{\"ok\":true,\"run\":\"paused\",\"parked\":true}"); };
    h.request_folder = folder.string();
    return h;
  }
};

// Runs one command and returns its reply. The reply starts as "stale", so a command that leaves it
// untouched fails the comparison instead of passing as empty. The quit flag starts false on each
// call, so nothing carries over from an earlier command.
std::string answer(const DebugHandlers& h, const std::string& line, bool* quit = nullptr) {
  std::string reply = "stale";
  bool q = false;
  handle_debug_command(h, line, reply, q);
  if (quit) *quit = q;
  return reply;
}

TEST(DebugCommands, RepliesAndErrors) {
  FakeRun run;
  // R15 is seeded apart from the other registers: the loop below stops at 14 and would otherwise
  // overwrite it. 0x08000100 is the 134217984 that the registers and savestate_load replies show.
  run.cpu.R[15] = 0x08000100;
  run.cpu.cpsr = 0x1F;
  for (int i = 0; i < 15; ++i) run.cpu.R[i] = static_cast<uint32_t>(i);
  // Read back twice, by full address 0x03000010 and by bare offset 16. Both give base 50331664,
  // since the reply reports the full address in either case.
  run.bus->iwram[0x10] = 0xAB;
  // The last byte of the region, at offset 98303 (0x17FFF). It marks the edge: one byte from there
  // is readable, two bytes are out of range, and zero bytes from offset 98304 is still accepted as
  // an empty read.
  run.bus->vram[gba::kVramSize - 1] = 0x5A;
  // Two different bytes, so the reply "3412" shows that data is dumped in memory order and not as
  // a 16-bit value, which would read 1234.
  run.bus->palette[2] = 0x34;
  run.bus->palette[3] = 0x12;
  run.bus->palette[gba::kPaletteSize - 1] = 0x7F;
  const DebugHandlers h = run.handlers();
  struct Case {
    const char* line;
    const char* reply;
  };
  // The order matters, because all cases share one FakeRun. The frame starts at 42, run_frames
  // takes it to 45 and then 47, n of 0 leaves it there, and step and step_to_vblank make it 48 and
  // 49. The later counters and savestate_load replies expect that 49, so a new case that steps
  // frames shifts every frame number after it. The refused run_frames lines must not move it:
  // 1000001 is over the limit, while negative numbers and numbers beyond 64 bits count as a
  // missing n.
  const Case cases[] = {
      {"ping", "{\"ok\":true,\"who\":\"tessarine_native\"}"},
      {"{\"cmd\":\"ping\"}", "{\"ok\":true,\"who\":\"tessarine_native\"}"},
      {"", "{\"ok\":false,\"error\":\"unknown command\"}"},
      {"{\"cmd\":\"nope\"}", "{\"ok\":false,\"error\":\"unknown command\"}"},
      {"{\"cmd\":\"frame\"}", "{\"ok\":true,\"frame\":42}"},
      {"{\"cmd\":\"run_frames\",\"n\":3}", "{\"ok\":true,\"frames\":3,\"frame\":45}"},
      {"{\"cmd\":\"run_frames\",\"n\":\"0x2\"}", "{\"ok\":true,\"frames\":2,\"frame\":47}"},
      {"{\"cmd\":\"run_frames\",\"n\":0}", "{\"ok\":true,\"frames\":0,\"frame\":47}"},
      {"{\"cmd\":\"run_frames\",\"n\":1000001}", "{\"ok\":false,\"error\":\"n too large\"}"},
      {"{\"cmd\":\"run_frames\",\"n\":-1}", "{\"ok\":false,\"error\":\"missing n\"}"},
      {"{\"cmd\":\"run_frames\",\"n\":99999999999999999999999}", "{\"ok\":false,\"error\":\"missing n\"}"},
      {"{\"cmd\":\"run_frames\",\"n\":\"18446744073709551616\"}", "{\"ok\":false,\"error\":\"missing n\"}"},
      {"{\"cmd\":\"run_frames\"}", "{\"ok\":false,\"error\":\"missing n\"}"},
      {"{\"cmd\":\"step\"}", "{\"ok\":true,\"frame\":48}"},
      {"{\"cmd\":\"step_to_vblank\"}", "{\"ok\":true,\"frame\":49}"},
      {"{\"cmd\":\"continue\"}", "{\"ok\":true,\"run\":\"running\"}"},
      {"{\"cmd\":\"resume\"}", "{\"ok\":true,\"run\":\"running\"}"},
      {"{\"cmd\":\"pause\"}", "{\"ok\":true,\"run\":\"paused\",\"parked\":true}"},
      {"{\"cmd\":\"run_status\"}", "{\"ok\":true,\"run\":\"paused\",\"parked\":true}"},
      {"{\"cmd\":\"set_keyinput\",\"value\":1023}", "{\"ok\":true}"},
      {"{\"cmd\":\"set_keyinput\"}", "{\"ok\":false,\"error\":\"missing value\"}"},
      {"{\"cmd\":\"set_break_pc\",\"value\":\"0x08000200\"}", "{\"ok\":true}"},
      {"{\"cmd\":\"set_break_pc\",\"value\":4294967296}", "{\"ok\":false,\"error\":\"value out of range\"}"},
      {"{\"cmd\":\"set_break_pc\",\"value\":1e400}", "{\"ok\":false,\"error\":\"missing value\"}"},
      {"{\"cmd\":\"set_break_pc\"}", "{\"ok\":false,\"error\":\"missing value\"}"},
      {"{\"cmd\":\"registers\"}",
       "{\"ok\":true,\"r0\":0,\"r1\":1,\"r2\":2,\"r3\":3,\"r4\":4,\"r5\":5,\"r6\":6,\"r7\":7,\"r8\":8,\"r9\":"
       "9,"
       "\"r10\":10,\"r11\":11,\"r12\":12,\"r13\":13,\"r14\":14,\"r15\":134217984,\"cpsr\":31}"},
      {"{\"cmd\":\"counters\"}",
       "{\"ok\":true,\"steps\":5,\"irq_entries\":1,\"swi_entries\":2,\"halt_steps\":3,\"vblank_irqs_raised\":"
       "4,"
       "\"cycles_elapsed\":6,\"last_step_cycles\":8,\"sync_frames\":49}"},
      {"{\"cmd\":\"misses\"}", "{\"ok\":true,\"misses\":[]}"},
      {"{\"cmd\":\"read_iwram\",\"addr\":\"0x03000010\",\"len\":2}",
       "{\"ok\":true,\"base\":50331664,\"len\":2,\"data\":\"ab00\"}"},
      {"{\"cmd\":\"read_iwram\",\"addr\":16,\"len\":1}",
       "{\"ok\":true,\"base\":50331664,\"len\":1,\"data\":\"ab\"}"},
      {"{\"cmd\":\"read_vram\",\"addr\":\"0x06017FFF\",\"len\":1}",
       "{\"ok\":true,\"base\":100761599,\"len\":1,\"data\":\"5a\"}"},
      {"{\"cmd\":\"read_vram\",\"addr\":98303,\"len\":1}",
       "{\"ok\":true,\"base\":100761599,\"len\":1,\"data\":\"5a\"}"},
      {"{\"cmd\":\"read_vram\",\"addr\":98303,\"len\":2}", "{\"ok\":false,\"error\":\"out of range\"}"},
      {"{\"cmd\":\"read_vram\",\"addr\":98304,\"len\":0}",
       "{\"ok\":true,\"base\":100761600,\"len\":0,\"data\":\"\"}"},
      // A 64-bit address whose low 32 bits fall in range is still out of range.
      {"{\"cmd\":\"read_ewram\",\"addr\":\"0x102000000\",\"len\":1}",
       "{\"ok\":false,\"error\":\"out of range\"}"},
      {"{\"cmd\":\"read_ewram\",\"addr\":18446744073709549568,\"len\":4}",
       "{\"ok\":false,\"error\":\"out of range\"}"},
      {"{\"cmd\":\"read_pal\",\"addr\":\"0x05000002\",\"len\":2}",
       "{\"ok\":true,\"base\":83886082,\"len\":2,\"data\":\"3412\"}"},
      {"{\"cmd\":\"read_pal\",\"addr\":1023,\"len\":1}",
       "{\"ok\":true,\"base\":83887103,\"len\":1,\"data\":\"7f\"}"},
      {"{\"cmd\":\"read_pal\",\"addr\":\"0x050003FF\",\"len\":2}",
       "{\"ok\":false,\"error\":\"out of range\"}"},
      {"{\"cmd\":\"read_pal\",\"len\":2}", "{\"ok\":false,\"error\":\"missing addr/len\"}"},
      {"{\"cmd\":\"read_oam\",\"addr\":0}", "{\"ok\":false,\"error\":\"missing addr/len\"}"},
      {"{\"cmd\":\"read_io\",\"addr\":\"0x04000400\",\"len\":1}",
       "{\"ok\":false,\"error\":\"out of range\"}"},
      {"{\"cmd\":\"read_io\",\"addr\":\"0x104000000\",\"len\":1}",
       "{\"ok\":false,\"error\":\"out of range\"}"},
      {"{\"cmd\":\"symbol\",\"addr\":\"0x08000000\"}",
       "{\"ok\":true,\"addr\":134217728,\"name\":null,\"offset\":0,\"data_name\":null,\"data_offset\":0}"},
      {"{\"cmd\":\"symbol\"}", "{\"ok\":false,\"error\":\"missing addr\"}"},
      {"{\"cmd\":\"cyc_anchor\"}", "{\"ok\":false,\"error\":\"missing pc\"}"},
      {"{\"cmd\":\"runtime_trace\",\"max\":4}", "{\"ok\":true,\"enabled\":false,\"count\":0,\"entries\":[]}"},
      {"{\"cmd\":\"fp_save\",\"path\":\"fp.bin\"}", "{\"ok\":true,\"count\":77}"},
      {"{\"cmd\":\"fp_save\"}", "{\"ok\":false,\"error\":\"missing path\"}"},
      {"{\"cmd\":\"savestate_save\",\"path\":\"\"}", "{\"ok\":false,\"error\":\"missing path\"}"},
      {"{\"cmd\":\"savestate_save\",\"path\":\"a.state\"}", "{\"ok\":true,\"saved\":\"a.state\"}"},
      {"{\"cmd\":\"savestate_save\",\"path\":\"sub/b.state\"}", "{\"ok\":true,\"saved\":\"sub/b.state\"}"},
      {"{\"cmd\":\"savestate_load\",\"path\":\"a.state\"}", "{\"ok\":true,\"pc\":134217984,\"frame\":49}"},
      {"{\"cmd\":\"quit\"}", "{\"ok\":true,\"bye\":true}"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(h, c.line), c.reply) << c.line;
  // Both continue and resume call the run handler, hence two. The pause reply in the table matches
  // the text from the status handler, so pause calls its own handler and then reports the status.
  EXPECT_EQ(run.runs, 2);
  EXPECT_EQ(run.pauses, 1);
  // 0x3FF is the 1023 sent by the first set_keyinput. The second one has no value and must leave
  // the keys as they were.
  EXPECT_EQ(run.bus->io.key_state, 0x3FF);
  // The refused set_break_pc lines come after the accepted one, so this also shows that a value of
  // 2^32, an unreadable number or no value at all leaves the breakpoint in place. It is a global,
  // so it is put back to 0 to keep it out of later tests.
  EXPECT_EQ(g_runtime_break_pc, 0x08000200u);
  g_runtime_break_pc = 0;
  // The handler gets the name joined to the request folder, while the reply repeats the name as it
  // was sent. The value seen here is from the last save in the table.
  EXPECT_EQ(run.saved_path, (run.folder / "sub" / "b.state").string());
  EXPECT_EQ(run.loaded_path, (run.folder / "a.state").string());
}

TEST(DebugCommands, StepInstructionAndQuit) {
  FakeRun run;
  // One instruction step takes the pc from 100 to 104, while the frame stays at 42. The 8 and 6 in
  // the reply are last_cycles and counters[5].
  run.cpu.R[15] = 100;
  run.cpu.cpsr = 0x10;
  const DebugHandlers h = run.handlers();
  EXPECT_EQ(answer(h, "{\"cmd\":\"step_inst\"}"),
            "{\"ok\":true,\"pc\":104,\"frame\":42,\"cycles\":8,\"cycles_elapsed\":6,\"r0\":0,\"r1\":0,\"r2\":"
            "0,\"r3\":0,"
            "\"r4\":0,\"r5\":0,\"r6\":0,\"r7\":0,\"r8\":0,\"r9\":0,\"r10\":0,\"r11\":0,\"r12\":0,\"r13\":0,"
            "\"r14\":0,"
            "\"cpsr\":16}");
  EXPECT_EQ(run.instructions, 1);
  bool quit = false;
  answer(h, "{\"cmd\":\"quit\"}", &quit);
  EXPECT_TRUE(quit);
  // The flag is still true from the previous call. It turns false because answer() writes a fresh
  // result, and it stays false because "quit" is here the value of another member and not the
  // command.
  answer(h, "{\"cmd\":\"ping\",\"note\":\"quit\"}", &quit);
  EXPECT_FALSE(quit);
}

TEST(DebugCommands, NotWiredAndUnavailable) {
  // No handler or pointer is set, so each command has to notice that what it needs is absent and
  // answer with an error instead of calling or reading through it.
  const DebugHandlers empty;
  struct Case {
    const char* line;
    const char* error;
  };
  // Commands that need fields get valid ones here, so the error can only be about the absent
  // handler and not about a missing n, path or address. The step and run_frames commands share one
  // text because both depend on step_frame, while step_inst has its own.
  const Case cases[] = {
      {"{\"cmd\":\"run_frames\",\"n\":1}", "step callback not wired"},
      {"{\"cmd\":\"step\"}", "step callback not wired"},
      {"{\"cmd\":\"step_inst\"}", "step_inst callback not wired"},
      {"{\"cmd\":\"run_status\"}", "no run_status"},
      {"{\"cmd\":\"set_keyinput\",\"value\":1}", "bus unavailable"},
      {"{\"cmd\":\"registers\"}", "cpu unavailable"},
      {"{\"cmd\":\"misses\"}", "misses_query callback not wired"},
      {"{\"cmd\":\"savestate_save\",\"path\":\"a\"}", "savestate_save callback not wired"},
      {"{\"cmd\":\"savestate_load\",\"path\":\"a\"}", "savestate_load callback not wired"},
      {"{\"cmd\":\"fp_save\",\"path\":\"a\"}",
       "fp_save callback not wired (insn fingerprinting unavailable)"},
      {"{\"cmd\":\"read_oam\",\"addr\":0,\"len\":1}", "bus unavailable"},
      {"{\"cmd\":\"read_io\",\"addr\":0,\"len\":1}", "bus unavailable"},
      {"{\"cmd\":\"state_hash\"}", "bus unavailable"},
      {"{\"cmd\":\"audio_state\"}", "bus unavailable"},
      {"{\"cmd\":\"matrix_state\"}", "bus unavailable"},
      {"{\"cmd\":\"ppu_state\"}", "ppu unavailable"},
      {"{\"cmd\":\"screenshot\"}", "ppu unavailable"},
      {"{\"cmd\":\"runtime_trace\"}", "runtime trace unavailable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(empty, c.line), std::string("{\"ok\":false,\"error\":\"") + c.error + "\"}") << c.line;
  }
  // These three still succeed with nothing attached. Absent counters read as 0, and pause falls
  // back to a short reply without the "parked" member that the status handler supplied in
  // RepliesAndErrors.
  EXPECT_EQ(answer(empty, "{\"cmd\":\"frame\"}"), "{\"ok\":true,\"frame\":0}");
  EXPECT_EQ(answer(empty, "{\"cmd\":\"pause\"}"), "{\"ok\":true,\"run\":\"paused\"}");
  EXPECT_EQ(answer(empty, "{\"cmd\":\"counters\"}"),
            "{\"ok\":true,\"steps\":0,\"irq_entries\":0,\"swi_entries\":0,\"halt_steps\":0,\"vblank_irqs_"
            "raised\":0,"
            "\"cycles_elapsed\":0,\"last_step_cycles\":0,\"sync_frames\":0}");
}

// A parsed object is dispatched on its cmd member; only other lines use the substring order.
TEST(DebugCommands, DispatchRules) {
  FakeRun run;
  const DebugHandlers h = run.handlers();
  struct Case {
    const char* line;
    const char* reply_prefix;
  };
  // The frame numbers tell which command ran. The first line steps from 42 to 43 although it also
  // has a "frame" key. The loose line with "step" and "frame" answers 43 again, so the frame query
  // won and nothing was stepped. With "emu_frame" the quoted word "frame" does not occur, so step
  // runs and gives 44. The last line shows that fields are also read from text that is not JSON,
  // including a bare 0x130, which gives base 0x04000130.
  const Case cases[] = {
      {"{\"cmd\":\"step\",\"frame\":1}", "{\"ok\":true,\"frame\":43}"},
      {"{\"cmd\":\"savestate_load\",\"path\":\"ping\"}", "{\"ok\":true,\"pc\":"},
      {"{\"cmd\":\"ping\",\"path\":\"quit\"}", "{\"ok\":true,\"who\""},
      // Not JSON: the substring order decides.
      {"cmd=\"step\" \"frame\"", "{\"ok\":true,\"frame\":43}"},
      {"x \"step\" \"emu_frame\"", "{\"ok\":true,\"frame\":44}"},
      {"x \"savestate_load\" \"ping\"", "{\"ok\":true,\"who\""},
      {"\"read_io\" \"addr\":0x130,\"len\":2", "{\"ok\":true,\"base\":67109168,\"len\":2,"},
  };
  for (const Case& c : cases) {
    const std::string reply = answer(h, c.line);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means
    // "begins with". The later tests use the same form.
    EXPECT_EQ(reply.rfind(c.reply_prefix, 0), 0u) << c.line << " -> " << reply;
  }
}

TEST(DebugCommands, ErrorTextsAndPathsAreEscaped) {
  FakeRun run;
  run.save_ok = false;
  // Holds a backslash, a quote, a line feed and a control byte, each of which would break the JSON
  // reply if copied as it is. The line feed would also end the reply early for a client that reads
  // line by line.
  run.save_error = "C:\\saves\\\"x\"\n\x01";
  const DebugHandlers h = run.handlers();
  EXPECT_EQ(answer(h, "{\"cmd\":\"savestate_save\",\"path\":\"a\"}"),
            "{\"ok\":false,\"error\":\"C:\\\\saves\\\\\\\"x\\\"\\n\\u0001\"}");
  // With no text from the handler, the reply falls back to the command's name followed by
  // "failed", so a failure never comes back with an empty error.
  run.save_error.clear();
  EXPECT_EQ(answer(h, "{\"cmd\":\"savestate_save\",\"path\":\"a\"}"),
            "{\"ok\":false,\"error\":\"savestate_save failed\"}");
  EXPECT_EQ(answer(h, "{\"cmd\":\"savestate_load\",\"path\":\"a\"}"),
            "{\"ok\":false,\"error\":\"savestate_load failed\"}");
  run.save_ok = true;
  // Escapes in the request are decoded by the JSON reader, and the saved name is escaped again.
  EXPECT_EQ(answer(h, "{\"cmd\":\"savestate_save\",\"path\":\"q\\\"t\\u00e9\"}"),
            "{\"ok\":true,\"saved\":\"q\\\"t\xC3\xA9\"}");
  EXPECT_EQ(run.saved_path, (run.folder / "q\"t\xC3\xA9").string());
}

TEST(DebugCommands, RequestPathsStayInsideTheFolder) {
  FakeRun run;
  const DebugHandlers h = run.handlers();
  const char* refused[] = {"/etc/passwd", "../x", "a/../../x", "./a",  "a/./b", "a/",     "a\\\\b",
                           "a\\u0000b",   "..",   ".",         "a/..", "a/.",   "a/out/x"};
  // A link one level down, out of the folder.
  test_support::TempFolder outside("tessarine-debug-outside");
  // Also creates run.folder itself, which until now was only a path.
  fs::create_directories(run.folder / "a");
  fs::create_symlink(outside.path(), run.folder / "a" / "out");
  for (const char* path : refused) {
    // Cleared for each path, so the check below proves that this very request never reached the
    // save handler.
    run.saved_path.clear();
    const std::string reply =
        answer(h, std::string("{\"cmd\":\"savestate_save\",\"path\":\"") + path + "\"}");
    EXPECT_EQ(reply.rfind("{\"ok\":false,\"error\":", 0), 0u) << path << " -> " << reply;
    EXPECT_TRUE(run.saved_path.empty()) << path;
  }
  // The fake save handler writes no files, so an entry here could only have been made by the
  // command while it was working out the path.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // A link inside the folder is never followed.
  fs::create_symlink("/tmp", run.folder / "out");
  // Two different refusals follow: a link used as a folder on the way counts as leaving the debug
  // folder, and a link as the last part is refused as a link. Creating these links does not touch
  // their targets.
  fs::create_symlink("/etc/passwd", run.folder / "file");
  EXPECT_EQ(answer(h, "{\"cmd\":\"savestate_save\",\"path\":\"out/x\"}"),
            "{\"ok\":false,\"error\":\"path leaves the debug folder\"}");
  EXPECT_EQ(answer(h, "{\"cmd\":\"savestate_load\",\"path\":\"file\"}"),
            "{\"ok\":false,\"error\":\"path names a link\"}");
}

TEST(DebugCommands, FieldParsers) {
  struct IntCase {
    const char* line;
    const char* key;
    bool found;
    uint64_t value;
  };
  // The key is passed with its quotes, which is why "n" is not found inside "len". Numbers may be
  // bare or quoted, decimal or 0x hex. 18446744073709551615 is the largest 64-bit value and is
  // accepted; one more must be reported as not found instead of wrapping to 0.
  const IntCase ints[] = {
      {"{\"n\":5}", "\"n\"", true, 5},
      {"{\"n\":\"5\"}", "\"n\"", true, 5},
      {"{\"n\": \"0x1F\"}", "\"n\"", true, 31},
      {"{\"n\":-1}", "\"n\"", false, 0},
      {"{\"n\":}", "\"n\"", false, 0},
      {"{\"n\":18446744073709551615}", "\"n\"", true, 18446744073709551615ull},
      {"{\"n\":18446744073709551616}", "\"n\"", false, 0},
      {"{\"len\":3}", "\"n\"", false, 0},
  };
  for (const IntCase& c : ints) {
    uint64_t v = 0;
    EXPECT_EQ(tessarine::json_find_int(c.line, c.key, v), c.found) << c.line;
    // The output value is compared only when a number was found, so the test promises nothing
    // about it after a failed lookup.
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.line;
    }
  }
  std::string text;
  // The escaped quote must not end the string. The two lookups after it fail on a string that is
  // never closed and on a value that is not a string.
  EXPECT_TRUE(tessarine::json_find_string("{\"path\": \"a\\\"b\\\\c\"}", "\"path\"", text));
  EXPECT_EQ(text, "a\"b\\c");
  EXPECT_FALSE(tessarine::json_find_string("{\"path\":\"open", "\"path\"", text));
  EXPECT_FALSE(tessarine::json_find_string("{\"path\":5}", "\"path\"", text));
  EXPECT_TRUE(tessarine::line_contains("ab", "ab"));
  // The needle is longer than the line, which must give false and not a read past its end.
  EXPECT_FALSE(tessarine::line_contains("a", "ab"));
}

TEST(DebugCommands, StateHash) {
  FakeRun run;
  const DebugHandlers h = run.handlers();
  // The cycle count is a global that feeds the hash, so it is fixed before the first query. Asking
  // twice with nothing changed must give the same reply, which also shows that the query does not
  // disturb the state.
  g_runtime_cycles = 1000;
  const std::string first = answer(h, "{\"cmd\":\"state_hash\"}");
  EXPECT_EQ(first, answer(h, "{\"cmd\":\"state_hash\"}"));
  // The basis over an empty input is the basis itself.
  EXPECT_EQ(tessarine::state_hash_bytes(nullptr, 0, tessarine::kStateHashBasis), 0x14650fb0739d0383ull);
  g_runtime_cycles = 1001;
  const std::string later = answer(h, "{\"cmd\":\"state_hash\"}");
  // One more cycle has to change the overall hash, while the text from the "iwram" member on stays
  // equal for 100 characters, since no memory was written.
  EXPECT_NE(first.substr(first.find("\"hash\"")), later.substr(later.find("\"hash\"")));
  EXPECT_EQ(first.substr(first.find("\"iwram\""), 100), later.substr(later.find("\"iwram\""), 100));
  // Restored so that later tests do not start from this test's cycle count.
  g_runtime_cycles = 0;
}

TEST(DebugCommands, ScreenshotAndObserveMode) {
  FakeRun run;
  DebugHandlers h = run.handlers();
  // Three bytes a pixel, each 0x11, so the picture becomes a run of the digit 1.
  run.ppu->presented_frame.assign(size_t{240} * 160 * 3, 0x11);
  run.ppu->frame_ready = true;
  const std::string shot = answer(h, "{\"cmd\":\"screenshot\"}");
  EXPECT_EQ(shot.rfind("{\"ok\":true,\"w\":240,\"h\":160,\"data\":\"1111", 0), 0u);
  // Each pixel takes six hex digits, so 240 by 160 pixels add 230400 characters to the fixed text.
  // The length check catches a picture cut short, which the prefix alone would miss.
  EXPECT_EQ(shot.size(),
            std::string("{\"ok\":true,\"w\":240,\"h\":160,\"data\":\"\"}").size() + 240 * 160 * 6);

  // In this mode the picture has to come from published_frame. The PPU still holds its 240 by 160
  // frame, so the 1 by 1 reply proves which source was used.
  h.observe_mode = true;
  h.published_frame = [](std::vector<uint8_t>& rgb, uint32_t& w, uint32_t& hgt) {
    rgb = {1, 2, 3};
    w = 1;
    hgt = 1;
    return true;
  };
  EXPECT_EQ(answer(h, "{\"cmd\":\"screenshot\"}"), "{\"ok\":true,\"w\":1,\"h\":1,\"data\":\"010203\"}");
  EXPECT_EQ(answer(h, "{\"cmd\":\"audio_samples\"}"),
            "{\"ok\":false,\"error\":\"audio_samples unavailable beside a window\"}");
}

// m4a_dump answers with the sound driver's view as the whole reply: a note when SoundInfo's pointer leaves
// work RAM, else the driver record and its twelve channels.
TEST(DebugCommands, SoundDriverDump) {
  FakeRun run;
  const DebugHandlers h = run.handlers();
  // Nothing has been written to work RAM yet, so the pointer reads as 0, which lies outside RAM.
  EXPECT_EQ(
      answer(h, "{\"cmd\":\"m4a_dump\"}"),
      "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\",\"sound_info\":0}");

  // SoundInfo at 0x03001000, live, four channels, master volume 9; channel 1 plays a wave in ROM space.
  const auto put32 = [&](uint32_t address, uint32_t value) {
    // Writes the value in little-endian order, lowest byte first. The mask turns a full address
    // into an index into iwram, so 0x03001010 lands at 0x1010. It does this for any address, so
    // the helper suits IWRAM addresses only, and EWRAM is written directly below.
    for (int i = 0; i < 4; ++i)
      run.bus->iwram[(address & 0x7FFF) + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put32(gba::kMp2kSoundInfoPointer, 0x03001000);
  put32(0x03001000, gba::kMp2kIdentLive);
  run.bus->iwram[0x1006] = 4;
  // Reported as master volume 9, so the 0x10 bit must be left out of the volume.
  run.bus->iwram[0x1007] = 0x19;
  put32(0x03001010, 224);    // spv
  put32(0x03001014, 13379);  // pcm_freq
  // The channel records start 0x50 bytes into the driver record and take 64 bytes each, which puts
  // channel 1 at 0x03001090. Channel 0 stays zero, so a wrong record size would show up as a
  // mismatch in channel 1.
  const uint32_t channel1 = 0x03001000 + 0x50 + 64;
  run.bus->iwram[channel1 & 0x7FFF] = 0x80;  // status: playing
  put32(channel1 + 0x18, 5);
  put32(channel1 + 0x24, 0x02000000);  // a wave header in EWRAM
  // The size is a 32-bit field 12 bytes into the wave header. Setting its lowest byte is enough,
  // as the rest of EWRAM is expected to be zero.
  run.bus->ewram[0x0C] = 0x40;         // size 64
  const std::string reply = answer(h, "{\"cmd\":\"m4a_dump\"}");
  EXPECT_EQ(
      reply.rfind("{\"ok\":true,\"sound_info\":50335744,\"ident\":1752395092,\"live\":true,\"master_vol\":9,"
                  "\"reverb\":0,\"max_chans\":4,\"pcm_freq\":13379,\"spv\":224,\"channels\":[{\"ch\":0,",
                  0),
      0u)
      << reply;
  // Searched for anywhere in the reply, because channel 0 is listed first. The status 0x80 appears
  // as 128, and the wave address 0x02000000 as 33554432.
  EXPECT_NE(
      reply.find("{\"ch\":1,\"active\":true,\"status\":128,\"type\":0,\"vol_r\":0,\"vol_l\":0,\"env\":0,"
                 "\"count\":5,\"freq\":0,\"wav\":33554432,\"wav_region_ok\":true,\"wav_hdr_ok\":true,"
                 "\"wav_size\":64,\"wav_loop\":0,\"loop\":false,\"corrupt\":false}"),
      std::string::npos)
      << reply;
  // Parsing the whole reply shows that it is well-formed to the end, beyond the pieces compared
  // above. The ASSERT forms stop the test here, before a null channel list could be dereferenced.
  tessarine::JsonValue doc;
  ASSERT_TRUE(tessarine::parse_json(reply.data(), reply.size(), doc)) << reply;
  ASSERT_NE(tessarine::json_member(doc, "channels"), nullptr);
  // All channel records are listed, even though the driver record sets max_chans to 4.
  EXPECT_EQ(tessarine::json_member(doc, "channels")->elements.size(), gba::kMp2kChannels);
  EXPECT_FALSE(tessarine::json_member(doc, "any_corrupt")->boolean);
}

TEST(DebugCommands, InspectionShapes) {
  FakeRun run;
  const DebugHandlers h = run.handlers();
  // Pairs of a request and the start of its reply. Several prefixes stop right before a value,
  // such as "enabled" or "total", so that the test fixes the member names and their order but not
  // that value. The zero counts hold because the fresh bus has produced no audio.
  const char* prefixes[][2] = {
      {"{\"cmd\":\"matrix_state\"}", "{\"ok\":true,\"active\":false,\"command\":0,"},
      {"{\"cmd\":\"m4a_detect\"}", "{\"ok\":true,\"sigs\":[]}"},
      {"{\"cmd\":\"ppu_state\"}", "{\"ok\":true,\"frame\":0,\"dispcnt\":"},
      {"{\"cmd\":\"audio_samples\",\"max\":4}", "{\"ok\":true,\"rate\":32768,\"count\":0,"},
      {"{\"cmd\":\"audio_cap\",\"count\":4}",
       "{\"ok\":true,\"rate\":32768,\"count\":0,\"first\":0,\"head\":0,"},
      {"{\"cmd\":\"audio_state\"}", "{\"ok\":true,\"rate\":32768,\"samples_generated\":0,\"soundbias\":512,"},
      {"{\"cmd\":\"audio_trace\"}", "{\"ok\":true,\"enabled\":"},
      {"{\"cmd\":\"irq_cap\"}", "{\"ok\":true,\"total\":"},
      {"{\"cmd\":\"mmio_cap\"}", "{\"ok\":true,\"enabled\":"},
      {"{\"cmd\":\"cyc_anchor\",\"pc\":256}", "{\"ok\":true,\"pc\":256,\"armed\":"},
  };
  for (const auto& p : prefixes) {
    const std::string reply = answer(h, p[0]);
    EXPECT_EQ(reply.rfind(p[1], 0), 0u) << p[0] << " -> " << reply;
    // The prefix says nothing about the end, so this catches a reply that was cut off before its
    // closing brace.
    EXPECT_EQ(reply.back(), '}') << p[0];
  }
}

}  // namespace
