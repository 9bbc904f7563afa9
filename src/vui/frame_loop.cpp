// The launcher's frame loop: events, scale, controllers, one ImGui frame, the debug script, the swap.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/env.h"
#include "vui/emoji.h"
#include "vui/imgui_compat.h"
#include "vui/setup/setup.h"
#include "vui/window.h"

namespace {

struct Fonts {
  std::string main, cjk, symbols, emoji;
};

Fonts font_paths() {
  return {vui_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
          vui_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
          vui_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
          vui_asset_path("assets/fonts/OpenMoji-black-glyf.ttf")};
}

vui_texture load_image(const std::string& relative) {
  return vui_texture_load_plain(vui_asset_path(relative.c_str()).c_str());
}

void load_textures(vui_model* m) {
  vui_textures& t = m->textures;
  const vui_console_profile* p = m->profile;
  const std::string img = "assets/img/";
  t.box_art = load_image(img + "boxart.tga");
  t.pad = load_image(img + (p && p->pad_image ? p->pad_image : "pad.tga"));
  if (p && p->pad_image_analog) t.pad_analog = load_image(img + p->pad_image_analog);
  if (p && p->pad_image_digital) t.pad_digital = load_image(img + p->pad_image_digital);
  t.brand = load_image(img + (p && p->brand_image ? p->brand_image : "brand_mark.tga"));
  t.tpak_empty = load_image(img + "tpak_empty.tga");
  const char* carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                          "cart_green.tga"};
  for (int i = 0; i < 5; ++i) t.carts[i] = load_image(img + carts[i]);
  t.verdict_ok = load_image(img + "verdict_ok.tga");
  t.verdict_warn = load_image(img + "verdict_warn.tga");
  t.verdict_bad = load_image(img + "verdict_bad.tga");
  t.verdict_none = load_image(img + "verdict_none.tga");
  t.memcard = load_image(img + "memcard.tga");
  if (!vui_flag_sheet_load(vui_asset_path((img + "flags.png").c_str()).c_str()))
    std::fprintf(stderr,
                 "[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_textures(vui_model* m) {
  vui_texture* all = &m->textures.box_art;
  const size_t count = sizeof m->textures / sizeof(vui_texture);
  for (size_t i = 0; i < count; ++i) vui_texture_free(&all[i]);
}

void build_fonts(const vui_theme* theme, float scale) {
  static bool printed = false;
  const Fonts f = font_paths();
  vui_fonts_and_style(theme, scale, f.main.c_str(), f.cjk.c_str(), f.symbols.c_str(), f.emoji.c_str());
  vui_platform_fonts_changed();
  if (!printed) {
    printed = true;
    vui_boot_timing_mark("vui:fonts_built");
  }
}

// A release binds nothing; it still reaches ImGui while a capture takes the events, so that no key or
// button that ImGui saw go down stays held for it.
bool is_release(const SDL_Event& e) {
  return e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP;
}

// One SDL event: quit; then the binding capture; then the loop's own mouse state, controller presses and
// ImGui.
bool handle_event(SDL_Event* e, vui_platform* p, vui_model* m, bool* pressed_this_frame) {
  if (p->pixel_scale != 1.0f && p->pixel_scale > 0.0f) {
    if (e->type == SDL_MOUSEMOTION) {
      e->motion.x = static_cast<Sint32>(e->motion.x / p->pixel_scale);
      e->motion.y = static_cast<Sint32>(e->motion.y / p->pixel_scale);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
      e->button.x = static_cast<Sint32>(e->button.x / p->pixel_scale);
      e->button.y = static_cast<Sint32>(e->button.y / p->pixel_scale);
    }
  }
  if (e->type == SDL_QUIT) return false;
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE) return false;
  if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN) m->gamepad_nav = true;
  if (vui_bind_capture_event(m, e) && !is_release(*e)) return true;
  vui_mouse_state& mouse = vui_mouse();
  switch (e->type) {
    case SDL_MOUSEMOTION:
      mouse.x = static_cast<float>(e->motion.x);
      mouse.y = static_cast<float>(e->motion.y);
      mouse.valid = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e->button.button == SDL_BUTTON_LEFT) {
        mouse = {static_cast<float>(e->button.x), static_cast<float>(e->button.y), true, false, true};
        *pressed_this_frame = true;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e->button.button == SDL_BUTTON_LEFT) {
        // A press and release in one frame still clicks: the release waits for the next frame.
        if (*pressed_this_frame) {
          mouse.release_next = true;
        } else {
          mouse.down = false;
        }
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      if (e->cbutton.button < 32) m->pad_buttons_pressed |= 1u << e->cbutton.button;
      break;
    default:
      break;
  }
  vui_platform_imgui_event(e);
  return true;
}

