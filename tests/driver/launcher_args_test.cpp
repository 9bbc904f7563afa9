// The launcher settings as options of the run: the fixed order, the offers that gate them, and the view
// choice; every appended list is one the run's parser reads back.
#include "driver/launcher_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_config.h"

namespace {

using tessarine::LauncherOptions;
using tessarine::RunOptions;
using Args = std::vector<std::string>;

// Turns saved launcher settings plus what the run offers into command-line options and compares
// the whole list, so order and spelling count as much as values. The helper starts with a program
// name, as a real argument list does, and strips it from the result. Most cases edit one settings
// record and one offers record, and expect a shared base list with extra options at its end. The
// last test passes such a list to the run's parser, which ties the writing side to the reading
// side.
Args appended(const LauncherOptions& settings, const RunOptions& options) {
  Args args = {"tessarine"};
  tessarine::settings_to_args(args, settings, options);
  return Args(args.begin() + 1, args.end());
}

// Holds what is appended for plain settings. Fullscreen 0 adds nothing, and there is no affine or
// gyro option because the run does not offer them.
const Args kBase = {"--scale",        "3", "--volume", "100", "--linear-filter", "0",
                    "--sharp-filter", "1", "--screen", "raw"};

// Works on a copy, so kBase stays the same for every case. It fits only cases whose additions come
// after --screen; cases that change the middle spell out the full list.
Args base_with(const Args& more) {
  Args args = kBase;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(LauncherArgsTest, ThisGamesDefaultsAndOffers) {
  RunOptions game;  // this game: sharp filter offered, no affine filter, no gyro, 240 columns at most
  LauncherOptions settings;
  // Both filter fields are given definite values, since a default settings record holds -1 for
  // them.
  settings.sharp_filter = 1;
  settings.affine_filter = 0;
  EXPECT_EQ(appended(settings, game), kBase);

  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing and touch only the
    // two records they are given.
    void (*edit)(LauncherOptions&, RunOptions&);
    Args want;
  };
  // A filter value of 5 becomes the flag 1, but scale -2 passes through unclamped. Fullscreen is
  // joined with "=", while valued options take two list entries. For the view, an opted-in resize
  // range replaces a fixed width when only widescreen is set. Adaptive view adds --resize-view
  // and, in a window, lets widescreen add its width as well; in fullscreen it stops there.
  const Case cases[] = {
      {"fullscreen 1", [](LauncherOptions& s, RunOptions&) { s.fullscreen = 1; },
       base_with({"--fullscreen=1"})},
      {"fullscreen 2", [](LauncherOptions& s, RunOptions&) { s.fullscreen = 2; },
       base_with({"--fullscreen=2"})},
      {"flags as 0 and 1",
       [](LauncherOptions& s, RunOptions&) {
         s.linear_filter = 5;
         s.sharp_filter = 0;
         s.screen = 2;
         s.scale = -2;
       },
       {"--scale", "-2", "--volume", "100", "--linear-filter", "1", "--sharp-filter", "0", "--screen",
        "frontlit"}},
      {"no sharp filter offered, affine and gyro offered",
       [](LauncherOptions& s, RunOptions& o) {
         o.sharp_filter_offered = 0;
         o.affine_filter_offered = 1;
         o.gyro_offered = 1;
         s.affine_filter = 1;
         s.gyro_sensitivity = 0.5f;
         s.fullscreen = 1;
       },
       {"--scale", "3", "--volume", "100", "--linear-filter", "0", "--affine-filter", "1", "--screen", "raw",
        "--fullscreen=1", "--gyro-sensitivity", "0.500000"}},
      {"widescreen without a wider view", [](LauncherOptions& s, RunOptions&) { s.widescreen = 1; }, kBase},
      {"widescreen width",
       [](LauncherOptions& s, RunOptions& o) {
         s.widescreen = 1;
         o.widescreen_width = 320;
       },
       base_with({"--view-width", "320"})},
      {"widescreen by a resize-driven view",
       [](LauncherOptions& s, RunOptions& o) {
         s.widescreen = 1;
         o.widescreen_width = 320;
         o.resize_view_opt_in = 1;
         o.max_resize_width = 400;
       },
       base_with({"--resize-view"})},
      {"adaptive view in fullscreen ends the list",
       [](LauncherOptions& s, RunOptions& o) {
         s.adaptive_view = 1;
         s.widescreen = 1;
         s.fullscreen = 1;
         o.adaptive_view_offered = 1;
         o.resize_view_opt_in = 1;
         o.max_resize_width = 400;
         o.widescreen_width = 320;
       },
       base_with({"--fullscreen=1", "--resize-view"})},
      {"adaptive view windowed, then the widescreen width",
       [](LauncherOptions& s, RunOptions& o) {
         s.adaptive_view = 1;
         s.widescreen = 1;
         o.adaptive_view_offered = 1;
         o.resize_view_opt_in = 1;
         o.max_resize_width = 400;
         o.widescreen_width = 320;
       },
       base_with({"--resize-view", "--view-width", "320"})},
      {"adaptive view not offered",
       [](LauncherOptions& s, RunOptions& o) {
         s.adaptive_view = 1;
         o.resize_view_opt_in = 1;
         o.max_resize_width = 400;
       },
       kBase},
  };
  for (const Case& c : cases) {
    // Each case edits fresh copies, so no change carries over to the next one.
    LauncherOptions s = settings;
    RunOptions o;
    c.edit(s, o);
    EXPECT_EQ(appended(s, o), c.want) << c.name;
  }

  // An aspect list decides alone: a 240-column entry appends no view at all, whatever widescreen says.
  const uint16_t widths[] = {240, 300};
  const char* const labels[] = {"4:3", "wide"};
  RunOptions aspects;
  aspects.aspect_labels = labels;
  aspects.aspect_widths = widths;
  aspects.aspect_count = 2;
  aspects.widescreen_width = 320;
  aspects.resize_view_opt_in = 1;
  aspects.max_resize_width = 400;
  LauncherOptions s = settings;
  // Widescreen and the resize offers are switched on to show that they are ignored once aspects
  // exist.
  s.widescreen = 1;
  // Index 1 selects 300 columns. Indexes 5 and -1 lie outside the two entries and must add
  // nothing; falling back to widescreen would show up as --view-width 320 or --resize-view.
  for (const auto& [index, want] : {std::pair{0, kBase}, std::pair{1, base_with({"--view-width", "300"})},
                                    std::pair{5, kBase}, std::pair{-1, kBase}}) {
    s.aspect_index = index;
    EXPECT_EQ(appended(s, aspects), want) << index;
  }
}

// Appended after the user's "--scale 2", the saved scale is the one the run takes.
TEST(LauncherArgsTest, TheRunReadsTheAppendedOptions) {
  LauncherOptions settings;
  settings.scale = 4;
  settings.volume = 0;
  settings.sharp_filter = 0;
  settings.fullscreen = 2;
  settings.screen = 3;
  // The user's scale comes first and the settings are appended after it. The parser lets the last
  // value win, so the run gets 4 and not 2.
  Args args = {"tessarine", "--scale", "2"};
  tessarine::settings_to_args(args, settings, RunOptions());
  // Filled only after the list is complete: the pointers refer to the strings in args, and adding
  // to args later could leave them dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  tessarine::RunConfig config;
  std::string error;
  ASSERT_TRUE(tessarine::parse_run_args(static_cast<int>(argv.size()), argv.data(), config, &error)) << error;
  EXPECT_EQ(config.scale, 4);
  EXPECT_EQ(config.volume, 0);
  EXPECT_EQ(config.fullscreen, 2);
  EXPECT_FALSE(config.sharp_filter);
  // Screen 3 travels as a name, not as a number, and the parser keeps that name.
  EXPECT_EQ(config.screen, "backlit");
}

}  // namespace
