// The AUDIO section: sample rate, volume, output device, and the host's sound and language extras.
#include <algorithm>
#include <cstring>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

// MSU-1 music: the switch, the host's help, and the music folder with its picker.
void msu1_rows(vui_model* m, const vui_theme& t) {
  // The box works on a copy read in this frame, and a click calls a toggle that takes no value.
  // Both start from the same stored state, so they stay in step.
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox("Enable MSU-1 music", &on)) vui_toggle_msu1(m);
  const char* help = m->host.snes_texts[0];
  if (help && *help) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
    ImGui::TextUnformatted("(?)");
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360.0f);
      ImGui::TextUnformatted(help);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Leaves room for the 78 pixel Browse button and one gap, but at least 50 for the path. With 400
  // available and a spacing of 8 the path gets 314.
  const float room = std::max(ImGui::GetContentRegionAvail().x - 78.0f - spacing, 50.0f);
  const char* folder = m->settings.msu1_dir;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(folder[0] ? t.text : t.text_muted));
  ImGui::TextUnformatted(vui_text_fit_left(folder[0] ? folder : "(not set)", room).c_str());
  ImGui::PopStyleColor();
  // Puts the button against the right edge of the content; the max keeps it from starting left of
  // the line in a narrow window.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78.0f));
  if (ImGui::Button("Browse##msu1", ImVec2(78.0f, 30.0f))) {
    // The callback holds the model's pointer, so the model has to outlive the request. A null path
    // leaves the folder as it was.
    vui_pick_folder_request(m, "Select MSU-1 music folder", [m](const char* path) {
      if (path) vui_msu1_set_music_dir(&m->settings, path);
    });
  }
}

}  // namespace

void vui_section_audio(vui_model* m, const vui_theme& t) {
  vui_section_header("AUDIO");
  // Measured once and passed to the rows below so that their controls start at the same x.
  const float column = ImGui::CalcTextSize("Output device").x + 2.0f * ImGui::GetStyle().ItemSpacing.x;
  const vui_host_desc& h = m->host;
  // A profile with a fixed rate offers no choice.
  if (!(m->profile && m->profile->audio_flag)) {
    vui_row_label("Sample rate", t, column);
    if (ImGui::Button(vui_sample_rate_label(m).text, ImVec2(150.0f, 30.0f))) vui_cycle_sample_rate(m);
  }
  vui_row_label("Volume", t, column);
  if (ImGui::Button("-##volume", ImVec2(32.0f, 30.0f))) vui_adjust_volume(m, -5);
  ImGui::SameLine();
  char value[16];
  std::snprintf(value, sizeof value, "%d%s", m->settings.volume, "%");
  const float cell = 74.0f;
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  // Centres the number in a 74 pixel cell: a text 30 wide starts 22 in. The "+" button is then
  // placed from x, so it doesn't move when the number gains a digit.
  ImGui::SetCursorPosX(x + (cell - ImGui::CalcTextSize(value).x) * 0.5f);
  ImGui::TextUnformatted(value);
  ImGui::SameLine(x + cell);
  if (ImGui::Button("+##volume", ImVec2(32.0f, 30.0f))) vui_adjust_volume(m, 5);

  if (h.audio_device_names && h.audio_device_count > 0) {
    vui_row_label("Output device", t, column);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##audiodev", vui_audio_device_label(m))) {
      if (ImGui::Selectable("(system default)", m->settings.audio_device[0] == 0))
        vui_set_audio_device(m, "");
      for (int32_t i = 0; i < h.audio_device_count; ++i) {
        const char* name = h.audio_device_names[i];
        // Nameless entries are left out but still counted, so each id remains the device's index
        // in the host's list.
        if (!name || !*name) continue;
        // The index as id keeps two devices of the same name apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
          vui_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (h.offer_spu_hq) {
    vui_row_label("High-quality SPU", t, column);
    bool on = m->settings.spu_high_quality != 0;
    if (ImGui::Checkbox("##spuhq", &on)) vui_toggle_spu_hq(m);
  }
  if (h.offer_msu1) msu1_rows(m, t);
  if (h.language_names && h.language_count > 0) {
    ImGui::Dummy(ImVec2(1.0f, 6.0f));
    vui_section_header("LOCALIZATION");
    vui_row_label("Language", t, column);
    // There is no list here: each click asks for the next language, and the button shows the
    // current one.
    if (ImGui::Button(vui_language_label(m), ImVec2(150.0f, 30.0f))) vui_cycle_language(m);
  }
}
