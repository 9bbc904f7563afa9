// The assist tools page and the assist binding table, which the controller page also shows as its shortcuts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";

// The profile may be null, which counts as not psx.
bool is_psx(const vui_model* m) {
  return m->profile && std::strcmp(m->profile->id, "psx") == 0;
}

// Texts of the two forms of the table: the assist page's and the controller page's shorter one.
struct TableTexts {
  // Replaces the bound key's name in the one cell that is waiting for a key.
  const char* key_armed;
  const char* pad_armed;
};

// Without the controller column the first text says why it is absent. The chord hint depends on
// the bindings alone, so it can appear in either case.
void hints(vui_model* m, bool with_controller) {
  const vui_theme& t = vui_current_theme();
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  if (!with_controller) {
    ImGui::TextWrapped("%s", vui_assist_controller_hint(m));
  }
  if (vui_assist_chord_hint(m)) {
    ImGui::TextWrapped(
        "Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
        "Select.");
  }
  ImGui::PopStyleColor();
}

void cell_button(const char* text, const char* id, bool armed, float width, bool* clicked) {
  const vui_theme& t = vui_current_theme();
  // Text and id have to fit into 95 characters together, because the id comes last and would be
  // the part cut off.
  char label[96];
  // "###": the id stays while the text turns into the capture's prompt.
  std::snprintf(label, sizeof label, "%s###%s", text, id);
  if (armed) ImGui::PushStyleColor(ImGuiCol_Button, vui_vec4(t.accent));
  *clicked = ImGui::Button(label, ImVec2(width, 0.0f));
  if (armed) ImGui::PopStyleColor();
}

