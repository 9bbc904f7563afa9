// The screens of hosts for other consoles: the disc card and the disc setup step, the memory-card slots,
// the INPUT section and the transfer-pak cards.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

constexpr const char* kDash = "\xE2\x80\x94";  // an em dash
// A fixed red for the failed verdict, whatever the theme; the other verdict lines take their
// colour from the theme.
const ImVec4 kVerdictFailed(0.945f, 0.322f, 0.322f, 1.0f);
// The widest a memory-card column gets; a narrower section shrinks the card to the space there is.
constexpr float kMemcardWidth = 300.0f;
// Used to work out how many transfer-pak cards fit on a row; the cards are then stretched to fill
// that row, so a drawn card is usually not this wide.
constexpr float kPakCardWidth = 300.0f;

// Returns a pointer into the path itself, so the result lives as long as the path does. Both
// separators count on every platform; "C:\cards/a.mcd" gives "a.mcd", a path without a separator
// comes back whole, and one ending in a separator gives "". The path must not be null.
const char* file_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

void muted_text(const vui_theme& t, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// One frame's headline for the disc card. The picture points into the model's textures and is set
// on every return of verdict_line, so it can be dereferenced without a test.
struct VerdictLine {
  const char* text;
  ImVec4 color;
  const vui_texture* picture;
  // Used when the picture has no texture id: the mark drawn in its place, on for a verified disc
  // without warnings.
  bool check;
};

VerdictLine verdict_line(const vui_model* m, const vui_theme& t) {
  // Tested before the verdict, so a result still held from an earlier disc does not show once no
  // image is selected.
  if (!m->image_selected)
    return {"No disc selected", vui_vec4(t.text_muted), &m->textures.verdict_none, false};
  switch (m->sibling.verdict.verdict) {
    case 1:
      return {"Disc verified", vui_vec4(t.ok), &m->textures.verdict_ok, true};
    case 2:
      return {"Disc verified (warnings)", vui_vec4(t.warn), &m->textures.verdict_warn, false};
    case 3:
      return {"Disc verification failed", kVerdictFailed, &m->textures.verdict_bad, false};
    // Any value outside 1..3, zero included, reads as not recognized.
    default:
      return {"Disc not recognized", vui_vec4(t.warn), &m->textures.verdict_warn, false};
  }
}

void verdict_row(const char* label, const char* value, const vui_theme& t, bool mark, bool ok) {
  vui_table_row(label, value, t, mark, ok);
}

}  // namespace

// ---- disc card ----

