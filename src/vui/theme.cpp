// Theme colours per system, ImGui's style from them and the page background.
#include "vui/theme.h"

#include <cctype>
#include <cstring>

#include "vui/imgui_compat.h"

namespace {

// Filled by position, so the values must follow the member order of vui_theme. A system replaces
// at most the first thirteen colours; ok, warn, focus, scanline and all the sizes stay as they are
// here.
constexpr vui_theme kBase = {
    {0.039f, 0.051f, 0.086f, 1.0f},  // bg_top
    {0.071f, 0.090f, 0.145f, 1.0f},  // bg_bottom
    {0.078f, 0.102f, 0.157f, 1.0f},  // panel
    {0.125f, 0.165f, 0.243f, 1.0f},  // card
    {0.106f, 0.137f, 0.208f, 1.0f},  // field
    {0.145f, 0.188f, 0.278f, 1.0f},  // field_hover
    {0.169f, 0.208f, 0.314f, 1.0f},  // border
    {0.604f, 0.361f, 1.0f, 1.0f},    // accent
    {0.431f, 0.247f, 0.812f, 1.0f},  // accent_dark
    {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
    {0.604f, 0.361f, 1.0f, 1.0f},    // heading
    {0.925f, 0.933f, 0.965f, 1.0f},  // text
    {0.529f, 0.565f, 0.659f, 1.0f},  // text_muted
    {0.275f, 0.890f, 0.608f, 1.0f},  // ok
    {0.961f, 0.698f, 0.235f, 1.0f},  // warn
    {0.220f, 0.882f, 0.902f, 1.0f},  // focus
    {0.0f, 0.0f, 0.0f, 0.18f},       // scanline
    4.0f,
    8.0f,
    16.0f,
    24.0f,
    6.0f,
    14.0f,
    44.0f,
    18.0f,
    34.0f,
    13.0f,
    2.5f,
    1,
};

// Slots 0..12 of one system's set; a heading of none keeps the base heading.
struct SystemColors {
  // Must be written in lower case, because only the id's character goes through tolower.
  const char* prefix;  // letters compared without case, digits exactly
  bool any_third;      // "gb" followed by anything but 'a' and 'c'
  // In the order of vui_theme from bg_top to text_muted: slot 7 is the accent, 9 the text on it
  // and 10 the heading.
  vui_color slots[13];
  bool keep_heading;
};

constexpr vui_color kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// The first matching row wins, but no id can match two of these: the "gb" row itself turns away
// "gba" and "gbc". A new prefix that begins another one would make the order matter.
constexpr SystemColors kSystems[] = {
    {"ps",
     false,
     {{0.035f, 0.047f, 0.075f, 1},
      {0.063f, 0.086f, 0.133f, 1},
      {0.075f, 0.098f, 0.149f, 1},
      {0.118f, 0.153f, 0.227f, 1},
      {0.098f, 0.129f, 0.196f, 1},
      {0.137f, 0.180f, 0.267f, 1},
      {0.161f, 0.204f, 0.302f, 1},
      {0.180f, 0.490f, 1.0f, 1},
      {0.122f, 0.361f, 0.800f, 1},
      kWhite,
      {0.180f, 0.490f, 1.0f, 1},
      {0.925f, 0.941f, 0.969f, 1},
      {0.533f, 0.576f, 0.667f, 1}},
     false},
    {"gba",
     false,
     {{0.047f, 0.043f, 0.090f, 1},
      {0.078f, 0.071f, 0.149f, 1},
      {0.094f, 0.086f, 0.165f, 1},
      {0.141f, 0.129f, 0.251f, 1},
      {0.118f, 0.110f, 0.216f, 1},
      {0.161f, 0.149f, 0.294f, 1},
      {0.192f, 0.176f, 0.333f, 1},
      {0.463f, 0.427f, 0.945f, 1},
      {0.325f, 0.290f, 0.741f, 1},
      kWhite,
      {0.463f, 0.427f, 0.945f, 1},
      {0.933f, 0.929f, 0.969f, 1},
      {0.525f, 0.510f, 0.647f, 1}},
     false},
    {"nds",
     false,
     {{0.020f, 0.043f, 0.055f, 1},
      {0.035f, 0.078f, 0.098f, 1},
      {0.043f, 0.090f, 0.110f, 1},
      {0.071f, 0.141f, 0.169f, 1},
      {0.059f, 0.118f, 0.141f, 1},
      {0.086f, 0.165f, 0.196f, 1},
      {0.106f, 0.200f, 0.235f, 1},
      {0.078f, 0.788f, 0.886f, 1},
      {0.055f, 0.561f, 0.643f, 1},
      {0.020f, 0.043f, 0.055f, 1},
      {0.329f, 0.573f, 0.929f, 1},
      {0.922f, 0.957f, 0.965f, 1},
      {0.502f, 0.600f, 0.631f, 1}},
     false},
    {"n64",
     false,
     {{0.043f, 0.043f, 0.047f, 1},
      {0.078f, 0.078f, 0.086f, 1},
      {0.090f, 0.090f, 0.098f, 1},
      {0.141f, 0.141f, 0.153f, 1},
      {0.118f, 0.118f, 0.129f, 1},
      {0.165f, 0.165f, 0.176f, 1},
      {0.200f, 0.200f, 0.216f, 1},
      {0.878f, 0.227f, 0.184f, 1},
      {0.663f, 0.153f, 0.125f, 1},
      kWhite,
      {0.204f, 0.451f, 0.878f, 1},
      {0.941f, 0.941f, 0.949f, 1},
      {0.569f, 0.569f, 0.600f, 1}},
     false},
    {"nes",
     false,
     {{0.043f, 0.043f, 0.047f, 1},
      {0.078f, 0.078f, 0.086f, 1},
      {0.090f, 0.090f, 0.098f, 1},
      {0.141f, 0.141f, 0.153f, 1},
      {0.118f, 0.118f, 0.129f, 1},
      {0.165f, 0.165f, 0.176f, 1},
      {0.200f, 0.200f, 0.216f, 1},
      {0.898f, 0.196f, 0.153f, 1},
      {0.678f, 0.133f, 0.102f, 1},
      kWhite,
      {0.898f, 0.196f, 0.153f, 1},
      {0.941f, 0.941f, 0.949f, 1},
      {0.569f, 0.569f, 0.600f, 1}},
     false},
    {"gbc",
     false,
     {{0.055f, 0.035f, 0.055f, 1},
      {0.094f, 0.063f, 0.098f, 1},
      {0.110f, 0.075f, 0.114f, 1},
      {0.169f, 0.118f, 0.176f, 1},
      {0.141f, 0.098f, 0.149f, 1},
      {0.192f, 0.137f, 0.204f, 1},
      {0.231f, 0.165f, 0.243f, 1},
      {0.859f, 0.239f, 0.616f, 1},
      {0.651f, 0.161f, 0.459f, 1},
      kWhite,
      {0, 0, 0, 0},
      {0.949f, 0.929f, 0.945f, 1},
      {0.612f, 0.553f, 0.604f, 1}},
     true},
    {"gb",
     true,
     {{0.043f, 0.055f, 0.031f, 1},
      {0.075f, 0.094f, 0.055f, 1},
      {0.086f, 0.110f, 0.063f, 1},
      {0.133f, 0.165f, 0.098f, 1},
      {0.110f, 0.141f, 0.082f, 1},
      {0.153f, 0.192f, 0.114f, 1},
      {0.184f, 0.227f, 0.137f, 1},
      {0.545f, 0.675f, 0.059f, 1},
      {0.388f, 0.490f, 0.039f, 1},
      {0.043f, 0.055f, 0.031f, 1},
      {0, 0, 0, 0},
      {0.929f, 0.945f, 0.906f, 1},
      {0.573f, 0.612f, 0.514f, 1}},
     true},
    {"ge",
     false,
     {{0.027f, 0.039f, 0.071f, 1},
      {0.051f, 0.075f, 0.129f, 1},
      {0.059f, 0.086f, 0.145f, 1},
      {0.098f, 0.137f, 0.220f, 1},
      {0.078f, 0.114f, 0.184f, 1},
      {0.114f, 0.161f, 0.255f, 1},
      {0.141f, 0.196f, 0.298f, 1},
      {0.090f, 0.635f, 0.902f, 1},
      {0.059f, 0.459f, 0.671f, 1},
      kWhite,
      {0.090f, 0.635f, 0.902f, 1},
      {0.925f, 0.945f, 0.965f, 1},
      {0.514f, 0.573f, 0.663f, 1}},
     false},
};

// Compares only the start of the id, so "PSX" matches "ps", while "snes" matches no row and keeps
// the base colours.
bool prefix_matches(const char* id, const SystemColors& row) {
  const size_t length = std::strlen(row.prefix);
  for (size_t i = 0; i < length; ++i) {
    // The unsigned cast keeps bytes above 127 valid for tolower. The zero test ends the comparison
    // at the terminator, so the id "g" fails against "gb" without a read past its end.
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c == 0 || std::tolower(c) != row.prefix[i]) return false;
  }
  if (!row.any_third) return true;
  // "gb" alone is the Game Boy's own id.
  const unsigned char third =
      static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(id[length])));
  return third != 'a' && third != 'c';
}

