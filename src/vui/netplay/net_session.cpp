// Netplay operations over the host's table: names, errors, connect, join, create and the footer actions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/netplay/netplay.h"

namespace vui = tessarine::vui;

namespace {

constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";

// One row pairs an error code from the host with the sentence shown for it. vui_net_error_text
// compares codes exactly and takes the first match.
struct ErrorText {
  const char* code;
  const char* message;
};

// Codes whose message goes to the status line; the name codes go to their forms.
constexpr ErrorText kErrors[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready",
     "Lobby server is outdated (ready gate). Retry Play, or redeploy vantor-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch",
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod "
     "off."},
    {"need_mods",
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";
constexpr const char* kLobbyNameRejected = "That lobby name can't be used. Please rename the lobby.";

// The size comes from the array type, so a destination must be a real array; a plain pointer does
// not compile.
template <size_t N>
void set_text(char (&out)[N], const char* text) {
  vui::copy_text_cut(out, N, vui_str_or_empty(text));
}

// Wipes a password buffer once it went to the host.
template <size_t N>
void wipe(char (&password)[N]) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores as dead. The
  // whole buffer is cleared, not just the text up to its terminator.
  volatile char* p = password;
  for (size_t i = 0; i < N; ++i) p[i] = 0;
}

// Strips spaces only; tabs stay. For "  Ann " the first kept index is 2 and the last is 4, so
// three characters remain. Text made of nothing but spaces becomes empty.
std::string trim_spaces(const char* text) {
  std::string s = vui_str_or_empty(text);
  const size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  const size_t end = s.find_last_not_of(' ');
  return s.substr(begin, end - begin + 1);
}

// vui_net_save_player_name rebuilds this text to tell whether a lobby name is still the default,
// so both uses must go through this one format.
std::string default_lobby_name(const std::string& player) {
  char text[96];
  std::snprintf(text, sizeof text, "%s's Lobby", player.c_str());
  return text;
}

// Compares the first four bytes only, so the field needs no terminator for this test.
bool is_lan_record(const vui_net_session& record) {
  return std::memcmp(record.lobby, "lan:", 4) == 0;
}

// A profile without a disc medium, or no profile at all, passes. With a disc, the verdict must be
// 1 or 2.
bool disc_check_passes(const vui_model* m) {
  if (!m->profile || !m->profile->disc_medium) return true;
  return m->disc_verdict == 1 || m->disc_verdict == 2;
}

// Shared last step of joining from the list, joining directly and creating. Clearing the read
// flags makes the room fetch its settings afresh instead of showing those of the previous lobby.
void joined(vui_model* m) {
  vui_net_state& n = m->net;
  n.match_settings_read = false;
  n.public_ip_read = false;
  n.room_settings_open = false;
  vui_set_view(m, VUI_VIEW_LOBBY_ROOM);
}

}  // namespace

// The gate for the netplay functions: null when the model is null, netplay is off or the host gave
// no table. A non-null result therefore proves the model is non-null, and callers rely on that.
// Individual callbacks may still be null and are checked where they are used.
const vui_netplay_ops* vui_net_ops(const vui_model* model) {
  return model && model->netplay_on ? model->netplay : nullptr;
}

void vui_net_model_init(vui_model* model) {
  if (!model) return;
  vui_net_state& n = model->net;
  // Index 0 is a valid lobby, so -1 stands for no selection.
  n.selected_lobby = -1;
  n.input_delay = 4;
  n.prediction = 6;
  n.rollback = true;
  set_text(n.port, "7777");
  set_text(n.direct_port, "7777");
  // The defaults above are set even with netplay off, while the moderation data is loaded only
  // with it on.
  if (!model->netplay_on) return;
  char folder[1024];
  vui_moderation_load(vui_exe_dir(folder, sizeof folder) ? folder : "");
}

void vui_net_set_status(vui_model* model, const char* text) {
  if (model) set_text(model->net.status, text);
}