void vui_card_disc(vui_model* m, const vui_theme& t, float width) {
  const VerdictLine line = verdict_line(m, t);
  const float icon_height = 1.35f * ImGui::GetFontSize();
  const vui_texture& picture = *line.picture;
  // Keeps the picture's proportions at the fixed height: at a height of 27, a 64x32 picture is 54
  // wide. The height test avoids a division by zero, and without a picture the icon's place is
  // square.
  const float icon_width = picture.id && picture.height > 0
                               ? icon_height * static_cast<float>(picture.width) / picture.height
                               : icon_height;
  const float text_width = ImGui::CalcTextSize(line.text).x;
  const float start = ImGui::GetCursorPosX();
  // Centres icon, gap of 6 and text as one group: in a width of 300 with an icon of 27 and text of
  // 120 the group starts 73.5 in. A group wider than the card starts at its left edge instead of
  // at a negative offset.
  ImGui::SetCursorPosX(start + std::max(0.0f, (width - icon_width - 6.0f - text_width) * 0.5f));
  if (picture.id) {
    vui_image_fit(picture, icon_width, icon_height);
  } else if (m->image_selected) {
    vui_status_mark(line.check, t);
  } else {
    // Holds the icon's place, so that SameLine has an item to follow and the text stays where the
    // centring put it.
    ImGui::Dummy(ImVec2(icon_width, icon_height));
  }
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, line.color);
  ImGui::TextUnformatted(line.text);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(1.0f, 8.0f));

  // A title with a single disc gets no selector.
  const int32_t count = vui_disc_count(m);
  if (count > 1) {
    muted_text(t, "Disc Selection");
    ImGui::Dummy(ImVec2(1.0f, 4.0f));
    // Read once before the list, so the highlighted row stays the same through this frame even
    // when a click selects another disc.
    const int32_t current = vui_disc_current(m);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##disc_selection", vui_disc_label(m, current))) {
      for (int32_t i = 0; i < count; ++i) {
        // The index keeps the rows apart for ImGui even if two discs carry the same label.
        ImGui::PushID(i);
        const bool selected = i == current;
        if (ImGui::Selectable(vui_disc_label(m, i), selected)) vui_disc_select(m, i);
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(1.0f, 10.0f));
  }

  const vui_disc_verdict& v = m->sibling.verdict;
  const bool image = m->image_selected;
  if (ImGui::BeginTable("verdict_checklist", 3)) {
    // The label column is at least 96 wide and grows with the font, so that "ISO header" keeps 18
    // of space before the values.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(ImGui::CalcTextSize("ISO header").x + 18.0f, 96.0f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    // Without an image the fields may still hold an earlier result, so this row and the ones below
    // test the image first and fall back to the dash with the mark off.
    verdict_row("Serial", image && v.serial[0] ? v.serial : kDash, t, image && v.serial[0], true);
    verdict_row("Region", image && v.region[0] ? v.region : kDash, t, image && v.region[0], true);
    verdict_row("ISO header", !image ? kDash : v.iso_ok ? "OK" : "Mismatch", t, image, v.iso_ok != 0);
    // State 2 is "OK", 1 is "Missing" and anything else "N/A". State 0 also turns the mark off,
    // since there is nothing to pass or fail.
    const char* sbi = !image ? kDash : v.sbi_state == 2 ? "OK" : v.sbi_state == 1 ? "Missing" : "N/A";
    verdict_row("SBI File", sbi, t, image && v.sbi_state != 0, v.sbi_state == 2);
    // The track check matters to netplay alone here, and the row waits until there is a count or a
    // message to show. A message with a count of zero gives a dash with a mark.
    if (m->netplay_on && image && (v.track_count > 0 || v.message[0])) {
      char tracks[16];
      std::snprintf(tracks, sizeof tracks, "%d", v.track_count);
      verdict_row("Tracks", v.track_count > 0 ? tracks : kDash, t, true, v.tracks_ok != 0);
    }
    ImGui::EndTable();
  }
  // Drawn below the table and not in it, so a long message wraps at the card's width instead of
  // the narrow value column.
  if (m->netplay_on && image && v.message[0] && !v.tracks_ok) {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.warn));
    // ImGui takes the wrap position in window coordinates, not as a width, hence the cursor's x is
    // added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(v.message);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}

