// The ONLINE section: the name other players see, and the host's note about it.
#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

void vui_section_identity(vui_model* m, const vui_theme& t) {
  if (vui_compat::begin_child_auto_height("identity", 0.0f, true)) {
    vui_section_header("ONLINE");
    vui_row_label("Player name", t, 0.0f);
    ImGui::SetNextItemWidth(-1.0f);
    // The buffer holds 63 characters and the terminator.
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings.player_name,
                             sizeof m->settings.player_name);
    vui_compat::item_tooltip(
        "The name other players see online (the console nickname). Leave empty for the default.");
    const char* note = m->host.identity_text;
    if (note && *note) {
      ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
      ImGui::TextWrapped("%s", note);
      ImGui::PopStyleColor();
    }
  }
  vui_compat::end_child_auto_height();
}