// Returns 0 when the callback is missing. State 2 is the one in which the signed-in name is used
// and edited.
int32_t vui_net_sign_in_state(const vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  return ops && ops->sign_in_state ? ops->sign_in_state(ops->user) : 0;
}

// All three callbacks must exist before sign-in is offered, so a host that supplies only some of
// them shows no offer.
bool vui_net_sign_in_offered(const vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  return ops && ops->sign_in_offered && ops->start_sign_in && ops->sign_in_state &&
         ops->sign_in_offered(ops->user) != 0;
}

// The signed-in name wins in state 2, provided it is not empty; otherwise the name from the
// settings is used. Either is limited to a 64-byte buffer, and an empty result means the player
// still has to choose one.
std::string vui_net_player_name(const vui_model* model) {
  if (!model) return "";
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (ops && ops->sign_in_state && ops->signed_in_name && ops->sign_in_state(ops->user) == 2) {
    const char* name = ops->signed_in_name(ops->user);
    if (name && *name) {
      char copy[64];
      vui::copy_text_cut(copy, sizeof copy, name);
      return copy;
    }
  }
  char own[64];
  vui::copy_text_cut(own, sizeof own, model->settings.player_name);
  return own;
}

// Returns a seat counted from 1, so index 2 gives 3. An entry marked local decides at once; the
// first seat with the player's name is the fallback, and 1 is the answer when neither is found.
int32_t vui_net_local_seat(const vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !ops->member_count || !ops->member_at) return 1;
  const std::string name = vui_net_player_name(model);
  int32_t by_name = 0;
  const int32_t count = ops->member_count(ops->user);
  for (int32_t i = 0; i < count; ++i) {
    vui_net_member member = {};
    if (!ops->member_at(ops->user, static_cast<uint32_t>(i), &member)) continue;
    // The name is terminated before it is compared, since the callback may have filled the whole
    // array.
    member.name[sizeof member.name - 1] = '\0';
    if (member.is_spectator || member.seat < 0 || member.seat >= 8) continue;
    if (member.is_local) return member.seat + 1;
    // by_name holds the seat plus 1, which leaves 0 free to mean not found. An empty player name
    // is kept from matching nameless members.
    if (by_name == 0 && !name.empty() && name == member.name) by_name = member.seat + 1;
  }
  return by_name > 0 ? by_name : 1;
}

std::string vui_player_header(const vui_model* model, int32_t player) {
  char text[32];
  // The player argument counts from 0. With netplay on, player 0 is shown under the seat held
  // online, such as "PLAYER 3 / NETPLAY" for seat index 2; player 1 is plainly "PLAYER 2".
  if (player == 0 && model && model->netplay_on) {
    std::snprintf(text, sizeof text, "%s %d / %s", "PLAYER", vui_net_local_seat(model), "NETPLAY");
  } else {
    std::snprintf(text, sizeof text, "%s %d", "PLAYER", player + 1);
  }
  return text;
}

vui_queue_figures vui_net_queue_figures(const vui_model* model) {
  vui_queue_figures figures;
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return figures;
  figures.queued = ops->is_queued && ops->is_queued(ops->user) != 0;
  const int32_t offer = ops->match_offer_state ? ops->match_offer_state(ops->user) : 0;
  // Offer states 2 and 3 both count as pending, and this is set whether or not the player is
  // queued.
  figures.offer_pending = offer == 2 || offer == 3;
  if (figures.queued) {
    // Negative figures become 0, so the label built from them cannot show a negative time.
    figures.seconds = ops->queue_figure_a ? std::max(0, ops->queue_figure_a(ops->user)) : 0;
    figures.waiting = ops->queue_figure_b ? std::max(0, ops->queue_figure_b(ops->user)) : 0;
  }
  return figures;
}

std::string vui_net_automatch_label(const vui_queue_figures& figures) {
  char text[48];
  if (figures.queued) {
    // 125 seconds is shown as 2:05. Minutes are not split into hours, so an hour reads 60:00.
    std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", figures.seconds / 60,
                  figures.seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
  }
  return text;
}

