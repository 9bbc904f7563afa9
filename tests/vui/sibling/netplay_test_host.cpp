// A host with the fake netplay table for the netplay screenshots: runs vui_run_window for the test's debug
// script and prints the result.
//   netplay_test_host [--room]
// --room starts inside a lobby that this player hosts, with a guest seated.
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_netplay_host.h"
#include "vui/vui.h"

int main(int argc, char** argv) {
  const bool room = argc > 1 && std::strcmp(argv[1], "--room") == 0;
  test_support::FakeNetplayHost host;
  host.connected = true;
  host.lobbies = {test_support::make_lobby("id-1", "Evening races", 1, 2, 0, 42),
                  test_support::make_lobby("lan:192.168.1.30:7777", "Kitchen TV", 1, 2, 1, -1)};
  host.members = {test_support::make_member(0, "Mika", "acct-1", 1, 1, -1),
                  test_support::make_member(1, "Rin", "acct-2", 0, 0, 38)};
  host.in_lobby = room;
  host.host = room;
  vui_chat_message hello = {};
  std::snprintf(hello.sender, sizeof hello.sender, "Rin");
  std::snprintf(hello.text, sizeof hello.text, "hello!");
  hello.serial = 1;
  host.lobby_chat = {hello};

  vui_host_desc desc = {};
  vui_host_desc_apply_system("gba", &desc);
  desc.title = "Zephyrion";
  desc.subtitle = "Game Boy Advance";
  desc.path_file_name = "rom.cfg";
  desc.netplay_enabled = 1;
  desc.netplay = host.ops();
  vui_settings settings = {};
  settings.scale = 3;
  settings.volume = 100;
  settings.sample_rate = 48000;
  std::snprintf(settings.player_name, sizeof settings.player_name, "Mika");
  char out[1024] = {};
  const int result =
      vui_run_window("Zephyrion \xE2\x80\x94 Launcher", &settings, &desc, nullptr, "", out, sizeof out);
  std::printf("result=%d\n", result);
  std::printf("pump=%d connect=%d create=%d join=%d\n", host.calls(test_support::kSlotPump),
              host.calls(test_support::kSlotConnect), host.calls(test_support::kSlotCreate),
              host.calls(test_support::kSlotJoin));
  return 0;
}