void vui_setup_discs(vui_model* m, const vui_theme& t, const char* const* patterns, uint32_t pattern_count,
                     const char* description, const char* help) {
  // Both counts are read before the rows, so the headline and the "Find other discs" button agree
  // within one frame even when a row's button changes the set.
  const int32_t count = vui_disc_count(m);
  const int32_t located = vui_disc_located_count(m);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(located == count ? t.ok : t.warn));
  ImGui::Text("%d of %d located", located, count);
  ImGui::PopStyleColor();
  ImGui::SameLine();
  muted_text(t, "- all discs are required.");
  ImGui::SameLine();
  muted_text(t, "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(vui_str_or_empty(help));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // The child has no scrollbar, so its height must hold every row: 4 rows of 26 with a padding of
  // 8 need 120. A taller row would be cut off unless this sum grows with it.
  const float height = count * ImGui::GetFrameHeightWithSpacing() + 2.0f * style.WindowPadding.y;
  if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, height), false, ImGuiWindowFlags_NoScrollbar)) {
    const float row_width = ImGui::GetContentRegionAvail().x;
    for (int32_t i = 0; i < count; ++i) {
      // Every row has a button named "Browse"; the pushed index gives each its own ID.
      ImGui::PushID(i);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(vui_disc_label(m, i));
      ImGui::SameLine(72.0f);
      // Three cases in order: the disc's file exists and its path is shown, a file name is
      // expected and shown as a hint, or nothing is known yet.
      if (vui_disc_exists(m, i)) {
        const char* path = vui_disc_path(m, i);
        ImGui::TextUnformatted(vui_text_fit_left(path, row_width - 100.0f).c_str());
        // The row may show a shortened path, so the tooltip has it whole. It goes through "%s"
        // because a path can contain a percent sign.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
      } else if (*vui_disc_expected_name(m, i)) {
        muted_text(t, vui_disc_expected_name(m, i));
        if (ImGui::IsItemHovered())
          ImGui::SetTooltip("Look for a file named:\n%s", vui_disc_expected_name(m, i));
      } else {
        muted_text(t, "(not selected)");
      }
      // Right-aligns the button of 88, but on a very narrow row keeps it from moving left of the
      // path column at 72.
      ImGui::SameLine(std::max(72.0f, row_width - 88.0f));
      if (ImGui::Button("Browse", ImVec2(88.0f, 0.0f))) {
        char title[96];
        std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", vui_disc_label(m, i));
        vui_picker_request request;
        vui_pick_game(&request, m, title, patterns, pattern_count, description, 1);
        // Captures the model pointer and the index by value, so the callback does not depend on
        // this loop's variables; the model must still exist when it runs. A null path leaves the
        // disc as it was.
        request.completion = [m, i](const char* path) {
          if (path) vui_sbi_select(m, i, path);
        };
        vui_picker_run(m, std::move(request));
      }
      ImGui::PopID();
    }
  }
  // ImGui requires EndChild whatever BeginChild returned, so it stands outside the if, unlike
  // EndCombo and EndTable above.
  ImGui::EndChild();
  // The search needs one located disc to start from and one still to find: with 4 discs the button
  // works at 1, 2 or 3 located.
  const bool enabled = located > 0 && located < count;
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button("Find other discs", ImVec2(150.0f, 28.0f))) vui_disc_find_others(m);
  ImGui::EndDisabled();
  // ImGui does not report a disabled item as hovered without this flag. The hint is for the empty
  // set; with all discs located the disabled button explains nothing.
  if (!enabled && located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Pick one disc first, then this looks for the rest.");
  if (m->sibling.setup_message[0]) muted_text(t, m->sibling.setup_message);
}

// ---- memory cards ----