// Opens the name form with the current name filled in. It clears the form's message, so a caller
// with something to say must set the message afterwards.
void vui_net_adopt_name(vui_model* model) {
  if (!model) return;
  set_text(model->net.name_edit, vui_net_player_name(model).c_str());
  model->net.name_message[0] = '\0';
  model->net.name_form_open = true;
}

bool vui_net_connected(const vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  return ops && ops->is_connected && ops->is_connected(ops->user) != 0;
}

bool vui_net_connecting(const vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  return ops && ops->is_connecting && ops->is_connecting(ops->user) != 0;
}

// Checks the two name codes first, then the table, then the cooldown case. An unknown code is
// shown as it is behind "Lobby error:", and a null or empty code gives an empty text.
std::string vui_net_error_text(const vui_model* model, const char* code) {
  if (!code || !*code) return "";
  if (std::strcmp(code, "name_rejected") == 0) return kNameRejected;
  if (std::strcmp(code, "lobby_name_rejected") == 0) return kLobbyNameRejected;
  for (const ErrorText& row : kErrors) {
    if (std::strcmp(code, row.code) == 0) return row.message;
  }
  char text[kVuiNetStatusChars];
  if (std::strcmp(code, "cooldown") == 0) {
    const vui_netplay_ops* ops = vui_net_ops(model);
    // The queue's own explanation is preferred for a cooldown; the fixed text is used when the
    // host has none.
    const char* queue = ops && ops->queue_error ? ops->queue_error(ops->user) : nullptr;
    if (!queue || !*queue) return "Cooldown For Declining";
    std::snprintf(text, sizeof text, "Matchmaking: %s", queue);
    return text;
  }
  std::snprintf(text, sizeof text, "Lobby error: %s", code);
  return text;
}

void vui_net_error_message(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !ops->last_error_code) return;
  const char* raw = ops->last_error_code(ops->user);
  if (!raw || !*raw) return;
  // The code is copied because the pointer belongs to the host, and other callbacks run before the
  // last comparison is made.
  char code[64];
  vui::copy_text_cut(code, sizeof code, raw);
  vui_net_state& n = model->net;
  const std::string message = vui_net_error_text(model, code);
  if (std::strcmp(code, "name_rejected") == 0) {
    // The rejected name is removed before the form is filled, otherwise the form could offer it
    // again. The message is set after vui_net_adopt_name because that call clears it.
    model->settings.player_name[0] = '\0';
    vui_net_adopt_name(model);
    set_text(n.name_message, message.c_str());
  } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
    set_text(n.host_message, message.c_str());
    n.host_open = true;
  } else {
    set_text(n.status, message.c_str());
  }
  // Cleared once the text has been placed, so that a later call does not report the same error
  // over again.
  if (ops->clear_error) ops->clear_error(ops->user);
}

// Hands the player's name over before connecting, then refreshes the list in both modes.
void vui_net_connect(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  const std::string name = vui_net_player_name(model);
  if (!name.empty() && ops->set_player_name) ops->set_player_name(ops->user, name.c_str());
  // LAN / Direct IP promises no lobby server: the list then only rescans the local network.
  const bool lan = model->net.mode == 1;
  // Sampled before connect is called, so the "Connecting" status also appears when an attempt was
  // already running, while an established connection leaves the status untouched.
  const bool connected = vui_net_connected(model);
  if (!lan && !connected && !vui_net_connecting(model) && ops->connect) ops->connect(ops->user);
  if (ops->refresh_lobbies) ops->refresh_lobbies(ops->user);
  model->net.connect_requested = true;
  if (!lan && !connected) vui_net_set_status(model, kConnecting);
}

