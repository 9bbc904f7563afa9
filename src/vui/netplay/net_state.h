// The launcher model's netplay block: plain data, zeroed with the model.
#pragma once

#include <cstdint>

#include "vui/netplay/vui_netplay.h"

inline constexpr int32_t kVuiNetInterfaces = 8;
inline constexpr size_t kVuiNetStatusChars = 160;
inline constexpr size_t kVuiBlockedIdsChars = 10496;  // 10,495 characters and the terminator

struct vui_net_state {
  int32_t mode;  // 0 none, 1 LAN / Direct IP, 2 online
  bool connect_requested;
  int32_t selected_lobby;  // -1 none
  bool direct_lobby;
  char room_address[96];
  int32_t lobby_max;
  char status[kVuiNetStatusChars];

  // match settings
  int32_t input_delay;
  bool manual_delay;
  int32_t prediction;
  bool manual_prediction;
  bool rollback;
  bool room_option_a;
  bool room_option_b;
  bool match_settings_read;  // once per opening of the room
  bool public_ip_read;       // once per lobby
  char public_ip[64];
  bool room_settings_open;
  bool launch_refused;   // the lobby's mods failed for the started match
  double decline_until;  // seat requests are refused until then (the frame clock)

  // files: "" is the working folder
  char files_dir[512];
  bool settings_file_read;
  char lobby_url[256];

  // interfaces and the host form's address
  vui_net_interface interfaces[kVuiNetInterfaces];
  int32_t interface_count;
  char advertised_ip[64];
  char preferred_ip[64];
  char port[16];

  // forms
  bool name_form_open;
  bool name_auto_open;
  char name_edit[64];
  char name_message[kVuiNetStatusChars];
  bool host_open;
  bool lan_only;
  char lobby_name[96];
  char host_message[kVuiNetStatusChars];
  int32_t host_max_players;
  int32_t host_lobby_type;
  bool allow_spectators;
  char host_password[64];
  bool join_open;
  char join_password[64];
  bool direct_open;
  char direct_ip[64];
  char direct_port[16];
  char direct_password[64];
  bool settings_open;
  bool automatch_open;
  char url_edit[256];

  // sign-in and the mode chooser's clocks
  int32_t shown_view;  // the view of the last frame (-1 none)
  double mode_opened_at;
  double sign_in_started_at;

  // chat edits
  char server_chat_edit[256];
  char lobby_chat_edit[256];
  uint32_t server_chat_serial;
  uint32_t lobby_chat_serial;

  // the player menu's target and the report and moderation forms
  char menu_name[64];
  char menu_account[40];
  char menu_message_id[40];
  bool menu_requested;  // opened by the root window, outside the row's id scope
  bool report_open;
  int32_t report_reason;
  char report_note[512];
  bool moderation_open;

  // blocked ids last sent to the host
  bool blocked_sent;
  char blocked_last[kVuiBlockedIdsChars];
};
