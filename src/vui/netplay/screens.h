// The netplay pages and forms, drawn with Dear ImGui over the operations of netplay.h.
#pragma once

#include "vui/netplay/netplay.h"
#include "vui/theme.h"

// Per frame before the page: the lobby room shows while the table reports the player in a lobby.
void vui_netplay_root_frame(vui_model* model);
void vui_page_netplay_mode(vui_model* model, const vui_theme& theme, float available_width);  // view 8
void vui_page_sign_in(vui_model* model, const vui_theme& theme);                              // view 9
void vui_page_lobbies(vui_model* model, const vui_theme& theme);                              // view 3
void vui_page_lobby_room(vui_model* model, const vui_theme& theme);                           // view 7
// The footer rows of views 3 and 7, in the band the dashboard footer lays out.
void vui_netplay_footer(vui_model* model, const vui_theme& theme, float left_x, float button_y, float width);
// Every netplay modal the flags of the model open.
void vui_netplay_modals(vui_model* model, const vui_theme& theme);

// Pieces shared by the pages.
bool vui_card_selectable(const char* id, const char* title, const char* description, float width,
                         bool enabled);
struct vui_chat_source {
  const char* heading;
  const char* intro;
  const char* placeholder;
  const char* hint;
  const char* failure;
  int (*count)(void* user);
  int (*at)(void* user, uint32_t index, vui_chat_message* out);
  int (*send)(void* user, const char* text);
  char* edit;
  size_t edit_capacity;
  uint32_t* last_serial;
};
void vui_chat_panel(vui_model* model, const vui_theme& theme, const vui_chat_source& source, float height);
// The right-click menu of a player name (online mode only); message_id may be null.
void vui_player_menu_item(vui_model* model, const char* name, const char* account_id, const char* message_id);
void vui_player_menu(vui_model* model, const vui_theme& theme);
void vui_net_status_line(const vui_model* model, const vui_theme& theme);