// Rebuilds the address list from scratch and then settles which address to advertise: the current
// one if it is still present, otherwise the first in the list.
void vui_net_local_interfaces(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  n.interface_count = 0;
  std::memset(n.interfaces, 0, sizeof n.interfaces);
  for (uint32_t i = 0; ops->interface_at && i < kVuiNetInterfaces; ++i) {
    vui_net_interface entry = {};
    // The first index the host refuses ends the list. An entry without an address is skipped and
    // does not end it.
    if (!ops->interface_at(ops->user, i, &entry)) break;
    entry.label[sizeof entry.label - 1] = '\0';
    entry.address[sizeof entry.address - 1] = '\0';
    if (!entry.address[0]) continue;
    bool repeated = false;
    for (int32_t k = 0; k < n.interface_count; ++k) {
      // An address reported twice is kept once, under the label that came first.
      repeated = repeated || std::strcmp(n.interfaces[k].address, entry.address) == 0;
    }
    if (!repeated) n.interfaces[n.interface_count++] = entry;
  }
  // With no usable interface, the host's single local address is tried as the only entry. Both a
  // nonzero result and a non-empty text are needed.
  if (n.interface_count == 0 && ops->local_address) {
    char address[64] = {};
    const bool known = ops->local_address(ops->user, address, sizeof address) != 0;
    address[sizeof address - 1] = '\0';
    if (known && address[0]) {
      set_text(n.interfaces[0].label, "Local network");
      set_text(n.interfaces[0].address, address);
      n.interface_count = 1;
    }
  }
  if (n.interface_count == 0) {
    // vui_net_create_enabled compares against this exact word to keep hosting disabled, so the two
    // must change together. The preferred address is not overwritten, so a saved choice survives a
    // time without a network.
    set_text(n.advertised_ip, "Unavailable");
    return;
  }
  for (int32_t k = 0; k < n.interface_count; ++k) {
    // Keeps the saved or chosen address across rebuilds as long as the machine still has it.
    if (n.advertised_ip[0] && std::strcmp(n.interfaces[k].address, n.advertised_ip) == 0) {
      set_text(n.preferred_ip, n.advertised_ip);
      return;
    }
  }
  set_text(n.advertised_ip, n.interfaces[0].address);
  set_text(n.preferred_ip, n.interfaces[0].address);
}

void vui_net_sync_blocked(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  if (!vui_net_connected(model)) {
    // Forgetting the sent state on disconnect makes the next connection receive the list again,
    // even if it has not changed.
    n.blocked_sent = false;
    return;
  }
  if (!ops->set_blocked_ids) return;
  char ids[kVuiBlockedIdsChars];
  vui_moderation_blocked_ids(ids, sizeof ids);
  // An unchanged list is not sent twice. The flag is needed besides the comparison: an empty list
  // that was never sent would otherwise equal an empty blocked_last and be withheld.
  if (n.blocked_sent && std::strcmp(ids, n.blocked_last) == 0) return;
  ops->set_blocked_ids(ops->user, ids);
  // Copies the full size of ids, so blocked_last must hold at least kVuiBlockedIdsChars bytes.
  std::memcpy(n.blocked_last, ids, sizeof ids);
  n.blocked_sent = true;
}

int32_t vui_net_player_limit(const vui_model* model) {
  return model ? std::clamp(model->host.players, 2, 8) : 2;
}

