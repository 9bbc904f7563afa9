// The first-run setup modal, the job's working overlay, the retail-BIOS dialogs and the FMV popups.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/setup/setup.h"
#include "vui/setup/setup_view.h"
#include "vui/sibling/sibling.h"
#include "vui/widgets.h"

namespace vui = tessarine::vui;

namespace {

// ImGui finds a popup by its title, so OpenPopup, IsPopupOpen and BeginPopupModal must get the
// same string. Changing a title here changes it for all of them.
constexpr const char* kSetupTitle = "First-run setup";
constexpr const char* kOverlayTitle = "Setup progress";
constexpr const char* kSwitchTitle = "Switch BIOS?";
constexpr const char* kNotReadyTitle = "BIOS not ready to Play";
constexpr const char* kFmvOptimizeTitle = "Optimize FMV Playback?";
constexpr const char* kFmvTimingTitle = "Apply FMV Timing Opt?";

// Takes one or two strings; a pattern with a single %s simply ignores the second. The result is
// cut at 1023 bytes. Patterns must be literals from this code, with host text passed as an
// argument, since a stray % in a pattern would read arguments that are not there.
std::string format(const char* pattern, const char* a, const char* b = "") {
  char text[1024];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The placeholder title "Unknown Game" counts as no title, so sentences read "this game needs…"
// instead.
const char* title_or_this_game(const vui_model* m) {
  const char* title = m->host.title;
  return title && *title && std::strcmp(title, "Unknown Game") != 0 ? title : "this game";
}

const char* noun(const vui_model* m) {
  return m->host.media_noun && *m->host.media_noun ? m->host.media_noun : "ROM";
}

// The pivot of 0.5 puts the window's middle, not its corner, on the viewport's centre. ImGui
// applies the position to the next window begun, so this call must come before BeginPopupModal.
void center_next() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// The text goes through "%s" because it can hold paths and host messages, in which a percent sign
// must be shown as it is.
void wrapped(const vui_color& color, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(color));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

void status_lines(const vui_model* m, const vui_theme& t) {
  if (m->status[0]) wrapped(t.ok, m->status);
  if (m->job_error[0]) wrapped(t.warn, m->job_error);
}

// Leaves the cursor on the same line, so the caller's next item, usually path_line, appears beside
// the verdict.
void ok_needed(bool ok, const vui_theme& t) {
  ImGui::TextColored(vui_vec4(ok ? t.ok : t.warn), "%s", ok ? "OK" : "Needed");
  ImGui::SameLine();
}

// The shown path is fitted to the width, so the tooltip carries the full one. A null or empty path
// shows the given words and has no tooltip.
void path_line(const char* path, float width, const char* empty = "(none selected)") {
  ImGui::TextUnformatted(path && *path ? vui_text_fit_left(path, width).c_str() : empty);
  if (path && *path) vui_compat::item_tooltip(path);
}

// A selected path is not enough: a size text of "--" also counts as not readable, which keeps the
// row on "Needed" and the prepare button disabled.
bool readable_image(const vui_model* m) {
  return m->image_selected && m->image_path[0] && std::strcmp(m->image_size_text, "--") != 0;
}

// The text cut with "…" at a character boundary so that it fits two lines of the width.
std::string two_lines(const char* text, float width) {
  const std::string full = text;
  // CalcTextSize wraps at the width, so its height tells the number of lines. The extra pixel
  // absorbs rounding, which could otherwise reject a text of exactly two lines.
  if (ImGui::CalcTextSize(full.c_str(), nullptr, false, width).y <= ImGui::GetTextLineHeight() * 2.0f + 1.0f)
    return full;
  size_t cut = full.size();
  while (cut > 0) {
    // Each round drops one whole UTF-8 character. Bytes of the form 10xxxxxx continue a character,
    // so the inner loop walks back to its first byte. For "a…", four bytes long, cut goes 3, 2, 1
    // and stops at the lead byte, leaving "a". Cutting inside a character would draw a broken
    // glyph.
    --cut;
    while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80) --cut;
    const std::string shown = full.substr(0, cut) + "…";
    if (ImGui::CalcTextSize(shown.c_str(), nullptr, false, width).y <= ImGui::GetTextLineHeight() * 2.0f + 1.0f)
      return shown;
  }
  // Reached when not even the ellipsis fits the height limit, so the caller still gets something
  // to draw.
  return "…";
}

// Reads m->jobs without a test: vui_first_run_setup has already checked vui_job_services before
// the modal is drawn. The update flag changes the wording and adds the skip button, while the rest
// of the page is shared.
void page_toolchain(vui_model* m, const vui_theme& t) {
  const bool update = vui_setup_update_pending(m);
  const vui_toolchain_pin& pin = m->jobs->toolchain_pin;
  vui_section_header(update ? "Toolchain update" : "Build tools");
  ImGui::TextWrapped("%s",
                     format(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep "
                                     "your current install for this session, or install from an offline zip."
                                   : "%s builds game sources on your machine. Install the portable cmake/clang "
                                     "pack (cmake-clang-v1), or provide a matching zip for offline setup.",
                            title_or_this_game(m))
                         .c_str());
  ImGui::Spacing();
  ImGui::TextUnformatted("1. Portable toolchain");
  // The download is pinned: the note says which release, and that it is checked before it is installed.
  wrapped(t.text_muted,
          format("Automatic download fetches the pinned cmake-clang-v1 release %s, checks its SHA-256 and caches "
                 "it for reuse across titles. Uncheck to browse a local zip instead (for offline machines, grab "
                 "that release's asset from the repo below); it must match the same SHA-256.",
                 pin.version && *pin.version ? pin.version : "(none pinned)"));
  // A dash stands for an unknown version. With both unknown the two strings are equal and the line
  // below is left out unless an update is pending; with one known they differ and the line
  // appears.
  const char* installed = m->toolchain_installed_version[0] ? m->toolchain_installed_version : "—";
  const char* latest = m->toolchain_latest_version[0] ? m->toolchain_latest_version : "—";
  if (update || std::strcmp(installed, latest) != 0) {
    const std::string line = format("Installed: %s   Latest: %s", installed, latest);
    if (update) {
      ImGui::TextColored(vui_vec4(t.ok), "%s", line.c_str());
    } else {
      ImGui::TextUnformatted(line.c_str());
    }
  }
  // The address comes from the host's table and is opened in the shell, so the button appears only
  // after the check that it is a single-line https address.
  if (vui_toolchain_repository_set(pin)) {
    ImGui::TextUnformatted("Source / manual download:");
    ImGui::SameLine();
    if (vui_compat::link_button(pin.repository, vui_u32(t.accent))) vui_compat::open_in_shell(pin.repository);
  }
  // The checkbox works on a copy, and the model changes only when the user clicks. Switching to
  // automatic also clears the error line, which may speak of a zip that is no longer used.
  bool automatic = m->toolchain_auto_download;
  if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                      &automatic)) {
    m->toolchain_auto_download = automatic;
    if (automatic) m->job_error[0] = '\0';
  }
  if (!m->toolchain_auto_download) {
    ImGui::TextUnformatted("Toolchain zip");
    wrapped(t.text_muted, "Select the cmake-clang-v1 zip of the pinned release from the repository's releases.");
    const std::string page = vui_toolchain_release_page(pin);
    // The page address is empty without a pin, and the button is then not drawn at all.
    if (!page.empty() && ImGui::Button("Open release page##tc")) vui_compat::open_in_shell(page.c_str());
    // OK here means just that a path has been chosen. The file's digest is compared later, on the
    // worker thread, in run_toolchain.
    ok_needed(m->toolchain_zip_path[0] != 0, t);
    path_line(m->toolchain_zip_path, 320.0f);
    ImGui::SameLine();
    if (ImGui::Button("Browse zip…##tc", ImVec2(128.0f, 32.0f))) {
      vui_picker_request request{};
      request.kind = VUI_PICK_OPEN;
      request.title = "Select cmake-clang-v1 toolchain zip";
      request.patterns = {"*.zip"};
      request.description = "Toolchain zip archives";
      request.default_path = m->toolchain_zip_path;
      // An embedded picker is drawn inside the setup modal by setup_modal, in place of this page,
      // instead of as a window of its own.
      request.embedded = 1;
      // Called later, after this function has returned, so it captures the model's pointer by
      // value and the model must outlive the picker. A null path leaves the earlier choice in
      // place.
      request.completion = [m](const char* path) {
        if (path) vui::copy_text_cut(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path);
      };
      vui_picker_run(m, std::move(request));
    }
  }
  ImGui::Spacing();
  status_lines(m, t);
  ImGui::Separator();
  // Evaluated after the checkbox and the zip row, so a click on the checkbox already decides in
  // this frame whether the button below is enabled.
  const bool done = vui_setup_toolchain_done(m);
  ImGui::BeginDisabled(!done);
  if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f)))
    vui_setup_toolchain_next(m);
  ImGui::EndDisabled();
  // The tooltip belongs to the last item drawn, so it has to follow its button before anything
  // else is submitted.
  if (!done) vui_compat::item_tooltip("Enable automatic download or select a toolchain zip");
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button("Skip for now##tc_skip")) vui_setup_keep_toolchain(m);
    vui_compat::item_tooltip("Keep the installed toolchain for this session.");
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit", ImVec2(100.0f, 34.0f))) m->action = VUI_ACTION_QUIT;
}

