// The game program in a window (SDL's dummy drivers) with the observe server beside it, driven over a
// real socket: reads, the screenshot the host publishes, savestates through the request slot, the
// refused audio read, and a clean end when the window is asked to close.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug/json_reader.h"
#include "debug_client.h"
#include "platform/socket.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::DebugClient;

using test_support::read_text;

struct Folder : test_support::TempFolder {
  Folder() : TempFolder("tessarine-observe-run") { fs::create_directories(path() / "frames"); }
};

// The program as a child of this process, in the folder, with its output in .stdout and .stderr.
class Program {
 public:
  Program(const Folder& folder, const std::vector<std::string>& args) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    if (!std::freopen(".stdout", "w", stdout) || !std::freopen(".stderr", "w", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(TESSARINE_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TESSARINE_EXE, argv.data());
    _exit(127);
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (reaped_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    reaped_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  void signal(int sig) const { kill(pid_, sig); }
  // The exit code, or -1 when the program did not exit on its own in time (it is killed then).
  int wait_for_exit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reaped_ ? exit_code_ : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
};

int wait_for_port(const Folder& folder, Program& program) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string marker = "listening on 127.0.0.1:";
  while (std::chrono::steady_clock::now() < deadline && program.running()) {
    const std::string out = read_text(folder.file(".stdout"));
    const size_t at = out.find(marker);
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      return std::atoi(out.c_str() + at + marker.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// True once the file holds the text; waits up to ten seconds.
bool wait_for_text(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_text(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool reply_ok(const std::string& reply) {
  return reply.rfind("{\"ok\":true", 0) == 0;
}

// A frame may not be published yet right after the start.
std::string screenshot(DebugClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string reply;
  while (std::chrono::steady_clock::now() < deadline) {
    reply = client.request("{\"cmd\":\"screenshot\"}");
    if (reply_ok(reply)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return reply;
}

std::vector<uint8_t> hex_bytes(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// Every frame the window presented, as the run's frame dumps wrote them.
bool matches_a_dumped_frame(const Folder& folder, const std::vector<uint8_t>& pixels) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path() / "frames")) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* png = stbi_load(entry.path().c_str(), &w, &h, &channels, 3);
    if (!png) continue;
    const bool same =
        w == 240 && h == 160 && std::vector<uint8_t>(png, png + size_t{240} * 160 * 3) == pixels;
    stbi_image_free(png);
    if (same) return true;
  }
  return false;
}

TEST(ObserveProgram, ServesBesideTheWindowAndEndsWithIt) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("TESSARINE_FRAMEDUMP_DIR", "frames", 1);
  setenv("TESSARINE_FRAMEDUMP_COUNT", "100000", 1);
  Folder folder;
  const int requested = test_support::free_port();
  ASSERT_GT(requested, 0);
  Program program(folder,
                  {"--rom", GUEST_IMAGE_DIR "/demo.gba", "--bios", GUEST_IMAGE_DIR "/test_bios.bin", "--save",
                   folder.file("s.sav"), "--window", "--tcp-observe", std::to_string(requested)});
  unsetenv("TESSARINE_FRAMEDUMP_DIR");
  unsetenv("TESSARINE_FRAMEDUMP_COUNT");
  ASSERT_TRUE(program.started());
  const int port = wait_for_port(folder, program);
  ASSERT_EQ(port, requested) << read_text(folder.file(".stderr"));
  // The server announces its port before the run prints its own line about it.
  EXPECT_TRUE(wait_for_text(folder.file(".stderr"),
                            "[tessarine:runtime] windowed observe TCP on 127.0.0.1:" + std::to_string(port) +
                                " (reads, touch_*, game commands, queued savestates; no step)\n"))
      << read_text(folder.file(".stderr"));

  DebugClient client(port);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.request("{\"cmd\":\"ping\"}"), "{\"ok\":true,\"who\":\"tessarine_native\"}");
  const std::string status = client.request("{\"cmd\":\"run_status\"}");
  EXPECT_NE(status.find("\"run\":\"windowed\""), std::string::npos) << status;

  const std::string shot = screenshot(client);
  ASSERT_TRUE(reply_ok(shot)) << shot.substr(0, 200);
  tessarine::JsonValue doc;
  std::string error;
  ASSERT_TRUE(tessarine::parse_json(shot.data(), shot.size(), doc, &error)) << error;
  EXPECT_EQ(tessarine::json_member_int(doc, "w", 0), 240);
  EXPECT_EQ(tessarine::json_member_int(doc, "h", 0), 160);
  const std::vector<uint8_t> pixels = hex_bytes(tessarine::json_member_string(doc, "data", ""));
  ASSERT_EQ(pixels.size(), size_t{240} * 160 * 3);

  // The requests wait for the host pump of the window's loop.
  EXPECT_EQ(client.request("{\"cmd\":\"savestate_save\",\"path\":\"observe.state\"}"),
            "{\"ok\":true,\"saved\":\"observe.state\"}");
  EXPECT_GT(fs::file_size(folder.path() / "debug" / "observe.state"), 0u);
  EXPECT_TRUE(reply_ok(client.request("{\"cmd\":\"savestate_load\",\"path\":\"observe.state\"}")));
  EXPECT_TRUE(reply_ok(client.request("{\"cmd\":\"ping\"}")));

  // A read would take the samples from the window's sound.
  const std::string audio = client.request("{\"cmd\":\"audio_samples\",\"max\":64}");
  EXPECT_EQ(audio.rfind("{\"ok\":false", 0), 0u) << audio;
  EXPECT_NE(audio.find("audio_samples unavailable beside a window"), std::string::npos) << audio;

  // SDL turns the signal into the window's quit event.
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(30)), 0) << read_text(folder.file(".stderr"));
  EXPECT_EQ(client.read_line(2000), "<eof>");

  const std::string out = read_text(folder.file(".stdout"));
  EXPECT_NE(out.find("observer_savestate_saved path=\""), std::string::npos) << out;
  EXPECT_NE(out.find("observe.state\" ok=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("observer_savestate_loaded path=\""), std::string::npos) << out;
  EXPECT_TRUE(matches_a_dumped_frame(folder, pixels));
}

}  // namespace