void vui_net_join_selected(vui_model* model, const char* password) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  // A null password means the join came from the list; a non-null one, even if empty, means it
  // came from the password form. This decides whether the form opens and which error texts are
  // shown.
  const bool from_form = password != nullptr;
  if (n.selected_lobby < 0) {
    vui_net_set_status(model, "Select a lobby from the server list.");
    return;
  }
  vui_net_session record = {};
  // The record is fetched again by index, since the list may have shrunk after the lobby was
  // selected.
  if (!ops->lobby_at || !ops->lobby_at(ops->user, static_cast<uint32_t>(n.selected_lobby), &record)) {
    vui_net_set_status(model, "Selected lobby is no longer available.");
    return;
  }
  // A protected lobby opens the form with an emptied password field and stops here; joining needs
  // a second call that carries the password.
  if (!from_form && record.password_required) {
    wipe(n.join_password);
    n.join_open = true;
    return;
  }
  char bind[32];
  if (vui_net_bind_address(bind, sizeof bind) != 0) {
    vui_net_set_status(model, "No free UDP port near 7778. Try again.");
    return;
  }
  const int result =
      ops->join_lobby ? ops->join_lobby(ops->user, &record, from_form ? password : "", bind) : -1;
  // Zero is success, -2 a wrong password and -3 no answer at a LAN address. A missing callback
  // gives -1 and ends in the general message.
  if (result != 0) {
    if (result == -2 && from_form) {
      vui_net_set_status(model, "Incorrect password.");
    } else if (result == -3) {
      vui_net_set_status(model, from_form ? "No LAN/Direct IP lobby at that address."
                                          : "No LAN/Direct IP lobby at that address. If the host is online, "
                                            "join from the server list.");
    } else {
      vui_net_set_status(model, "Could not join lobby.");
    }
    return;
  }
  n.direct_lobby = is_lan_record(record);
  n.room_address[0] = '\0';
  if (n.direct_lobby) {
    char text[sizeof record.lobby + sizeof record.name + 1] = {};
    // The copy starts at the record's first byte, so lobby must stay its first field with name
    // right behind it. It takes one byte less than the zeroed buffer, which keeps a terminator,
    // and the next line skips the four characters of "lan:".
    std::memcpy(text, &record, sizeof text - 1);  // the "lan:" text may run on into the name field
    set_text(n.room_address, text + 4);
  }
  // A record that states fewer than 2 players falls back to the model's limit, and anything above
  // 8 is held at 8.
  n.lobby_max = record.max_players >= 2 ? std::min(record.max_players, 8) : vui_net_player_limit(model);
  n.status[0] = '\0';
  n.join_open = false;
  joined(model);
}

