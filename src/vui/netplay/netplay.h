// The netplay screens' operations over the host's table: moderation list, UDP ports, the network settings
// file, connect, join, create, match start and launch. Nothing here draws; every operation returns at once
// when netplay is off or the table is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vui/netplay/vui_netplay.h"
#include "vui/vui_internal.h"

// ---- moderation list (moderation.ini) ----

inline constexpr int32_t kVuiModerationRows = 512;

struct vui_moderation_entry {
  char account_id[40];
  char label[64];
  int32_t state;  // 1 ignored, 2 blocked
};

// Empties the list and reads "<folder>/moderation.ini" ("." for an empty folder); the list is then loaded.
void vui_moderation_load(const char* folder);
// Rewrites the file; -1 when no list was loaded or the file cannot be written, else 0.
int vui_moderation_save();
// State 0 removes the row; an empty id is ignored. Saves after every change.
void vui_moderation_set(const char* account_id, const char* label, int32_t state);
int32_t vui_moderation_count();
const vui_moderation_entry* vui_moderation_at(int32_t index);
int32_t vui_moderation_state(const char* account_id);
bool vui_moderation_listed(const char* account_id);
bool vui_moderation_blocked(const char* account_id);
// The blocked ids joined by ';' (those that do not fit left out); returns the full length.
size_t vui_moderation_blocked_ids(char* out, size_t capacity);
const char* vui_moderation_path();
// Forgets the list (tests).
void vui_moderation_reset();

// ---- UDP ports ----

// The number after the last ':'; 7777 for no ':', nothing after it, or a value outside 1..65535.
int32_t vui_net_port_of(const char* address);
// True when a UDP socket binds 0.0.0.0 on the port.
bool vui_net_port_free(int32_t port);
// base, base + 1, ... for the tries (32 when 0 or less), not above 65535; -1 when none is free.
int32_t vui_net_first_free_port(int32_t base, int32_t tries);
// "0.0.0.0:%d" with the first free port of 7778..7809; -1 when none is free or the text does not fit.
int vui_net_bind_address(char* out, size_t capacity);
// "<host part>:<port>"; -1 for a buffer of 3 or less, a port outside 1..65535 or a text that does not fit.
int vui_net_rewrite_address(const char* address, int32_t port, char* out, size_t capacity);

// ---- network settings file ----

// "<files folder>/saves/netplay/network settings".
std::string vui_net_settings_path(const vui_model* model);
void vui_net_settings_read(vui_model* model);
bool vui_net_settings_write(vui_model* model);

// ---- operations ----

// The table when netplay is on, else null.
const vui_netplay_ops* vui_net_ops(const vui_model* model);
void vui_net_model_init(vui_model* model);
void vui_net_set_status(vui_model* model, const char* text);
// The signed-in name, else the model's player name.
std::string vui_net_player_name(const vui_model* model);
void vui_net_adopt_name(vui_model* model);
// The local player's seat number (1..8) as the table's members report it: the member marked local, else
// the one whose name is the player's; 1 when neither is found.
int32_t vui_net_local_seat(const vui_model* model);
// The dashboard's player-row header: "PLAYER n", and for player 1 while netplay is on "PLAYER n / NETPLAY".
std::string vui_player_header(const vui_model* model, int32_t player);
// The automatch queue as the footer shows it; the two figures are the host's (slots 107 and 108).
struct vui_queue_figures {
  bool queued = false;
  bool offer_pending = false;  // an offer awaits an answer
  int32_t seconds = 0;         // time in the queue
  int32_t waiting = 0;         // others waiting in it
};
vui_queue_figures vui_net_queue_figures(const vui_model* model);
// "⚡ Queued m:ss" while queued, else "⚡ Automatch".
std::string vui_net_automatch_label(const vui_queue_figures& figures);
int32_t vui_net_sign_in_state(const vui_model* model);
bool vui_net_sign_in_offered(const vui_model* model);
bool vui_net_connected(const vui_model* model);
bool vui_net_connecting(const vui_model* model);
// The status message of an error code ("" for none).
std::string vui_net_error_text(const vui_model* model, const char* code);
// Reads slot 30, shows its message once and clears it on the host's side.
void vui_net_error_message(vui_model* model);
void vui_net_connect(vui_model* model);
void vui_net_local_interfaces(vui_model* model);
void vui_net_sync_blocked(vui_model* model);
int32_t vui_net_player_limit(const vui_model* model);  // the descriptor's limit clamped to 2..8

void vui_net_join_selected(vui_model* model, const char* password);
void vui_net_join_direct(vui_model* model);
bool vui_net_direct_join_enabled(const vui_model* model);
bool vui_net_port_text_valid(const char* text);
bool vui_net_create_enabled(const vui_model* model);
void vui_net_create_lobby(vui_model* model);
void vui_net_leave_lobby(vui_model* model);
void vui_net_save_player_name(vui_model* model);
void vui_net_save_lobby_url(vui_model* model);

// Footer actions of the lobby list.
void vui_footer_network_settings_action(vui_model* model);
void vui_footer_host_lobby_action(vui_model* model);
void vui_footer_automatch_action(vui_model* model);
void vui_footer_refresh_action(vui_model* model);

// ---- lobby room ----

struct vui_lobby_view {
  vui_net_member players[8];
  bool occupied[8];
  vui_net_member spectators[4];
  bool spectator_occupied[4];
  int32_t seats;
  int32_t spectator_seats;
  int32_t spectator_base;
  int32_t occupied_count;
  int32_t missing_mods_count;
  char missing_mods_names[160];
  bool is_host;
  bool psx_link;
};
static_assert(sizeof(vui_lobby_view) == 2068, "vui_lobby_view is 2,068 bytes");

void vui_lobby_view_build(const vui_model* model, vui_lobby_view* view);
// The automatic input delay for the highest peer latency, with or without rollback.
int32_t vui_net_auto_delay(int32_t latency_ms, bool rollback);
int32_t vui_net_auto_prediction(int32_t delay);
void vui_net_set_input_delay(vui_model* model, int32_t frames);
void vui_net_set_prediction(vui_model* model, int32_t frames);
void vui_net_read_match_settings(vui_model* model);
void vui_net_start_match(vui_model* model);
// The hand-off: the session into the settings and the launcher ends with play. A mods table that cannot
// apply the lobby's mods stops it with "Cannot start: ..." until the host reports a new start.
void vui_net_launch_match(vui_model* model);
// Per frame: launches while the table reports the match started.
void vui_net_poll_match(vui_model* model);

// PlayStation extras of the room.
bool vui_net_psx(const vui_model* model);
// -1 outside PlayStation, 1 without a usable enabled slot-1 card, else 0.
int32_t vui_net_memcard_state(const vui_model* model);
// Tells the host the card state every room frame, the offer unchanged.
void vui_net_push_memcard_state(vui_model* model);
bool vui_net_guest_cards_allowed(const vui_model* model);
// The seat-2 memory-card button: its tooltip, who may click it, and the click (the local P2 flips its
// offer; the host flips whether guest cards are allowed).
std::string vui_net_memcard_tooltip(const vui_model* model, const vui_lobby_view& view);
bool vui_net_memcard_clickable(const vui_lobby_view& view);
void vui_net_memcard_click(vui_model* model, const vui_lobby_view& view);
// Which BIOS the session runs, from the members that reported theirs; null outside PlayStation or when
// nobody reported.
const char* vui_net_bios_note(const vui_model* model, const vui_lobby_view& view);