void vui_memcard_slot(vui_model* m, const vui_theme& t, int32_t slot, bool tall) {
  // The checkbox and buttons have the same names in every slot, so the slot number keeps their IDs
  // apart.
  ImGui::PushID(slot);
  const bool enabled = m->settings.memcard_enabled[slot] != 0;
  const vui_texture& picture = m->textures.memcard;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  float height = 108.0f;
  // A tall card sizes the picture by half the width at the 37:41 shape, leaving 110 of height for
  // what comes below. With 280 by 400 available that is 140 * 41 / 37, about 155, under the limit
  // of 290. The clamp holds it within 92..200 even when little space is left.
  if (tall) height = std::clamp(std::min(avail.x * 0.5f * 41.0f / 37.0f, avail.y - 110.0f), 92.0f, 200.0f);
  const float width = picture.id && picture.height > 0
                          ? height * static_cast<float>(picture.width) / picture.height
                          : height * 37.0f / 41.0f;
  const ImVec2 top = ImGui::GetCursorPos();
  vui_image_fit(picture, width, height);
  const float after_picture = ImGui::GetCursorPosY();
  // The text column is placed by hand beside the picture. Each new item returns to the window's
  // left edge, so the x position is set again before every line of this column.
  ImGui::SetCursorPos(ImVec2(top.x + width + 14.0f, top.y));
  // ImGui flips this copy, which is then dropped; vui_memcard_toggle makes the real change. The
  // rest of the slot is drawn with the state read at the top.
  bool on = enabled;
  if (ImGui::Checkbox("Enabled", &on)) vui_memcard_toggle(m, slot);
  ImGui::SetCursorPosX(top.x + width + 14.0f);
  char name[40];
  const char* path = m->settings.memcard_paths[slot];
  if (path[0]) {
    std::snprintf(name, sizeof name, "%s", file_name(path));
  } else {
    std::snprintf(name, sizeof name, "Memory Card %d", slot + 1);
  }
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(enabled ? t.text : t.text_muted));
  ImGui::TextUnformatted(name);
  ImGui::PopStyleColor();
  ImGui::SetCursorPosX(top.x + width + 14.0f);
  char used[16];
  // The 15 is written out here and must change together with kVuiMemcardBlocks.
  std::snprintf(used, sizeof used, "%d / 15", vui_memcard_blocks_used(m, slot));
  muted_text(t, used);
  // Continues below the taller of the two columns, so the squares overlap neither the picture nor
  // the text.
  ImGui::SetCursorPos(ImVec2(top.x, std::max(after_picture, ImGui::GetCursorPosY())));

  // The block squares, faded while the slot is off.
  const float row_width = ImGui::GetContentRegionAvail().x;
  // Fifteen squares have 14 gaps of 4 between them, 56 in all: a row of 280 gives squares of about
  // 14.9, and from 326 on they stay at 18.
  const float side = std::min((row_width - 56.0f) / 15.0f, 18.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float alpha = enabled ? 1.0f : 0.4f;
  const uint16_t flags = vui_memcard_flags(m, slot);
  for (int32_t b = 0; b < kVuiMemcardBlocks; ++b) {
    const ImVec2 min(at.x + b * (side + 4.0f), at.y);
    const ImVec2 max(min.x + side, min.y + side);
    // Flags of 0x0005 fill the first and the third square.
    const bool in_use = (flags >> b) & 1;
    list->AddRectFilled(min, max, vui_u32(in_use ? t.accent : t.field, alpha), 3.0f);
    list->AddRect(min, max, vui_u32(t.border, alpha), 3.0f, 0, 1.0f);
  }
  // Drawing through the draw list does not move the cursor, so this reserves the row's space. The
  // lower bound of 1 covers a row narrower than 56, where the side would be negative.
  ImGui::Dummy(ImVec2(row_width, std::max(side, 1.0f)));

  const float half = (row_width - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
  if (ImGui::Button("Browse", ImVec2(half, 32.0f))) {
    vui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                  "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* chosen) {
                    if (chosen) vui_memcard_set_path(m, slot, chosen);
                  });
  }
  ImGui::SameLine();
  if (ImGui::Button("New", ImVec2(half, 32.0f))) {
    vui_pick_save_request(m, "Create new memory card", {"*.mcd"}, "PS1 memory card (.mcd)",
                          [m, slot](const char* chosen) {
                            if (chosen) vui_memcard_new(m, slot, chosen);
                          });
  }
  ImGui::PopID();
}

void vui_section_save(vui_model* m, const vui_theme& t) {
  vui_section_save_form(m, t, false);
}