// Draws one line per assist row. The same row number picks the host's label, the stored binding
// and the capture target, so the host's labels have to follow the order of the bindings. The last
// argument of the capture calls chooses the column: false for keyboard, true for controller.
void bind_rows(vui_model* m, const char* id, int32_t rows, bool with_controller, const TableTexts& texts) {
  // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
  if (!ImGui::BeginTable(id, with_controller ? 3 : 2)) return;
  ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150.0f);
  ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180.0f);
  if (with_controller) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180.0f);
  ImGui::TableHeadersRow();
  for (int32_t row = 0; row < rows; ++row) {
    // The cells use the ids "k" and "p" in every row, so the row number has to be part of the id.
    ImGui::PushID(row);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(vui_str_or_empty(m->host.assist_labels[row]));
    ImGui::TableNextColumn();
    // Read before the button is drawn: a click starts the capture afterwards, and the cell shows
    // its prompt from the next frame.
    const bool key_armed = vui_capture_assist_armed(m, row, false);
    const std::string key = vui_assist_key_label(m, row);
    bool clicked = false;
    cell_button(key_armed ? texts.key_armed : key.c_str(), "k", key_armed, -1.0f, &clicked);
    if (clicked) vui_capture_begin_assist(m, row, false);
    if (with_controller) {
      ImGui::TableNextColumn();
      const bool pad_armed = vui_capture_assist_armed(m, row, true);
      const std::string pad = vui_assist_pad_label(m, row);
      cell_button(pad_armed ? texts.pad_armed : pad.c_str(), "p", pad_armed, -1.0f, &clicked);
      if (clicked) vui_capture_begin_assist(m, row, true);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// A limit of zero or less means no limit. With 6 host rows, a limit of 4 gives 4, while 0 and 9
// both give 6.
int32_t shown_rows(const vui_model* m, int32_t limit) {
  const int32_t count = m->host.assist_row_count;
  return limit <= 0 || limit > count ? count : limit;
}

// The capture state is shared with the controller page's button bindings, so being armed is not
// enough: the target must be an assist row.
bool listening(const vui_model* m) {
  return m->binds.capture.armed && m->binds.capture.assist_target;
}

}  // namespace

std::string vui_assist_key_label(const vui_model* m, int32_t row) {
  if (!m || row < 0 || row >= VUI_ASSIST_BINDINGS) return "(unbound)";
  return vui_key_label(m->settings.assist_keys[row]);
}

std::string vui_assist_pad_label(const vui_model* m, int32_t row) {
  if (!m || row < 0 || row >= VUI_ASSIST_BINDINGS) return "(unbound)";
  const int32_t code = m->settings.assist_pads[row];
  char label[kVuiLabelChars];
  vui_bind_label(code, label, sizeof label);
  // On psx a single button fires together with Select, so the label says so: a code labelled "X"
  // reads "select + X". Codes from kVuiPadAxisBase up and codes of zero or less keep their plain
  // label. vui_assist_chord_hint uses the same range and has to change along with this test.
  if (is_psx(m) && code > 0 && code < kVuiPadAxisBase) return std::string("select + ") + label;
  return label;
}

// Source 2 is a gamepad. If player one already has that source, the missing piece is the
// connection; otherwise, or without a model, the text asks for the source to be set.
const char* vui_assist_controller_hint(const vui_model* m) {
  if (m && m->settings.input_source[0] == 2)
    return "Controller shortcuts hidden: Player 1's gamepad is not connected.";
  return "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
}

// One single-button binding among the host's rows is enough to show the hint; with chords alone it
// stays hidden.
bool vui_assist_chord_hint(const vui_model* m) {
  if (!m || !is_psx(m)) return false;
  for (int32_t row = 0; row < m->host.assist_row_count; ++row) {
    const int32_t code = m->settings.assist_pads[row];
    if (code > 0 && code < kVuiPadAxisBase) return true;
  }
  return false;
}

void vui_assist_bind_table(vui_model* m, const vui_theme& t, const char* id, int32_t row_limit,
                           bool with_reset) {
  if (!m->host.assist_labels) return;
  const bool assist = m->host.offer_assist != 0;
  vui_section_header(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextUnformatted(assist ? "Global controls; they only operate while Assist Tools is enabled."
                                : "Press a controller button or chord.");
  ImGui::PopStyleColor();
  // Asked once per draw, so the controller column and the hint that explains its absence can't
  // disagree.
  const bool with_controller = vui_assist_shortcuts_available(m);
  bind_rows(m, id, shown_rows(m, row_limit), with_controller,
            {"[ press a key... ]", "[ press a button... ]"});
  hints(m, with_controller);
  // with_reset is tested first, so without it the button is not even drawn.
  if (with_reset &&
      ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts", ImVec2(0.0f, 30.0f))) {
    vui_assist_bindings_reset(m);
  }
  if (listening(m)) ImGui::TextColored(vui_vec4(t.accent), "%s", kListening);
}

// The controller page's form: every row, shorter prompts, a table id of its own and no reset
// button.
void vui_assist_shortcuts(vui_model* m, const vui_theme& t) {
  if (!m->host.assist_labels) return;
  vui_section_header("ASSIST SHORTCUTS");
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextUnformatted(m->host.offer_assist ? "(global; requires Assist Tools)"
                                              : "(keyboard and controller)");
  ImGui::PopStyleColor();
  const bool with_controller = vui_assist_shortcuts_available(m);
  bind_rows(m, "controller_assist_binds", shown_rows(m, 0), with_controller, {"[ key... ]", "[ button... ]"});
  hints(m, with_controller);
  if (listening(m)) ImGui::TextColored(vui_vec4(t.accent), "%s", kListening);
}

void vui_page_assist_tools(vui_model* m, const vui_theme& t) {
  if (ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true)) vui_assist_tools_body(m, t);
  // Unlike EndTable, EndChild is due even when BeginChild returned false.
  ImGui::EndChild();
}

void vui_assist_tools_body(vui_model* m, const vui_theme& t) {
  vui_section_header("ASSIST TOOLS / CHEATS");
  // The checkbox edits a copy; the setting itself changes through vui_set_assist_tools, which gets
  // the new value.
  bool on = m->settings.assist_tools != 0;
  if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) vui_set_assist_tools(m, on);
  ImGui::Dummy(ImVec2(1.0f, 6.0f));
  const char* text = m->host.assist_text;
  ImGui::TextWrapped("%s", text && *text
                               ? text
                               : "This optional host mode enables game-specific convenience features. "
                                 "The game window should disclose when it is active.");
  // Equal limits leave nothing to choose, so the section needs a maximum above the minimum. A host
  // that leaves both at zero gets no slider.
  if (m->host.ff_max > m->host.ff_min) {
    ImGui::Dummy(ImVec2(1.0f, 6.0f));
    vui_section_header("FAST-FORWARD SPEED");
    ImGui::TextUnformatted("Target emulation speed while Fast-forward is held or latched.");
    int32_t speed = m->settings.ff_multiplier;
    ImGui::SetNextItemWidth(360.0f);
    // AlwaysClamp also holds values typed with Ctrl+click inside the host's limits.
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->host.ff_min, m->host.ff_max, "%dx",
                         ImGuiSliderFlags_AlwaysClamp)) {
      vui_set_fast_forward_multiplier(m, speed);
    }
  }
  if (m->host.offer_assist_bindings) {
    ImGui::Dummy(ImVec2(1.0f, 6.0f));
    vui_assist_bind_table(m, t, "assist_binds", 0, true);
  }
}