// Borrowed, not copied: the theme set here must outlive its use, and null stands for the base
// theme.
const vui_theme* g_current = nullptr;

}  // namespace

void vui_theme_default_colors(vui_theme* theme) {
  if (theme) *theme = kBase;
}

// Starts from the whole base theme, so a null or unknown id still leaves a complete record and
// nothing of an earlier system remains.
void vui_theme_for_system(vui_theme* theme, const char* system_id) {
  if (!theme) return;
  *theme = kBase;
  if (!system_id) return;
  for (const SystemColors& row : kSystems) {
    if (!prefix_matches(system_id, row)) continue;
    // Walks the members from bg_top to text_muted as if they were an array. They must stay the
    // first thirteen, in this order and of this type; a member inserted among them would shift the
    // colours after it.
    vui_color* slots = &theme->bg_top;
    for (int i = 0; i < 13; ++i) {
      // The rows that keep the heading hold zeros in slot 10; copied, they would make headings
      // fully transparent.
      if (i == 10 && row.keep_heading) continue;
      slots[i] = row.slots[i];
    }
    return;
  }
}

const vui_theme& vui_current_theme() {
  return g_current ? *g_current : kBase;
}

// Passing null returns the widgets to the base theme; do so before a current theme is destroyed.
void vui_set_current_theme(const vui_theme* theme) {
  g_current = theme;
}