// Accepts digits only, with a value from 1 to 65535. Testing the limit after each digit stops long
// input before the value can overflow. Leading zeros pass, while "0", signs and spaces do not.
bool vui_net_port_text_valid(const char* text) {
  if (!text || !*text) return false;
  long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

bool vui_net_direct_join_enabled(const vui_model* model) {
  return model && model->net.direct_ip[0] && vui_net_port_text_valid(model->net.direct_port);
}

void vui_net_join_direct(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !vui_net_direct_join_enabled(model)) return;
  vui_net_state& n = model->net;
  char bind[32];
  if (vui_net_bind_address(bind, sizeof bind) != 0) {
    vui_net_set_status(model, "No free UDP port near 7778. Try again.");
    return;
  }
  char target[96];
  // Same "lan:" prefix that is_lan_record looks for, followed by address and port.
  std::snprintf(target, sizeof target, "lan:%s:%s", n.direct_ip, n.direct_port);
  const int result = ops->join_lobby ? ops->join_lobby(ops->user, target, n.direct_password, bind) : -1;
  // Wiped before the result is looked at, so the password is gone after a failed join as well and
  // must be typed again.
  wipe(n.direct_password);
  if (result != 0) {
    if (result == -2) {
      vui_net_set_status(model, "Incorrect password.");
    } else if (result == -3) {
      vui_net_set_status(model,
                         "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                         "forwarded, and the firewall allows the game port.");
    } else {
      vui_net_set_status(model, "Could not join (lobby full, already started, or game/version mismatch).");
    }
    return;
  }
  n.direct_lobby = true;
  std::snprintf(n.room_address, sizeof n.room_address, "%s:%s", n.direct_ip, n.direct_port);
  // A direct join has no list record to give a size, so the model's limit is used.
  n.lobby_max = vui_net_player_limit(model);
  n.status[0] = '\0';
  n.direct_open = false;
  joined(model);
}

// The two words compared here are placeholders that can stand in the address field instead of an
// address. They have to match the text written there letter for letter.
bool vui_net_create_enabled(const vui_model* model) {
  if (!model) return false;
  const vui_net_state& n = model->net;
  return vui_net_port_text_valid(n.port) && n.advertised_ip[0] &&
         std::strcmp(n.advertised_ip, "Unavailable") != 0 &&
         std::strcmp(n.advertised_ip, "Detecting...") != 0 && disc_check_passes(model);
}

void vui_net_create_lobby(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  // A nonzero answer means the name is refused. This and the disc check come first, so a refusal
  // neither starts a connection nor looks for a port.
  if (ops->name_rejected && ops->name_rejected(ops->user, n.lobby_name)) {
    set_text(n.host_message, kLobbyNameRejected);
    return;
  }
  if (!disc_check_passes(model)) {
    set_text(n.host_message, "Disc TOC not valid for netplay.");
    return;
  }
  if (!n.lan_only) vui_net_connect(model);
  char address[96];
  std::snprintf(address, sizeof address, "%s:%s", n.advertised_ip[0] ? n.advertised_ip : "127.0.0.1",
                n.port[0] ? n.port : "7777");
  char port_message[kVuiNetStatusChars];
  // The message is prepared in either case because it is used twice: when the port check fails
  // here, and when create_lobby returns -4.
  if (n.lan_only) {
    std::snprintf(port_message, sizeof port_message,
                  "Port %s is already in use. Choose a different port for this LAN lobby.", n.port);
    // A LAN lobby needs exactly the chosen port, since guests type it in. An online lobby may move
    // to another free port found from there on.
    if (!vui_net_port_free(vui_net_port_of(address))) {
      set_text(n.host_message, port_message);
      return;
    }
  } else {
    std::snprintf(port_message, sizeof port_message, "No free UDP port near %s. Try again.", n.port);
    const int32_t port = vui_net_first_free_port(vui_net_port_of(address), 32);
    if (port < 0 || vui_net_rewrite_address(address, port, address, sizeof address) != 0) {
      set_text(n.host_message, port_message);
      return;
    }
  }
  // The match values reach the host before create_lobby is called, using what the model holds at
  // that moment.
  if (ops->set_rollback) ops->set_rollback(ops->user, n.rollback ? 1 : 0);
  if (ops->set_input_prediction) ops->set_input_prediction(ops->user, n.prediction);
  if (ops->set_input_delay) ops->set_input_delay(ops->user, n.input_delay);
  const int32_t max_players = std::clamp(n.host_max_players, 2, 8);
  const int result =
      ops->create_lobby
          ? ops->create_lobby(ops->user, n.lobby_name[0] ? n.lobby_name : "Netplay Lobby", address,
                              n.host_password, &model->settings, n.lan_only ? 1 : 0, max_players)
          : -1;
  if (result != 0) {
    set_text(n.host_message, result == -4 ? port_message : "Could not create lobby.");
    return;
  }
  // Reached only on success, so after a failure the password stays in the form for another try.
  wipe(n.host_password);
  // The port is read back from the address because the search may have moved it: if 7777 was taken
  // and 7779 was free, the form and the settings file now say 7779.
  std::snprintf(n.port, sizeof n.port, "%d", vui_net_port_of(address));
  set_text(n.room_address, address);
  // Must come before the write, because vui_net_settings_write prefers preferred_ip over the
  // advertised address.
  set_text(n.preferred_ip, n.advertised_ip);
  vui_net_settings_write(model);
  n.lobby_max = max_players;
  // An online lobby also counts as direct when the server is not connected by now. Among other
  // things this makes vui_net_read_match_settings skip the two room options.
  n.direct_lobby = n.lan_only || !vui_net_connected(model);
  n.host_message[0] = '\0';
  n.host_open = false;
  joined(model);
}

// Resets what belongs to the lobby before returning to the list. With lobby_max at 0, a later
// snapshot does not inherit the old size, and clearing the refusal lets the next lobby launch.
void vui_net_leave_lobby(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  n.direct_lobby = false;
  n.room_settings_open = false;
  n.lobby_max = 0;
  n.connect_requested = false;
  n.launch_refused = false;
  if (ops->leave_lobby) ops->leave_lobby(ops->user);
  vui_set_view(model, VUI_VIEW_LOBBIES);
}

void vui_net_save_player_name(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  const std::string name = trim_spaces(n.name_edit);
  // A blank name leaves the form open without a message.
  if (name.empty()) return;
  if (ops->name_rejected && ops->name_rejected(ops->user, name.c_str())) {
    set_text(n.name_message, kNameRejected);
    return;
  }
  // For a signed-in player the account name is changed and the one in the settings stays as it is.
  // A nonzero result from set_signed_in_name means refused.
  if (vui_net_sign_in_state(model) == 2) {
    if (ops->set_signed_in_name && ops->set_signed_in_name(ops->user, name.c_str())) {
      set_text(n.name_message, kNameRejected);
      return;
    }
    if (ops->set_player_name) ops->set_player_name(ops->user, name.c_str());
  } else {
    // Built before the name is replaced, to recognise an untouched default afterwards. Going from
    // Ann to Bea turns "Ann's Lobby" into "Bea's Lobby", while a lobby name the player typed is
    // kept.
    const std::string old_default = default_lobby_name(vui_net_player_name(model));
    set_text(model->settings.player_name, name.c_str());
    if (ops->set_player_name) ops->set_player_name(ops->user, name.c_str());
    if (old_default == n.lobby_name) set_text(n.lobby_name, default_lobby_name(name).c_str());
  }
  n.name_message[0] = '\0';
  n.name_form_open = false;
}

void vui_net_save_lobby_url(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !model->net.url_edit[0]) return;
  vui_net_state& n = model->net;
  // The new URL is handed over before vui_net_connect runs, so a connection opened there can use
  // it. An empty field returns earlier and changes nothing.
  if (ops->set_lobby_server_url) ops->set_lobby_server_url(ops->user, n.url_edit);
  set_text(n.lobby_url, n.url_edit);
  vui_net_settings_write(model);
  n.settings_open = false;
  vui_net_connect(model);
}