bool pump_events(vui_platform* p, vui_model* m) {
  m->pad_buttons_pressed = 0;
  bool pressed_this_frame = false;
  bool open = true;
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, 16)) {
    open = handle_event(&e, p, m, &pressed_this_frame) && open;
    while (SDL_PollEvent(&e)) open = handle_event(&e, p, m, &pressed_this_frame) && open;
  }
  return open;
}

// After the backend's frame and before ImGui's: the loop's mouse state, and gamepad navigation once used.
void feed_input(vui_model* m) {
  ImGuiIO& io = ImGui::GetIO();
  if (m->gamepad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  vui_mouse_state& mouse = vui_mouse();
  if (!mouse.valid) return;
  io.MousePos = ImVec2(mouse.x, mouse.y);
  io.MouseDown[0] = mouse.down;
  if (mouse.release_next) {
    mouse.release_next = false;
    mouse.down = false;
  }
}

int32_t smoke_frames() {
  const char* value = tessarine::env_text("KLX_SMOKE_FRAMES");
  return value ? std::atoi(value) : 0;
}

}  // namespace

int32_t vui_backend_run(vui_platform* p, vui_model* m, const vui_theme* theme) {
  vui_boot_timing_mark("vui:backend_run:begin");
  if (!vui_compat::check_version()) {
    std::fprintf(stderr, "[launcher] Dear ImGui header and library differ\n");
    return VUI_ACTION_QUIT;
  }
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  if (tessarine::env_nonempty("KLX_NAV_ALWAYS")) m->gamepad_nav = true;
  if (!vui_platform_imgui_init(p)) {
    std::fprintf(stderr, "[launcher] ImGui backends failed to start\n");
    ImGui::DestroyContext();
    return VUI_ACTION_QUIT;
  }
  vui_boot_timing_mark("vui:imgui_gl_ready");
  load_textures(m);
  vui_boot_timing_mark("vui:textures_loaded");
  vui_set_current_theme(theme);
  float built_scale = p->content_scale;
  build_fonts(theme, built_scale);
  vui_dbg_script script;
  vui_dbg_script_load(&script);
  vui_mouse() = {};

  const int32_t frames = smoke_frames();
  bool first_swap = true;
  for (int32_t frame = 0; m->action == VUI_ACTION_NONE; ++frame) {
    if (frames > 0 && frame >= frames) break;
    // A close while a setup job runs waits for the job: its worker may still call the host.
    if (!pump_events(p, m) && vui_window_close_request(m)) {
      vui_window_close(m);
      break;
    }
    vui_platform_update_scale(p);
    // A new scale, or emoji that the text met since the last build, rebuild the atlas.
    if (p->content_scale != built_scale || vui_emoji_cache_pending()) {
      built_scale = p->content_scale;
      build_fonts(theme, built_scale);
    }
    m->pad_count = vui_pads_refresh(m->pads, kVuiMaxPads, m->host.offer_gyro != 0);
    vui_bind_capture_frame(m);

    vui_platform_new_frame(p);
    feed_input(m);
    ImGui::NewFrame();
    vui_draw_root(m, *theme, ImGui::GetIO().DisplaySize.x);
    ImGui::Render();
    const float clear[4] = {theme->bg_top.r, theme->bg_top.g, theme->bg_top.b, 1.0f};
    vui_platform_render(p, clear);
    // Keys the script pressed a frame ago are released now, so ImGui saw them down for one frame.
    vui_dbg_flush_key_ups();
    // The script reads the frame before the swap: the back buffer is undefined after it.
    vui_dbg_script_step(&script, p, m);
    vui_platform_swap(p);
    if (vui_window_close_due(m)) vui_window_close(m);
    if (first_swap) {
      first_swap = false;
      vui_boot_timing_mark("vui:first_swap");
    }
  }
  vui_boot_timing_mark("vui:action_requested");
  vui_boot_timing_mark("vui:input_closed");
  free_textures(m);
  vui_platform_imgui_shutdown();
  ImGui::DestroyContext();
  vui_set_current_theme(nullptr);
  vui_boot_timing_mark("vui:backend_closed");
  vui_pads_close_all();
  return m->action;
}