void page_intro(vui_model* m, int32_t kind) {
  const char* title = title_or_this_game(m);
  const bool uses_bios = m->host.uses_bios != 0;
  // The order of the cases matters. A BIOS that needs a rebuild is explained first, even if
  // generated output is already available; after that comes the confirmation of a ready build, and
  // last the plain request for files.
  if (m->bios_needs_rebuild) {
    vui_section_header("Rebuild required for this BIOS");
    ImGui::TextWrapped("%s", format("%s was built against a different BIOS. Keep your selection below and choose "
                                    "Generate & rebuild to compile this one in (you need a disc image for that), "
                                    "or switch back to OpenBIOS to play now.",
                                    title)
                                 .c_str());
    return;
  }
  if (vui_setup_generate_available(m)) {
    // The temporary string lives until the end of the whole call, so its c_str() is still valid
    // while the header is drawn.
    vui_section_header(uses_bios ? format("Confirm BIOS and %s", noun(m)).c_str()
                                 : format("Confirm %s", noun(m)).c_str());
    std::string text;
    if (kind == 1 && uses_bios) {
      text = format("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                    "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                    "were cleared from settings.",
                    title);
    } else if (uses_bios) {
      text = format("This build is already ready. Confirm a BIOS image and a playable %s below — previous picks "
                    "were cleared from settings.",
                    noun(m));
    } else {
      text = format("This build is already ready. Confirm a playable %s below — the previous pick was cleared "
                    "from settings.",
                    noun(m));
    }
    ImGui::TextWrapped("%s", text.c_str());
    return;
  }
  vui_section_header("Setup required");
  // Each pattern takes the title first and the media noun second. For a system of kind 0 without a
  // BIOS and with no noun from the host, the text starts "<title> needs a playable ROM before you
  // can launch".
  const char* pattern =
      kind == 1   ? "%s needs a %s to launch. You must legally own the dumps."
      : kind == 2 ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                    "below (you must legally own these dumps)."
      : kind == 3 ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                    "legally own this dump)."
      : uses_bios ? "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                    "legally own these dumps)."
                  : "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                    "this dump).";
  ImGui::TextWrapped("%s", format(pattern, title, noun(m)).c_str());
}