void vui_footer_network_settings_action(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  // The form starts from the URL the host currently uses, not from the saved copy in the model.
  set_text(model->net.url_edit, ops->lobby_server_url ? ops->lobby_server_url(ops->user) : "");
  model->net.settings_open = true;
}

void vui_footer_host_lobby_action(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  if (!disc_check_passes(model)) {
    vui_net_set_status(model, "Mount the supported .cue dump before hosting.");
    return;
  }
  const std::string name = vui_net_player_name(model);
  // Hosting needs a name, so the name form opens instead; the player has to choose to host again
  // afterwards.
  if (name.empty()) {
    vui_net_adopt_name(model);
    return;
  }
  n.lan_only = n.mode == 1;
  if (!n.lan_only) vui_net_connect(model);
  // Refreshes the addresses before the form opens, because vui_net_create_enabled needs an
  // advertised address.
  vui_net_local_interfaces(model);
  if (!n.lobby_name[0]) set_text(n.lobby_name, default_lobby_name(name).c_str());
  if (n.host_max_players < 2) n.host_max_players = 2;
  n.host_message[0] = '\0';
  n.host_open = true;
}

void vui_footer_automatch_action(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  // The same button leaves the queue when the player is already in it.
  if (ops->is_queued && ops->is_queued(ops->user)) {
    if (ops->leave_queue) ops->leave_queue(ops->user);
    return;
  }
  // With more than one queue the player gets to choose; with one, or no count available, the join
  // is tried directly.
  if (ops->queue_count && ops->queue_count(ops->user) > 1) {
    model->net.automatch_open = true;
    return;
  }
  // A missing join_queue counts as a failure, since nonzero means failed here.
  const int failed = ops->join_queue ? ops->join_queue(ops->user, "") : 1;
  if (failed) {
    const char* text = ops->queue_error ? ops->queue_error(ops->user) : nullptr;
    vui_net_set_status(model, text && *text ? text : "Could not join the automatch queue.");
  } else {
    model->net.status[0] = '\0';
  }
}

void vui_footer_refresh_action(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  if (ops->refresh_lobbies) ops->refresh_lobbies(ops->user);
  // The selection is an index into the list, and after a refresh the same index may point to
  // another lobby.
  model->net.selected_lobby = -1;
}
