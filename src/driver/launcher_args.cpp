/*
 * Translates launcher settings into command-line options, leaving out those the game does not
 * offer. The view comes last and is a choice between a resizable view and a fixed width, in which
 * the adaptive setting goes before the aspect list and the list before the plain widescreen
 * switch.
 */
#include "driver/launcher_args.h"

#include <cstdio>

#include "driver/run_config.h"
#include "host/lcd_color.h"

namespace tessarine {

namespace {

constexpr int32_t kNativeColumns = 240;

void append_flag(std::vector<std::string>& args, RunOptionId id, int32_t value) {
  // An off setting is written as "0" rather than left out, so it can override an earlier "1".
  append_run_option(args, id, value ? "1" : "0");
}

// The views the settings ask for, as far as the game allows them.
void append_view(std::vector<std::string>& args, const LauncherOptions& s, const RunOptions& o) {
  const bool resize_allowed = o.resize_view_opt_in && o.max_resize_width > kNativeColumns;
  bool resize_appended = false;
  if (s.adaptive_view && o.adaptive_view_offered && resize_allowed) {
    append_run_option(args, RunOptionId::kResizeView);
    resize_appended = true;
    // In fullscreen the resizable view stands alone; in a window a fixed width may still follow
    // it.
    if (s.fullscreen) return;
  }
  if (o.aspect_count > 0 && o.aspect_widths) {
    // An index outside the list falls back to the first entry.
    const int32_t index = s.aspect_index >= 0 && s.aspect_index < o.aspect_count ? s.aspect_index : 0;
    const int32_t width = o.aspect_widths[index];
    if (width > kNativeColumns) append_run_option(args, RunOptionId::kViewWidth, std::to_string(width));
    // A game with an aspect list never reaches the widescreen switch, even when the chosen width
    // is 240 and adds no option.
    return;
  }
  if (!s.widescreen) return;
  if (!resize_appended && resize_allowed) {
    append_run_option(args, RunOptionId::kResizeView);
    return;
  }
  if (o.widescreen_width > kNativeColumns) {
    append_run_option(args, RunOptionId::kViewWidth, std::to_string(o.widescreen_width));
  }
}

}  // namespace

void settings_to_args(std::vector<std::string>& args, const LauncherOptions& s, const RunOptions& o) {
  append_run_option(args, RunOptionId::kScale, std::to_string(s.scale));
  append_run_option(args, RunOptionId::kVolume, std::to_string(s.volume));
  append_flag(args, RunOptionId::kLinearFilter, s.linear_filter);
  if (o.sharp_filter_offered) append_flag(args, RunOptionId::kSharpFilter, s.sharp_filter);
  if (o.affine_filter_offered) append_flag(args, RunOptionId::kAffineFilter, s.affine_filter);
  append_run_option(args, RunOptionId::kScreen, screen_model_name(static_cast<ScreenModel>(s.screen)));
  if (s.fullscreen) append_run_option(args, RunOptionId::kFullscreenMode, std::to_string(s.fullscreen));
  if (o.gyro_offered) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(s.gyro_sensitivity));
    append_run_option(args, RunOptionId::kGyroSensitivity, text);
  }
  append_view(args, s, o);
}

}  // namespace tessarine