void bios_row(vui_model* m, const vui_theme& t, int32_t kind) {
  const char* heading = kind == 2 ? "1. GBA BIOS (required)" : kind == 1 ? "1. PlayStation BIOS (optional)" : "1. BIOS";
  ImGui::TextUnformatted(heading);
  const char* picker = kind == 2   ? "Select GBA BIOS (gba_bios.bin)"
                       : kind == 1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                   : "Select BIOS file";
  if (kind == 2) {
    wrapped(t.text_muted, "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df… — dumped from a Game Boy "
                          "Advance). Setup packages do not ship a redistributable GBA BIOS.");
  } else if (kind == 1) {
    wrapped(t.text_muted, "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).");
  } else {
    wrapped(t.text_muted, "Browse for a BIOS image required by this console.");
  }
  ok_needed(m->bios_ok, t);
  // An empty path has a meaning for kind 1: it selects OpenBIOS, so the row names that instead of
  // "(none selected)".
  path_line(m->settings.bios_path, 300.0f, kind == 1 ? "OpenBIOS" : "(none selected)");
  ImGui::SameLine();
  if (ImGui::Button("Browse BIOS##setup", ImVec2(120.0f, 32.0f))) vui_pick_bios(m, picker, 1);
  if (kind == 1) {
    // The button is disabled while the path is empty, because OpenBIOS is then already in use.
    // Pressing it selects the empty path.
    const bool selected = m->settings.bios_path[0] != 0;
    ImGui::SameLine();
    ImGui::BeginDisabled(!selected);
    if (ImGui::Button("Use OpenBIOS##setup")) vui_bios_select(m, "");
    ImGui::EndDisabled();
    vui_compat::item_tooltip(selected ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
  }
  // The conditional applies to the whole "or": the message is shown as a warning if the BIOS is
  // not accepted or needs a rebuild, and muted otherwise.
  if (m->bios_message[0]) wrapped(!m->bios_ok || m->bios_needs_rebuild ? t.warn : t.text_muted, m->bios_message);
}

void image_row(vui_model* m, const vui_theme& t, int32_t kind) {
  // Without a BIOS row above it, this row is the first step and takes its number.
  const char* number = m->host.uses_bios ? "2" : "1";
  // A game with several discs gets its own list and leaves here, so the hints, the browse button
  // and the track-image warning below belong to the single-image case.
  if (m->disc_count > 1) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s. Disc images (%d)", number, static_cast<int>(m->disc_count));
    ImGui::TextUnformatted(heading);
    // The profile may be null; the picker then gets no patterns and a count of 0.
    const vui_console_profile* p = m->profile;
    vui_setup_discs(m, t, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                    "Disc image (.cue .bin .img .iso .car .chd)", nullptr);
    return;
  } else {
    ImGui::TextUnformatted(format("%s. %s image", number, noun(m)).c_str());
  }
  if (kind == 1) {
    wrapped(t.text_muted, "Accepted dumps: .cue + .bin tracks, .chd, or an official re-release .car. A single-track "
                          ".bin/.iso of a multitrack disc will not work; dump discs with a disc-dumping tool.");
    if (ImGui::Button("Open redumper")) vui_compat::open_in_shell("https://github.com/superg/redumper");
  } else {
    wrapped(t.text_muted, kind == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                          : kind == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                      : "Select your game ROM file.");
  }
  // The verdicts 0 and 3 hold the row on "Needed" even when the file itself can be read. They
  // count only if the profile says that the medium is a disc.
  const bool disc_bad = m->profile && m->profile->disc_medium && (m->disc_verdict == 0 || m->disc_verdict == 3);
  ok_needed(readable_image(m) && !disc_bad, t);
  path_line(m->image_path, 360.0f);
  ImGui::SameLine();
  if (ImGui::Button(format("Browse %s##setup", noun(m)).c_str())) {
    const std::string title =
        kind == 1 ? format("Select %s (.cue/.bin/.car/.chd)", noun(m)) : format("Select %s", noun(m));
    const vui_console_profile* p = m->profile;
    vui_pick_game_run(m, title.c_str(), p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                      p ? p->file_type_label : nullptr, 1);
  }
  if (m->profile && m->profile->disc_medium) vui_card_disc(m, t, ImGui::GetContentRegionAvail().x);
  if (kind == 1 && m->image_path[0]) {
    // The extension starts at the last dot and is compared without regard to case, so "GAME.BIN"
    // brings the warning while "game.cue" and "game.iso" do not. A path without any dot is
    // skipped.
    const char* dot = std::strrchr(m->image_path, '.');
    if (dot && (vui::equals_ignoring_case(dot, ".bin") || vui::equals_ignoring_case(dot, ".img"))) {
      wrapped(t.warn, format("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                             "multitrack discs are handled correctly.",
                             dot));
    }
  }
}