void vui_style_apply(const vui_theme* t) {
  // Built from a fresh ImGuiStyle rather than the live one, so whatever is not set below returns
  // to ImGui's defaults and repeated calls do not add up.
  ImGuiStyle style;
  // Gives a value to the colour slots that the theme does not cover, so it has to run before the
  // assignments below.
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(t->space_l, t->space_l);
  style.WindowRounding = t->window_rounding;
  style.ChildRounding = t->window_rounding;
  style.ChildBorderSize = 1.0f;
  // Horizontal padding takes the medium space and vertical the small one: 16 by 8 with the base
  // theme.
  style.FramePadding = ImVec2(t->space_m, t->space_s);
  style.FrameRounding = t->card_rounding;
  style.GrabRounding = t->card_rounding;
  style.FrameBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(t->space_m, t->space_s);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vui_vec4(t->text);
  c[ImGuiCol_TextDisabled] = vui_vec4(t->text_muted);
  c[ImGuiCol_WindowBg] = vui_vec4(t->bg_top);
  // Chained assignments give several slots one theme colour, so changing the panel colour also
  // changes popups and the scrollbar track.
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = vui_vec4(t->panel);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = vui_vec4(t->border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = vui_vec4(t->field);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = vui_vec4(t->field_hover);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = vui_vec4(t->accent);
  // Links use the heading colour (vui_compat::link_button); 1.86 has no TextLink slot.
  c[vui_compat::kNavCursorColor] = vui_vec4(t->focus);
  // Replaces the live style in one step, including any change made to it elsewhere since the last
  // call.
  ImGui::GetStyle() = style;
}

void vui_draw_background(ImVec2 origin, ImVec2 size) {
  const vui_theme& t = vui_current_theme();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The darkest-to-lightest turn lies at 42% of the height: a box 1000 pixels high starting at 0
  // splits at 420.
  const float split = origin.y + size.y * 0.42f;
  const float right = origin.x + size.x;
  const float bottom = origin.y + size.y;
  const ImU32 top = vui_u32(t.bg_top);
  const ImU32 middle = vui_u32(t.bg_bottom);
  // The whole box, padding included: the window's own clip rectangle stops short of its edges.
  list->PushClipRect(origin, ImVec2(right, bottom), false);
  // Corner colours run clockwise from the upper left, so equal pairs give a purely vertical
  // gradient. The second rectangle starts with the colour the first ends on, which hides the join,
  // and runs back to the top colour.
  list->AddRectFilledMultiColor(origin, ImVec2(right, split), top, top, middle, middle);
  list->AddRectFilledMultiColor(ImVec2(origin.x, split), ImVec2(right, bottom), middle, middle, top, top);
  // Both ends use the accent and differ only in alpha, so the haze fades out without shifting in
  // hue.
  const ImU32 haze = vui_u32(t.accent, 0.1f);
  const ImU32 clear = vui_u32(t.accent, 0.0f);
  // The haze is 90 pixels high whatever the box measures; in a lower box the clip rectangle cuts
  // it off.
  list->AddRectFilledMultiColor(origin, ImVec2(right, origin.y + 90.0f), haze, haze, clear, clear);
  // Popped before the scanline test, so the early return leaves the clip stack balanced.
  list->PopClipRect();
  if (!t.scanlines) return;
  // The foreground list is drawn over all windows, so the lines also cover the widgets and are not
  // bound by the clip rectangle above.
  ImDrawList* front = ImGui::GetForegroundDrawList();
  const ImU32 line = vui_u32(t.scanline);
  // One pixel of line, two of gap: a box 10 pixels high gets lines at offsets 0, 3, 6 and 9.
  for (float y = origin.y; y < bottom; y += 3.0f)
    front->AddRectFilled(ImVec2(origin.x, y), ImVec2(right, y + 1.0f), line);
}