void vui_section_save_form(vui_model* m, const vui_theme& t, bool compact) {
  // Without a profile, or with a save kind other than 2, the section is one card of save rows;
  // what follows is for memory cards. The profile test must come first, as it guards the pointer.
  if (!m->profile || m->profile->save_kind != 2) {
    if (vui_compat::begin_child_auto_height("save", 0.0f, true)) {
      vui_section_header("SAVES");
      vui_save_rows(m, t);
    }
    vui_compat::end_child_auto_height();
    return;
  }
  const int32_t extra = m->profile->save_kind_extra;
  // Anything but 1 or 2 means two slots, which also keeps the slot number inside the model's
  // arrays of kVuiMemcardSlots entries.
  const int32_t slots = extra == 1 || extra == 2 ? extra : 2;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float available = ImGui::GetContentRegionAvail().x;
  const float card = std::min(kMemcardWidth, available);
  // The last card on a row needs no gap after it, so one gap is added to the space before
  // dividing: with cards of 300 and gaps of 8, 620 fits 628 / 308, two cards, while 600 fits one.
  // The lower bound of 1 keeps the modulo below from dividing by zero.
  const int32_t per_row =
      std::clamp(static_cast<int32_t>(std::floor((available + spacing) / (card + spacing))), 1, slots);
  // Decided once before the loop, because the first card drawn changes the height that remains and
  // the slots could then differ in form.
  const bool tall = !compact && ImGui::GetContentRegionAvail().y > 180.0f;
  for (int32_t slot = 0; slot < slots; ++slot) {
    if (slot % per_row != 0) ImGui::SameLine(0.0f, spacing);
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", slot);
    std::snprintf(inner, sizeof inner, "mcp%d", slot);
    // Stays pushed while both children begin, so neither paints a background; the outer one sets
    // the width and the inner one has the border.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (tall) {
      const float height = ImGui::GetContentRegionAvail().y;
      if (ImGui::BeginChild(outer, ImVec2(card, height), false, ImGuiWindowFlags_NoScrollbar)) {
        if (ImGui::BeginChild(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar))
          vui_memcard_slot(m, t, slot, true);
        ImGui::EndChild();
      }
      ImGui::EndChild();
    } else {
      if (vui_compat::begin_child_auto_height(outer, card, false)) {
        if (vui_compat::begin_child_auto_height(inner, 0.0f, true)) vui_memcard_slot(m, t, slot, false);
        vui_compat::end_child_auto_height();
      }
      vui_compat::end_child_auto_height();
    }
    ImGui::PopStyleColor();
  }
}

// ---- MSU-1 offer ----

void vui_msu1_offer_block(vui_model* m, const vui_theme& t) {
  // Returns before anything is drawn, so a game without an offer leaves no empty block.
  if (!m->msu1_offer) return;
  if (vui_compat::begin_child_auto_height("msu1_patch_block", 0.0f, true)) {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.heading));
    ImGui::TextUnformatted("MSU-1 patch available");
    ImGui::PopStyleColor();
    // The host's own wording wins when it is present and not empty.
    const char* text =
        m->host.snes_text && *m->host.snes_text
            ? m->host.snes_text
            : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
              "is never modified)?";
    // Zero makes ImGui wrap at the right edge of the content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    if (ImGui::Button("Patch ROM", ImVec2(half, 30.0f))) vui_msu1_patch_rom(m);
    ImGui::SameLine();
    if (ImGui::Button("Skip (Play Unpatched)", ImVec2(half, 30.0f))) vui_msu1_offer_skip(m);
  }
  vui_compat::end_child_auto_height();
}

// ---- INPUT section ----