void generate_row(vui_model* m, const vui_theme& t, int32_t kind) {
  const vui_job_ops* j = m->jobs;
  const bool bios = m->host.uses_bios != 0;
  std::string title;
  // Texts from the host win over the defaults. The host's title gets the step number put in front,
  // while the default titles already contain it: 3 after a BIOS row, 2 without one.
  if (j->generate_title && *j->generate_title) {
    title = format("%s. %s", bios ? "3" : "2", j->generate_title);
  } else {
    title = kind == 1 ? (bios ? "3. Generate from disc" : "2. Generate from disc")
                      : (bios ? "3. Convert raw dump (optional)" : "2. Convert raw dump (optional)");
  }
  ImGui::TextUnformatted(title.c_str());
  const char* help = j->generate_help && *j->generate_help ? j->generate_help
                     : kind == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                   "with the local SDK, then verifies digests against the game identity. Always "
                                   "point Generate at the .cue when one exists."
                                 : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                   "here. Output is written next to the game.";
  wrapped(t.text_muted, help);
  // The second choice tests the same two entries as the poll does after a prepare, so the label
  // promises a rebuild exactly when one would follow.
  const char* label = j->generate_label && *j->generate_label ? j->generate_label
                      : j->rebuild_after_prepare && j->rebuild ? "Generate & rebuild…"
                      : kind == 1                             ? "Prepare disc…"
                                                              : "Convert raw dump…";
  // Here the image chosen in the row above is prepared directly, and the button waits until it is
  // readable. Otherwise the button opens a picker for a separate dump.
  if (j->prepare_uses_selected_image) {
    const bool ready = readable_image(m);
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button(label, ImVec2(240.0f, 32.0f))) vui_setup_prepare_disc(m, m->image_path);
    ImGui::EndDisabled();
    if (!ready) vui_compat::item_tooltip(format("Select a verified %s first", noun(m)).c_str());
    return;
  }
  if (ImGui::Button(label, ImVec2(240.0f, 32.0f))) {
    vui_picker_request request{};
    request.kind = VUI_PICK_OPEN;
    if (kind == 1) {
      request.title = "Select disc (.cue/.bin/.car)";
      request.patterns = {"*.cue", "*.bin", "*.car"};
      request.description = "PlayStation disc (.cue/.bin/.car)";
    } else {
      request.title = "Select raw disc dump to convert";
      request.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      request.description = "Disc dump";
    }
    request.embedded = 1;
    // Choosing a file starts the prepare at once, with no further confirmation.
    // vui_setup_prepare_disc ignores the call if a job is already running or the path is empty.
    request.completion = [m](const char* path) {
      if (path) vui_setup_prepare_disc(m, path);
    };
    vui_picker_run(m, std::move(request));
  }
}

