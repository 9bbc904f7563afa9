// A scripted, in-memory netplay host for the launcher's tests: lobbies, members, chat, online players,
// queues, offers, sign-in and error codes, with a count of the calls of every slot. Built from the
// launcher's public headers only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vui/netplay/vui_netplay.h"
#include "vui/vui.h"

namespace test_support {

// Slot numbers of the calls the tests count.
enum NetSlot : int {
  kSlotLobbyUrl = 1,
  kSlotSetLobbyUrl = 2,
  kSlotConnect = 3,
  kSlotIsConnected = 4,
  kSlotPump = 5,
  kSlotSetPlayerName = 6,
  kSlotRefresh = 8,
  kSlotLobbyCount = 9,
  kSlotLobbyAt = 10,
  kSlotLocalAddress = 11,
  kSlotPublicAddress = 12,
  kSlotCreate = 13,
  kSlotJoin = 14,
  kSlotLeave = 15,
  kSlotIsInLobby = 16,
  kSlotIsHost = 17,
  kSlotMemberCount = 18,
  kSlotMemberAt = 19,
  kSlotMoveMember = 20,
  kSlotSetStartOption = 23,
  kSlotStartMatch = 24,
  kSlotIsStarted = 25,
  kSlotLaunching = 26,
  kSlotSession = 27,
  kSlotInterfaceAt = 28,
  kSlotKick = 29,
  kSlotErrorCode = 30,
  kSlotClearError = 31,
  kSlotInputDelay = 32,
  kSlotSetInputDelay = 33,
  kSlotMaxPlayers = 36,
  kSlotRollback = 39,
  kSlotSetRollback = 40,
  kSlotPrediction = 41,
  kSlotSetPrediction = 42,
  kSlotIsConnecting = 45,
  kSlotRequestSeat = 64,
  kSlotMemcardOffer = 77,
  kSlotSetGuestCards = 79,
  kSlotAskSwap = 65,
  kSlotIncomingSwap = 66,
  kSlotAnswerSwap = 67,
  kSlotLobbyChatSend = 82,
  kSlotNameRejected = 89,
  kSlotStartSignIn = 91,
  kSlotReport = 98,
  kSlotSetBlocked = 99,
  kSlotScope = 100,
  kSlotJoinQueue = 104,
  kSlotQueueError = 111,
  kSlotCount = 112
};

struct FakeNetplayHost {
  FakeNetplayHost();

  // The full table, or one without the lobby list's neighbours (chat, sign-in, online players, queues).
  const vui_netplay_ops* ops() const { return &table; }
  int calls(int slot) const { return counts[static_cast<size_t>(slot)]; }
  void reset_counts() { counts.fill(0); }

  // Scripted state.
  std::string url = "wss://lobby.example";
  bool connected = false;
  bool connecting = false;
  bool connect_succeeds = true;  // a connect call makes connected true
  std::vector<vui_net_session> lobbies;
  std::vector<vui_net_member> members;
  std::vector<vui_chat_message> lobby_chat, server_chat;
  std::vector<vui_online_player> online;
  std::vector<vui_queue_info> queues;
  std::vector<vui_net_interface> interfaces;
  std::string local_address = "192.168.1.20";
  std::string public_address;  // empty: unknown
  int create_result = 0;
  int join_result = 0;
  bool join_enters_lobby = true;
  bool in_lobby = false;
  bool host = false;
  int max_players = 0;
  int start_result = 0;
  bool started_on_start = false;
  bool started = false;
  vui_net_session session = {};
  std::vector<std::string> errors;  // slot 30 answers the first until it is cleared
  int sign_in = 0;
  std::string signed_name, handle, sign_in_error;
  std::vector<std::string> rejected_names;
  int delay = 4, prediction = 6, rollback = 1;
  bool swap_waiting = false;
  uint32_t swap_seat = 1;
  std::string swap_name = "Rin";
  int swap_state = 0;
  std::string queue_error;
  bool queued = false;
  int offer_state = 0;
  int queue_seconds = 0, queue_waiting = 0;
  int multitap_analog = 0;
  bool guest_cards = true;
  int report_result = 0;

  // What the launcher passed.
  std::string last_player_name, last_lobby_name, last_address, last_password, last_bind, last_join_text;
  vui_net_session last_join_record = {};
  bool last_join_was_text = false;
  int last_lan_only = -1, last_max_players = -1, last_scope = 0, last_start_option = -1;
  std::vector<int> delays_set, predictions_set, rollback_set;
  std::vector<std::string> blocked_sent, chat_sent;
  std::vector<int> swap_answers;
  std::vector<std::string> call_order;              // the start-match slots in order
  std::vector<std::pair<int, int>> memcard_offers;  // card state, offer
  std::vector<std::string> report_ids;
  std::string report_reason, report_note;

  vui_netplay_ops table = {};
  mutable std::array<int, kSlotCount> counts = {};
};

// Records the tests build.
vui_net_session make_lobby(const char* lobby, const char* name, int players, int max_players, int password,
                           int latency_ms);
vui_net_member make_member(int seat, const char* name, const char* account, int is_host, int is_local,
                           int latency_ms);

}  // namespace test_support
