// The game program in TCP mode, driven over a real socket as a client would: run control, reads,
// savestates, the screenshot against a headless frame dump, and the exit.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "debug/json_reader.h"
#include "debug_client.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::DebugClient;

using test_support::read_text;

struct Folder : test_support::TempFolder {
  Folder() : TempFolder("tessarine-debug-run") {}
};

std::string base_args(const Folder& folder) {
  return std::string(" --rom '") + PROFILE_ROM + "' --bios '" + PROFILE_BIOS + "' --save '" +
         folder.file("s.sav") + "' --no-window";
}

// The program in the background with a time limit; its exit code lands in .rc.
void start_program(const Folder& folder, const std::string& args, int limit_seconds = 120) {
  const std::string command = "cd '" + folder.path().string() + "' && (timeout " +
                              std::to_string(limit_seconds) + " '" + TESSARINE_EXE + "'" + args +
                              " > .stdout 2> .stderr; echo $? > .rc) &";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

int wait_for_port(const Folder& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string marker = "listening on 127.0.0.1:";
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = read_text(folder.file(".stdout"));
    const size_t at = out.find(marker);
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      return std::atoi(out.c_str() + at + marker.size());
    }
    if (fs::exists(folder.file(".rc"))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

int wait_for_exit(const Folder& folder, int limit_seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string rc = read_text(folder.file(".rc"));
    if (!rc.empty() && rc.back() == '\n') return std::atoi(rc.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

tessarine::JsonValue parse(const std::string& reply) {
  tessarine::JsonValue doc;
  std::string error;
  EXPECT_TRUE(tessarine::parse_json(reply.data(), reply.size(), doc, &error))
      << error << ": " << reply.substr(0, 200);
  EXPECT_TRUE(tessarine::json_member(doc, "ok") && tessarine::json_member(doc, "ok")->boolean)
      << reply.substr(0, 200);
  return doc;
}

// The five memory hashes and the frame: the machine as a savestate restores it (the cycle clock restarts
// with a load, so the combined hash is not compared).
std::string machine_digest(DebugClient& client) {
  const tessarine::JsonValue h = parse(client.request("{\"cmd\":\"state_hash\"}"));
  const tessarine::JsonValue f = parse(client.request("{\"cmd\":\"frame\"}"));
  std::string digest;
  for (const char* key : {"iwram", "ewram", "vram", "pal", "oam"})
    digest += tessarine::json_member_string(h, key, "?") + ",";
  return digest + std::to_string(tessarine::json_member_int(f, "frame", -1));
}

std::vector<uint8_t> hex_bytes(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

TEST(DebugProgram, DrivenOverTcp) {
  constexpr int kShotFrame = 40;
  Folder folder;
  const int requested = test_support::free_port();
  start_program(folder, base_args(folder) + " --tcp " + std::to_string(requested));
  const int port = wait_for_port(folder);
  ASSERT_EQ(port, requested) << read_text(folder.file(".stderr"));
  DebugClient client(port);
  ASSERT_TRUE(client.connected());

  EXPECT_EQ(client.request("{\"cmd\":\"ping\"}"), "{\"ok\":true,\"who\":\"tessarine_native\"}");
  const tessarine::JsonValue paused = parse(client.request("{\"cmd\":\"pause\"}"));
  EXPECT_EQ(tessarine::json_member_string(paused, "run", ""), "paused");
  EXPECT_TRUE(tessarine::json_member(paused, "parked")->boolean);

  parse(client.request("{\"cmd\":\"step\"}"));
  const tessarine::JsonValue after = parse(client.request("{\"cmd\":\"run_frames\",\"n\":20}"));
  EXPECT_EQ(tessarine::json_member_int(after, "frames", 0), 20);
  const tessarine::JsonValue regs = parse(client.request("{\"cmd\":\"registers\"}"));
  EXPECT_NE(tessarine::json_member(regs, "r15"), nullptr);
  const tessarine::JsonValue mem =
      parse(client.request("{\"cmd\":\"read_iwram\",\"addr\":\"0x03000000\",\"len\":64}"));
  EXPECT_EQ(tessarine::json_member_string(mem, "data", "").size(), 128u);

  const std::string first = machine_digest(client);
  EXPECT_EQ(client.request("{\"cmd\":\"savestate_save\",\"path\":\"slot.state\"}"),
            "{\"ok\":true,\"saved\":\"slot.state\"}");
  EXPECT_TRUE(fs::exists(folder.file("debug/slot.state")));
  parse(client.request("{\"cmd\":\"run_frames\",\"n\":15}"));
  const std::string later = machine_digest(client);
  EXPECT_NE(first, later);

  // Running on and loading returns to the saved machine; the same frames then give the same machine.
  parse(client.request("{\"cmd\":\"continue\"}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  parse(client.request("{\"cmd\":\"savestate_load\",\"path\":\"slot.state\"}"));
  EXPECT_EQ(machine_digest(client), first);
  parse(client.request("{\"cmd\":\"run_frames\",\"n\":15}"));
  EXPECT_EQ(machine_digest(client), later);

  // On to the frame of the screenshot.
  const tessarine::JsonValue now = parse(client.request("{\"cmd\":\"frame\"}"));
  const int64_t frame = tessarine::json_member_int(now, "frame", 0);
  ASSERT_LT(frame, kShotFrame);
  parse(client.request("{\"cmd\":\"run_frames\",\"n\":" + std::to_string(kShotFrame - frame) + "}"));
  EXPECT_EQ(tessarine::json_member_int(parse(client.request("{\"cmd\":\"frame\"}")), "frame", 0), kShotFrame);
  const tessarine::JsonValue shot = parse(client.request("{\"cmd\":\"screenshot\"}"));
  EXPECT_EQ(tessarine::json_member_int(shot, "w", 0), 240);
  EXPECT_EQ(tessarine::json_member_int(shot, "h", 0), 160);
  const std::vector<uint8_t> pixels = hex_bytes(tessarine::json_member_string(shot, "data", ""));

  EXPECT_EQ(client.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(wait_for_exit(folder), 0) << read_text(folder.file(".stderr"));

  // The same picture from a headless run's frame dump. A step ends where VBlank begins, with the picture
  // just presented; the headless dump writes that picture when the frame count moves on at the end of
  // VBlank, under the next number.
  Folder dump;
  const std::string command =
      "cd '" + dump.path().string() +
      "' && TESSARINE_FRAMEDUMP_DIR=frames TESSARINE_FRAMEDUMP_START=" + std::to_string(kShotFrame + 1) +
      " TESSARINE_FRAMEDUMP_COUNT=1 timeout 120 '" + TESSARINE_EXE + "'" + base_args(dump) + " --frames " +
      std::to_string(kShotFrame + 5) + " > .stdout 2> .stderr";
  fs::create_directories(dump.path() / "frames");
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(dump.file(".stderr"));
  char name[32];
  std::snprintf(name, sizeof name, "frames/f_%06d.png", kShotFrame + 1);
  int w = 0, h = 0, channels = 0;
  stbi_uc* png = stbi_load(dump.file(name).c_str(), &w, &h, &channels, 3);
  ASSERT_NE(png, nullptr) << read_text(dump.file(".stderr"));
  const std::vector<uint8_t> dumped(png, png + size_t{240} * 160 * 3);
  stbi_image_free(png);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  EXPECT_TRUE(pixels == dumped);
}

TEST(DebugProgram, ClientHangUpKeepsServingAndQuitEnds) {
  Folder folder;
  const int requested = test_support::free_port();
  start_program(folder, base_args(folder) + " --tcp " + std::to_string(requested));
  const int port = wait_for_port(folder);
  ASSERT_EQ(port, requested) << read_text(folder.file(".stderr"));
  {
    DebugClient client(port);
    parse(client.request("{\"cmd\":\"continue\"}"));
    // An HTTP request ends only this connection.
    client.send("GET / HTTP/1.1\r\n");
    EXPECT_EQ(client.read_line(), "<eof>");
  }
  DebugClient client(port);
  const tessarine::JsonValue status = parse(client.request("{\"cmd\":\"run_status\"}"));
  EXPECT_EQ(tessarine::json_member_string(status, "run", ""), "running");
  EXPECT_EQ(
      client.request("{\"cmd\":\"savestate_save\",\"path\":\"../escape.state\"}").rfind("{\"ok\":false", 0),
      0u);
  EXPECT_FALSE(fs::exists(folder.path() / "escape.state"));
  EXPECT_EQ(client.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(wait_for_exit(folder), 0);
}

// The demo waits for each frame with the VBlank-wait call and takes the VBlank interrupt: both counts
// follow the frames.
TEST(DebugProgram, CountersFollowSoftwareAndVBlankInterrupts) {
  Folder folder;
  const int requested = test_support::free_port();
  start_program(folder, base_args(folder) + " --tcp " + std::to_string(requested));
  ASSERT_EQ(wait_for_port(folder), requested) << read_text(folder.file(".stderr"));
  DebugClient client(requested);
  ASSERT_TRUE(client.connected());
  const auto counters = [&client] { return parse(client.request("{\"cmd\":\"counters\"}")); };
  const tessarine::JsonValue start = counters();
  parse(client.request("{\"cmd\":\"run_frames\",\"n\":30}"));
  const tessarine::JsonValue later = counters();
  const auto grew = [&](const char* key) {
    return tessarine::json_member_int(later, key, 0) - tessarine::json_member_int(start, key, 0);
  };
  // The demo's set-up takes a few frames before it turns the interrupt on.
  EXPECT_GE(grew("vblank_irqs_raised"), 20);
  EXPECT_LE(grew("vblank_irqs_raised"), 30);
  EXPECT_GE(grew("swi_entries"), 20);
  EXPECT_GE(grew("irq_entries"), grew("vblank_irqs_raised") - 1);
  EXPECT_NEAR(grew("sync_frames"), 30, 1);
  EXPECT_EQ(client.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(wait_for_exit(folder), 0);
}

// Port 0 asks for no debug server: the run goes on as without the option, and nothing listens.
TEST(DebugProgram, PortZeroRunsNoServer) {
  Folder folder;
  start_program(folder, base_args(folder) + " --tcp 0 --frames 3");
  EXPECT_EQ(wait_for_exit(folder), 0) << read_text(folder.file(".stderr"));
  const std::string out = read_text(folder.file(".stdout"));
  EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
  EXPECT_NE(out.find("ppu_frames=3"), std::string::npos) << out;
}

// A client that mixes run control with every inspection and input command while the core runs: each
// reply is a whole JSON object, and the program ends cleanly (under ThreadSanitizer: without a report).
// TESSARINE_TEST_MIX_SECONDS makes the run longer.
TEST(DebugServerProgram, MixedClientWhileTheCoreRuns) {
  const char* seconds_text = std::getenv("TESSARINE_TEST_MIX_SECONDS");
  const int seconds = seconds_text ? std::max(1, std::atoi(seconds_text)) : 3;
  Folder folder;
  const int requested = test_support::free_port();
  start_program(folder, base_args(folder) + " --tcp " + std::to_string(requested), seconds + 300);
  const int port = wait_for_port(folder);
  ASSERT_EQ(port, requested) << read_text(folder.file(".stderr"));
  DebugClient client(port);
  ASSERT_TRUE(client.connected());

  // Each must answer ok; commands that change the run are mixed in between.
  const std::vector<std::string> inspections = {
      "{\"cmd\":\"frame\"}",
      "{\"cmd\":\"run_status\"}",
      "{\"cmd\":\"registers\"}",
      "{\"cmd\":\"counters\"}",
      "{\"cmd\":\"read_oam\",\"addr\":0,\"len\":64}",
      "{\"cmd\":\"read_pal\",\"addr\":0,\"len\":64}",
      "{\"cmd\":\"read_vram\",\"addr\":0,\"len\":256}",
      "{\"cmd\":\"read_iwram\",\"addr\":0,\"len\":256}",
      "{\"cmd\":\"read_ewram\",\"addr\":0,\"len\":256}",
      "{\"cmd\":\"read_io\",\"addr\":0,\"len\":1024}",
      "{\"cmd\":\"matrix_state\"}",
      "{\"cmd\":\"m4a_dump\"}",
      "{\"cmd\":\"m4a_detect\"}",
      "{\"cmd\":\"set_keyinput\",\"value\":1022}",
      "{\"cmd\":\"set_keyinput\",\"value\":1023}",
      "{\"cmd\":\"set_break_pc\",\"value\":0}",
      "{\"cmd\":\"symbol\",\"addr\":\"0x08000000\"}",
      "{\"cmd\":\"ppu_state\"}",
      "{\"cmd\":\"screenshot\"}",
      "{\"cmd\":\"audio_samples\",\"max\":256}",
      "{\"cmd\":\"audio_cap\",\"count\":256}",
      "{\"cmd\":\"audio_state\"}",
      "{\"cmd\":\"audio_trace\"}",
      "{\"cmd\":\"runtime_trace\",\"max\":16}",
      "{\"cmd\":\"cyc_anchor\",\"pc\":\"0x08000000\"}",
      "{\"cmd\":\"irq_cap\",\"count\":16}",
      "{\"cmd\":\"mmio_cap\",\"count\":16}",
      "{\"cmd\":\"state_hash\"}",
      "{\"cmd\":\"misses\"}",
      "{\"cmd\":\"fp_save\",\"path\":\"mix.fp\"}",
      "{\"cmd\":\"touch_status\"}",
      "{\"cmd\":\"touch_tap\",\"x\":10,\"y\":20}",
      "{\"cmd\":\"key_synth\"}",
  };
  const std::vector<std::string> run_control = {
      "{\"cmd\":\"continue\"}",
      "{\"cmd\":\"continue\"}",
      "{\"cmd\":\"pause\"}",
      "{\"cmd\":\"step\"}",
      "{\"cmd\":\"step_inst\"}",
      "{\"cmd\":\"run_frames\",\"n\":2,\"keyinput\":1023}",
      "{\"cmd\":\"savestate_save\",\"path\":\"mix.state\"}",
  };
  std::mt19937 rng(2024);
  size_t next = 0;
  size_t answered = 0;
  EXPECT_EQ(client.request("{\"cmd\":\"continue\"}"), "{\"ok\":true,\"run\":\"running\"}");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Mostly inspections, in order so that every one runs often; now and then a change of the run.
    const std::string& line =
        rng() % 4 == 0 ? run_control[rng() % run_control.size()] : inspections[next++ % inspections.size()];
    const std::string reply = client.request(line);
    ASSERT_EQ(reply.rfind("{\"ok\":true", 0), 0u) << line << " -> " << reply.substr(0, 200);
    tessarine::JsonValue doc;
    std::string error;
    ASSERT_TRUE(tessarine::parse_json(reply.data(), reply.size(), doc, &error)) << line << ": " << error;
    ++answered;
  }
  EXPECT_GE(answered, inspections.size());
  EXPECT_EQ(client.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(wait_for_exit(folder, 120), 0) << read_text(folder.file(".stderr")).substr(0, 4000);
  EXPECT_EQ(read_text(folder.file(".stderr")).find("ThreadSanitizer"), std::string::npos)
      << read_text(folder.file(".stderr")).substr(0, 8000);
}

}  // namespace