void page_media(vui_model* m, const vui_theme& t) {
  const int32_t kind = vui_system_kind(m->host.system_display_name);
  page_intro(m, kind);
  ImGui::Spacing();
  if (m->host.uses_bios) {
    bios_row(m, t, kind);
    ImGui::Separator();
  }
  image_row(m, t, kind);
  // Offered when the build has no generated output to confirm yet and the host has a prepare entry
  // in either form.
  if (!vui_setup_generate_available(m) && vui_job_can_prepare(m)) {
    ImGui::Separator();
    generate_row(m, t, kind);
  }
  ImGui::Spacing();
  status_lines(m, t);
  ImGui::Separator();
  if (m->jobs->toolchain_step) {
    // Going back clears toolchain_keep_current, so that an earlier "Skip for now" is taken back,
    // and empties both text lines, which would otherwise show up on the toolchain page too.
    if (ImGui::Button("Back", ImVec2(100.0f, 34.0f))) {
      m->setup_page = 0;
      m->toolchain_keep_current = false;
      m->status[0] = '\0';
      m->job_error[0] = '\0';
    }
    ImGui::SameLine();
  }
  // Three cases share this place: a BIOS that needs a rebuild offers generate or OpenBIOS, an
  // optional setup offers a finish button, and a required setup offers neither, since
  // vui_first_run_setup ends it by itself.
  if (m->bios_needs_rebuild && !vui_setup_generate_available(m)) {
    // One pointer does two jobs: null enables the button, and any text disables it and becomes the
    // tooltip.
    const char* blocker = vui_setup_generate_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button("Generate & rebuild", ImVec2(220.0f, 34.0f))) vui_setup_generate(m);
    ImGui::EndDisabled();
    if (blocker) vui_compat::item_tooltip(blocker);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130.0f, 34.0f))) vui_bios_select(m, "");
    vui_compat::item_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
    ImGui::SameLine();
  } else if (!m->jobs->setup_required) {
    const std::string label = vui_setup_generate_available(m)
                                  ? (m->host.uses_bios ? format("Confirm BIOS and %s", noun(m)) : format("Confirm %s", noun(m)))
                                  : std::string("Continue to launcher");
    const bool can = vui_setup_can_finish(m);
    ImGui::BeginDisabled(!can);
    // The part after ## is not displayed. It is still hashed into the button's ID together with
    // the visible label.
    if (ImGui::Button((label + "##setup_finish").c_str(), ImVec2(220.0f, 34.0f))) vui_setup_finish(m);
    ImGui::EndDisabled();
    if (!can) vui_compat::item_tooltip(vui_setup_finish_blocker(m).c_str());
    ImGui::SameLine();
  }
  if (ImGui::Button("Quit", ImVec2(100.0f, 34.0f))) m->action = VUI_ACTION_QUIT;
}

