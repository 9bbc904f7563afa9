// The game program in TCP mode, driven over a real socket as a client would: run control, reads,
// savestates, the screenshot against a headless frame dump, and the exit.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
  return std::string(" --rom '") + PROFILE_ROM + "' --bios '" + PROFILE_BIOS + "' --save '" + folder.file("s.sav") +
         "' --no-window";
}

// The program in the background with a time limit; its exit code lands in .rc.
void start_program(const Folder& folder, const std::string& args) {
  const std::string command = "cd '" + folder.path().string() + "' && (timeout 120 '" + TESSARINE_EXE + "'" + args +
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

int wait_for_exit(const Folder& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
  EXPECT_TRUE(tessarine::parse_json(reply.data(), reply.size(), doc, &error)) << error << ": " << reply.substr(0, 200);
  EXPECT_TRUE(tessarine::json_member(doc, "ok") && tessarine::json_member(doc, "ok")->boolean) << reply.substr(0, 200);
  return doc;
}

// The five memory hashes and the frame: the machine as a savestate restores it (the cycle clock restarts
// with a load, so the combined hash is not compared).
std::string machine_digest(DebugClient& client) {
  const tessarine::JsonValue h = parse(client.request("{\"cmd\":\"state_hash\"}"));
  const tessarine::JsonValue f = parse(client.request("{\"cmd\":\"frame\"}"));
  std::string digest;
  for (const char* key : {"iwram", "ewram", "vram", "pal", "oam"}) digest += tessarine::json_member_string(h, key, "?") + ",";
  return digest + std::to_string(tessarine::json_member_int(f, "frame", -1));
}

std::vector<uint8_t> hex_bytes(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

TEST(DebugProgram, DrivenOverTcp) {
  constexpr int kShotFrame = 40;
  Folder folder;
  start_program(folder, base_args(folder) + " --tcp 0");
  const int port = wait_for_port(folder);
  ASSERT_GT(port, 0) << read_text(folder.file(".stderr"));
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
  const tessarine::JsonValue mem = parse(client.request("{\"cmd\":\"read_iwram\",\"addr\":\"0x03000000\",\"len\":64}"));
  EXPECT_EQ(tessarine::json_member_string(mem, "data", "").size(), 128u);

  const std::string first = machine_digest(client);
  EXPECT_EQ(client.request("{\"cmd\":\"savestate_save\",\"path\":\"slot.state\"}"), "{\"ok\":true,\"saved\":\"slot.state\"}");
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
  const std::string command = "cd '" + dump.path().string() + "' && TESSARINE_FRAMEDUMP_DIR=frames TESSARINE_FRAMEDUMP_START=" +
                              std::to_string(kShotFrame + 1) + " TESSARINE_FRAMEDUMP_COUNT=1 timeout 120 '" + TESSARINE_EXE +
                              "'" + base_args(dump) + " --frames " + std::to_string(kShotFrame + 5) +
                              " > .stdout 2> .stderr";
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
  start_program(folder, base_args(folder) + " --tcp 0");
  const int port = wait_for_port(folder);
  ASSERT_GT(port, 0) << read_text(folder.file(".stderr"));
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
  EXPECT_EQ(client.request("{\"cmd\":\"savestate_save\",\"path\":\"../escape.state\"}").rfind("{\"ok\":false", 0), 0u);
  EXPECT_FALSE(fs::exists(folder.path() / "escape.state"));
  EXPECT_EQ(client.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(wait_for_exit(folder), 0);
}

}  // namespace