void vui_section_input(vui_model* m, const vui_theme& t) {
  (void)t;
  if (vui_compat::begin_child_auto_height("input", 0.0f, true)) {
    vui_section_header("INPUT");
    // Whether a checkbox has already been drawn, so spacing goes between the options and not above
    // the first one offered.
    bool above = false;
    // Tests the item drawn last, so it has to be called directly after the checkbox it explains.
    auto tooltip = [](const char* text) {
      if (!ImGui::IsItemHovered()) return;
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(320.0f);
      ImGui::TextUnformatted(text);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    };
    if (vui_multitap_offered(m)) {
      // A fresh copy each frame: the checkbox flips the copy, and the toggle call is what changes
      // the setting. The other options below work the same way.
      bool on = vui_multitap_on(m);
      if (ImGui::Checkbox("Multitap", &on)) vui_multitap_toggle(m);
      tooltip(
          "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
          "ports. Netplay lobbies with 3 or more players always use multitap.");
      above = true;
    }
    if (vui_multitap_analog_offered(m)) {
      if (above) ImGui::Spacing();
      bool on = vui_multitap_analog_on(m);
      if (ImGui::Checkbox("Multitap analog (hack)", &on)) vui_multitap_analog_toggle(m);
      tooltip(
          "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
          "digital "
          "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
      above = true;
    }
    if (vui_stylus_offered(m)) {
      if (above) ImGui::Spacing();
      bool on = vui_stylus_on(m);
      if (ImGui::Checkbox("Virtual Stylus", &on)) vui_stylus_toggle(m);
    }
  }
  vui_compat::end_child_auto_height();
}

// ---- transfer pak ----

void vui_player_header(int32_t port, const char* kind_name) {
  char text[64];
  // Ports count from zero and players from one, so port 0 reads "PLAYER 1". A long kind name is
  // cut to fit the buffer.
  std::snprintf(text, sizeof text, "PLAYER %d - %s", port + 1, vui_str_or_empty(kind_name));
  // The cast matters because toupper is undefined for negative values, which a plain char can
  // hold.
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const vui_theme& t = vui_current_theme();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float font = ImGui::GetFontSize();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(at.x, at.y + 0.12f * font), ImVec2(at.x + 3.0f, at.y + 0.9f * font),
                      vui_u32(t.accent), 1.5f);
  float x = at.x + 10.0f;
  // Each byte is drawn as its own string to put 2.2 of extra space between letters, which ImGui's
  // text call does not offer. The name therefore has to be plain ASCII, since a multi-byte
  // character would be split.
  for (const char* p = text; *p; ++p) {
    const char glyph[2] = {*p, '\0'};
    list->AddText(ImVec2(x, at.y), vui_u32(t.heading), glyph);
    x += ImGui::CalcTextSize(glyph).x + 2.2f;
  }
  // Gives the layout the size of the hand-drawn header, so the next item starts below it.
  ImGui::Dummy(ImVec2(x - at.x, font));
}