void working_overlay(vui_model* m, const vui_theme& t) {
  // Tested first because calling OpenPopup in every frame would keep reopening a popup that is
  // already up.
  if (!ImGui::IsPopupOpen(kOverlayTitle)) ImGui::OpenPopup(kOverlayTitle);
  center_next();
  // A height of 0 lets ImGui fit the window to its content, while the width stays at 480.
  ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
  // When BeginPopupModal returns false, EndPopup must not be called, hence the early return here
  // and in the other dialogs.
  if (!ImGui::BeginPopupModal(kOverlayTitle, nullptr, kFlags)) return;
  const char* setup_title = m->jobs && m->jobs->setup_title && *m->jobs->setup_title ? m->jobs->setup_title : "Setup";
  ImGui::TextUnformatted(m->job_title[0] ? m->job_title : setup_title);
  ImGui::TextWrapped("%s", format("Please wait — %s is working. Do not close this window.", title_or_this_game(m)).c_str());
  const float width = ImGui::GetContentRegionAvail().x;
  const char* status = m->status[0] ? m->status : "Working…";
  // Limiting the status to two lines keeps a long host message from making the window jump in
  // height while progress texts change.
  const std::string shown = two_lines(status, width);
  // The colour is chosen from the host's wording, with case respected: "WARNING" counts at the
  // start of the text, the other two phrases anywhere. The full status is tested, so a phrase lost
  // in the shortened text still turns it into a warning.
  const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                       std::strstr(status, "DO NOT");
  wrapped(warning ? t.warn : t.text_muted, shown);
  // A negative progress means that no fraction is known, and the spinner value, which runs from 0
  // to 1, moves the bar instead. The empty overlay text suppresses ImGui's percentage, which would
  // be meaningless for the spinner.
  ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_spinner, ImVec2(-1.0f, 14.0f), "");
  if (m->job_error[0]) wrapped(t.warn, m->job_error);
  if (m->close_pending) wrapped(t.warn, "The launcher closes when this job has finished.");
  if (!m->job_busy) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void setup_modal(vui_model* m, const vui_theme& t) {
  if (!ImGui::IsPopupOpen(kSetupTitle)) ImGui::OpenPopup(kSetupTitle);
  const vui_builtin_picker_state& picker = vui_builtin_picker_state_get();
  const bool browsing = picker.open && picker.embedded;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  center_next();
  // Equal minimum and maximum widths fix the width, 720 while browsing and 640 otherwise. The
  // height follows the content between 520 and 92 percent of the viewport, about 993 for a height
  // of 1080.
  ImGui::SetNextWindowSizeConstraints(ImVec2(browsing ? 720.0f : 640.0f, 520.0f),
                                      ImVec2(browsing ? 720.0f : 640.0f, viewport->Size.y * 0.92f));
  if (!ImGui::BeginPopupModal(kSetupTitle, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                                        ImGuiWindowFlags_AlwaysAutoResize)) {
    return;
  }
  // The picker takes the place of the page within the same modal, so the setup stays open
  // underneath and returns once the picker closes.
  if (browsing) {
    vui_builtin_picker(m, t, false);
  } else if (m->jobs->toolchain_step && m->setup_page == 0) {
    page_toolchain(m, t);
  } else {
    page_media(m, t);
  }
  // Tested after the page is drawn, since its buttons may have finished the setup or started a job
  // in this very frame. CloseCurrentPopup acts on the popup being drawn, so it must come before
  // EndPopup.
  if (!m->setup_open || m->job_busy) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Shared by both BIOS dialogs; the suffix gives each button its own ID and the action tells what
// Generate does there. The blocker is an empty string, not null, when Generate may run, so it is
// dereferenced without a test.
void generate_button(vui_model* m, const char* id_suffix, void (*action)(vui_model*)) {
  const char* blocker = vui_bios_dialog_blocker(m);
  ImGui::BeginDisabled(*blocker != '\0');
  if (ImGui::Button((std::string("Generate & rebuild…") + id_suffix).c_str(), ImVec2(200.0f, 32.0f))) action(m);
  ImGui::EndDisabled();
  vui_compat::item_tooltip(blocker);
}

void switch_dialog(vui_model* m, const vui_theme& t) {
  // The model's flag leads and ImGui's popup follows: a set flag opens it here, and a cleared one
  // closes it at the end of the function. Buttons therefore change the model and do not close the
  // popup themselves.
  if (m->bios_switch_open && !ImGui::IsPopupOpen(kSwitchTitle)) ImGui::OpenPopup(kSwitchTitle);
  center_next();
  if (!ImGui::BeginPopupModal(kSwitchTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
  ImGui::TextUnformatted("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                         "its BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS "
                         "switches never need this — use Use OpenBIOS instead.");
  if (m->bios_pending_path[0]) {
    ImGui::Text("Selected: %s", m->bios_pending_path);
  } else {
    ImGui::TextUnformatted("Selected: OpenBIOS");
  }
  if (m->bios_message[0]) ImGui::TextColored(vui_vec4(t.warn), "%s", m->bios_message);
  ImGui::PopTextWrapPos();
  generate_button(m, "##switch", vui_bios_rebuild_with_selected);
  ImGui::SameLine();
  if (ImGui::Button("Use OpenBIOS##switch", ImVec2(130.0f, 32.0f))) {
    // The pending switch is cancelled first and OpenBIOS selected afterwards, so that the user's
    // new choice is the last one applied.
    vui_bios_switch_cancel(m);
    vui_bios_select(m, "");
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel##switch", ImVec2(100.0f, 32.0f))) vui_bios_switch_cancel(m);
  if (!m->bios_switch_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void not_ready_dialog(vui_model* m, const vui_theme& t) {
  if (m->bios_not_ready_open && !ImGui::IsPopupOpen(kNotReadyTitle)) ImGui::OpenPopup(kNotReadyTitle);
  center_next();
  if (!ImGui::BeginPopupModal(kNotReadyTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
  ImGui::TextUnformatted("The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                         "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and "
                         "keep the current selection.");
  // Shows the BIOS stored in the settings, unlike the switch dialog, which shows the pending path
  // that has not been settled yet.
  if (m->settings.bios_path[0]) {
    ImGui::Text("Current selection: %s", m->settings.bios_path);
  } else {
    ImGui::TextUnformatted("Current selection: OpenBIOS");
  }
  if (m->bios_message[0]) ImGui::TextColored(vui_vec4(t.warn), "%s", m->bios_message);
  ImGui::PopTextWrapPos();
  generate_button(m, "##not_ready", vui_bios_not_ready_rebuild);
  ImGui::SameLine();
  if (ImGui::Button("Use OpenBIOS##not_ready", ImVec2(130.0f, 32.0f))) vui_bios_not_ready_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel##not_ready", ImVec2(100.0f, 32.0f))) vui_bios_not_ready_close(m);
  if (!m->bios_not_ready_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// open is a copy of the model's flag from before the buttons were drawn. If Cancel clears the
// flag, this frame still draws the popup, and the next call, with open false, closes it.
void fmv_popup(vui_model* m, const vui_theme& t, const char* title, bool open, const char* text, const char* warning,
               const char* note, const char* start_label, float start_width, void (*start)(vui_model*),
               void (*cancel)(vui_model*)) {
  if (open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  center_next();
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(text);
  ImGui::TextColored(vui_vec4(t.warn), "%s", warning);
  ImGui::TextColored(vui_vec4(t.text_muted), "%s", note);
  ImGui::PopTextWrapPos();
  // Start and cancel are plain function pointers taking the model, so both FMV popups share this
  // layout. The start functions clear the popup's flag themselves, even when a missing disc image
  // then stops the job.
  if (ImGui::Button(start_label, ImVec2(start_width, 32.0f))) start(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100.0f, 32.0f))) cancel(m);
  if (!open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

void vui_first_run_setup(vui_model* m, const vui_theme& t) {
  if (!m) return;
  // Every running job is polled, whichever entry started it, so that none stays busy for ever.
  if (m->job_busy) vui_job_poll(m);
  // Tested again because the poll may have just taken the result and cleared the flag. If it went
  // straight from a prepare to a build, the flag is set once more and the overlay stays.
  if (m->job_busy) {
    working_overlay(m, t);
    return;
  }
  // The pages read m->jobs without testing it, so this check has to stay in front of setup_modal.
  if (!vui_job_services(m) || !m->setup_open) return;
  // A required setup has no finish button: it ends by itself once every row is ready.
  if (m->jobs->setup_required && m->action != VUI_ACTION_RESTART && vui_setup_can_finish(m)) {
    // Not reached while a restart is requested, so a build that has just asked for one keeps its
    // action and the setup is not finished on top of it.
    vui_setup_finish(m);
    return;
  }
  setup_modal(m, t);
}

void vui_bios_dialogs(vui_model* m, const vui_theme& t) {
  if (!m) return;
  // Both dialogs are called in every frame, open or not, because each one opens or closes its
  // popup by comparing the model's flag with ImGui's state.
  switch_dialog(m, t);
  not_ready_dialog(m, t);
}

void vui_fmv_popups(vui_model* m, const vui_theme& t) {
  if (!m) return;
  // The flag is passed by value and the two popups are independent: this one leads to the PGO job,
  // the next to the FMV timing job, each with its own start and close function.
  fmv_popup(m, t, kFmvOptimizeTitle, m->fmv_optimize_open,
            "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open — "
            "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is "
            "reused; the setup wizard is not run.",
            "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
            "relaunches.",
            "Each peer may run this independently for rollback netplay. Digests must still match.", "Start training",
            160.0f, vui_job_start_fmv_optimize, vui_fmv_optimize_popup_close);
  fmv_popup(m, t, kFmvTimingTitle, m->fmv_timing_open,
            "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
            "does not disable load-delay and does not run PGO training.",
            "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
            "Both peers need the same load_charge_batch setting for matching rollback digests.", "Generate & rebuild",
            180.0f, vui_job_start_fmv_timing, vui_fmv_timing_popup_close);
}