void vui_tpak_card(vui_model* m, const vui_theme& t, int32_t port) {
  ImGui::PushID(port);
  const char* cart = m->settings.tpak_cart_paths[port];
  const bool has_cart = cart[0] != '\0';
  const bool loaded = m->sibling.tpak_loaded[port];
  const vui_tpak_info& info = m->sibling.tpak_info[port];
  const ImVec2 top = ImGui::GetCursorPos();
  // Kinds 1..4 choose their own cartridge picture; everything else, such as a cartridge that did
  // not load, takes picture 0. This also keeps the index into the textures in range.
  const int32_t icon = loaded && info.icon_kind >= 1 && info.icon_kind <= 4 ? info.icon_kind : 0;
  vui_image_fit(has_cart ? m->textures.carts[icon] : m->textures.tpak_empty, 88.0f, 112.0f);
  const float below_picture = ImGui::GetCursorPosY();
  // The card's width counts up to 420, less 100 for the picture of 88 and a gap of 12: 300 leaves
  // 200, 600 leaves 320. Below 180 the column stays at 80.
  const float column = std::max(std::min(ImGui::GetContentRegionAvail().x, 420.0f) - 100.0f, 80.0f);
  const float text_x = top.x + 100.0f;
  ImGui::SetCursorPos(ImVec2(text_x, top.y));
  vui_image_fit(m->textures.carts[icon], 28.0f, 28.0f);
  ImGui::SameLine();
  // The title read from the cartridge comes first; a cartridge without one, or one that is not
  // loaded, shows its file name.
  const char* title = !has_cart ? "Empty" : loaded && info.title[0] ? info.title : file_name(cart);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(has_cart ? t.text : t.text_muted));
  ImGui::TextUnformatted(vui_text_fit_left(title, column - 32.0f).c_str());
  ImGui::PopStyleColor();
  ImGui::SetCursorPosX(text_x);
  char second[96];
  if (!has_cart) {
    std::snprintf(second, sizeof second, "No cartridge");
  } else if (loaded && info.save_text[0]) {
    if (info.cart_id[0]) {
      std::snprintf(second, sizeof second, "%s  \xC2\xB7  ID %s", info.save_text, info.cart_id);
    } else {
      std::snprintf(second, sizeof second, "%s", info.save_text);
    }
  } else {
    std::snprintf(second, sizeof second, "No save data");
  }
  muted_text(t, second);
  ImGui::SetCursorPosX(text_x);
  if (ImGui::Button(has_cart ? "Change cartridge..." : "Insert cartridge...", ImVec2(column, 28.0f))) {
    vui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                  [m, port](const char* path) {
                    if (path) vui_tpak_cart_set(m, port, path);
                  });
  }
  if (has_cart) {
    ImGui::SetCursorPosX(text_x);
    if (ImGui::Button("Remove", ImVec2(column, 26.0f))) {
      vui_tpak_cart_remove(m, port);
      // The port keeps its transfer pak, now empty.
      if (vui_pak_kind_of_port(m, port) == 0) vui_pak_kind_toggle(m, port);
    }
  }
  ImGui::SetCursorPos(ImVec2(top.x, std::max(below_picture, ImGui::GetCursorPosY())));
  // Reads the path again instead of using has_cart, because "Remove" above may have emptied it in
  // this same frame.
  if (m->settings.tpak_cart_paths[port][0]) {
    muted_text(t, "Battery save");
    const char* save = m->settings.tpak_save_paths[port];
    ImGui::TextUnformatted(save[0] ? file_name(save) : "Default (runtime chooses)");
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    if (ImGui::Button("Browse save...", ImVec2(half, 26.0f))) {
      vui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                    [m, port](const char* path) {
                      if (path) vui_tpak_save_set(m, port, path);
                    });
    }
    ImGui::SameLine();
    // An empty save path stands for the default, matching the text shown above the buttons.
    if (ImGui::Button("Use default", ImVec2(half, 26.0f))) vui_tpak_save_set(m, port, "");
  }
  ImGui::PopID();
}

void vui_section_tpak(vui_model* m, const vui_theme& t) {
  // The ports with a card are collected before drawing, since the row layout needs their number.
  // Port numbers are kept, not positions, because they index the settings and form the window IDs.
  int32_t ports[VUI_PAK_PORTS];
  int32_t cards = 0;
  for (int32_t port = 0; port < vui_pak_port_count(m) && cards < VUI_PAK_PORTS; ++port) {
    // The kind is used directly as an index into the table of two rows, so it must be 0 or 1.
    if (vui_pak_kinds[vui_pak_kind_of_port(m, port)].has_card) ports[cards++] = port;
  }
  if (cards == 0) return;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float available = ImGui::GetContentRegionAvail().x;
  // With 920 available, gaps of 8 and four cards, 928 / 308 gives three on a row; the width below
  // is then (920 - 16) / 3, about 301. A section narrower than one card still gets one, at the
  // width available.
  const int32_t per_row =
      std::clamp(static_cast<int32_t>(std::floor((available + gap) / (kPakCardWidth + gap))), 1, cards);
  const float width = (available - (per_row - 1) * gap) / per_row;
  for (int32_t i = 0; i < cards; ++i) {
    const int32_t port = ports[i];
    if (i % per_row != 0) ImGui::SameLine(0.0f, gap);
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    if (vui_compat::begin_child_auto_height(outer, width, false)) {
      if (vui_compat::begin_child_auto_height(inner, 0.0f, true)) {
        const vui_pak_kind_row& kind = vui_pak_kinds[vui_pak_kind_of_port(m, port)];
        vui_player_header(port, kind.name);
        vui_tpak_card(m, t, port);
      }
      vui_compat::end_child_auto_height();
    }
    vui_compat::end_child_auto_height();
  }
}
