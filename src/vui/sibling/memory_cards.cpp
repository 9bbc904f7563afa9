// PlayStation memory cards (the host reads them, the launcher writes blank ones), the multitap switches and
// the virtual stylus.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "vui/vui_internal.h"

namespace {

// Builds blank PlayStation card images, keeps what is known of the card in each slot, and flips
// the multitap, analog and stylus settings. The host's callback reads a card in vui_memcard_load,
// which folds the blocks into a bit mask that vui_memcard_flags and vui_memcard_blocks_used later
// report. The load takes its path from the settings, so a new path has to be stored before it
// runs. For the switches, an "offered" test says whether the host's setup allows one, and the "on"
// test combines that with the saved setting.
constexpr size_t kFrameBytes = 128;
constexpr int32_t kDirectoryFrames = 15;     // frames 1..15
constexpr int32_t kBrokenSectorFrames = 20;  // frames 16..35
constexpr int32_t kLastFrame = 63;
// The dashboard's picture of a card never read: blocks 1, 3, 6 and blocks 1, 4.
constexpr uint16_t kPreviewFlags[kVuiMemcardSlots] = {37, 9};

bool slot_ok(int32_t slot) {
  return slot >= 0 && slot < kVuiMemcardSlots;
}

bool profile_is_psx(const vui_model* m) {
  return m && m->profile && std::strcmp(m->profile->id, "psx") == 0;
}

// Byte 127 of a frame: the XOR of the other 127.
void seal_frame(uint8_t* frame) {
  uint8_t x = 0;
  // Stops at byte 126, so whatever byte 127 held before does not enter the sum.
  for (size_t i = 0; i + 1 < kFrameBytes; ++i) x ^= frame[i];
  frame[kFrameBytes - 1] = x;
}

}  // namespace

void vui_memcard_blank(uint8_t image[kVuiMemcardBytes]) {
  std::memset(image, 0, kFrameBytes * (kLastFrame + 1));
  // Lays 0xFF over everything behind frame 0. Frames 1 to 63 are rewritten below, so from byte 64
  // * 128 = 8192 on the image stays 0xFF.
  std::memset(image + kFrameBytes, 0xFF, kVuiMemcardBytes - kFrameBytes);
  uint8_t* frame0 = image;
  frame0[0] = 'M';
  frame0[1] = 'C';
  // Sealed only once both letters are in place: 0x4D ^ 0x43 leaves 0x0E in byte 127. The last
  // frame is copied from this one, checksum included.
  seal_frame(frame0);
  for (int32_t f = 1; f <= kDirectoryFrames; ++f) {
    uint8_t* frame = image + f * kFrameBytes;
    std::memset(frame, 0, kFrameBytes);
    frame[0] = 0xA0;             // a free block
    frame[8] = frame[9] = 0xFF;  // end of chain
    seal_frame(frame);
  }
  for (int32_t f = 1 + kDirectoryFrames; f < 1 + kDirectoryFrames + kBrokenSectorFrames; ++f) {
    uint8_t* frame = image + f * kFrameBytes;
    std::memset(frame, 0, kFrameBytes);
    std::memset(frame, 0xFF, 4);  // no broken sector
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  // 1 + 15 + 20 = 36, so frames 36 to 62 are zeroed without a checksum; frame 63 is left for the
  // copy of frame 0.
  for (int32_t f = 1 + kDirectoryFrames + kBrokenSectorFrames; f < kLastFrame; ++f)
    std::memset(image + f * kFrameBytes, 0, kFrameBytes);
  std::memcpy(image + kLastFrame * kFrameBytes, frame0, kFrameBytes);
}

int vui_memcard_create(const char* path) {
  if (!path || !*path) return -1;
  std::vector<uint8_t> image(kVuiMemcardBytes);
  vui_memcard_blank(image.data());
  // A card already at the path holds saves: it is kept as "<card>.bak" before the blank one replaces it,
  // and the blank one goes through "<card>.tmp" and a rename.
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone also counts as
  // something to keep. If the backup fails, the function returns before it writes the blank card.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    const std::string backup = std::string(path) + ".bak";
    if (!vui_file_copy(path, backup.c_str())) return -1;
  }
  return tessarine::platform::write_file_atomically(path, image.data(), image.size(), nullptr) ? 0 : -1;
}

void vui_memcard_load(vui_model* model, int32_t slot) {
  if (!model || !slot_ok(slot)) return;
  vui_sibling& s = model->sibling;
  // Cleared before the early returns, so a failed read leaves the slot unread instead of showing
  // the previous card.
  s.memcard_loaded[slot] = 0;
  s.memcard_has_data[slot] = 0;
  const char* path = model->settings.memcard_paths[slot];
  if (!model->host.memory_card_callback || !path[0]) return;
  vui_memcard_info info = {};
  if (!model->host.memory_card_callback(path, &info)) return;
  uint16_t flags = 0;
  for (int32_t i = 0; i < kVuiMemcardBlocks; ++i) {
    // Block i becomes bit i, counted from 0: entries 0 and 2 in use give 1 + 4 = 5.
    if (info.blocks[i]) flags = static_cast<uint16_t>(flags | (1u << i));
  }
  s.memcard_flags[slot] = flags;
  s.memcard_loaded[slot] = 1;
  // Loaded means the host answered; has_data also needs it to call the card valid, so a slot can
  // be loaded without data.
  s.memcard_has_data[slot] = info.valid != 0;
}

uint16_t vui_memcard_flags(const vui_model* model, int32_t slot) {
  if (!model || !slot_ok(slot)) return 0;
  const vui_sibling& s = model->sibling;
  if (s.memcard_loaded[slot]) return s.memcard_flags[slot];
  // A new blank card, or a host that could read cards but has not read this one, shows as empty.
  // The profile's callback and the preview picture serve only when neither holds.
  if (s.memcard_fresh[slot] || model->host.memory_card_callback) return 0;
  uint16_t flags = 0;
  if (model->profile && model->profile->memory_card_callback &&
      model->profile->memory_card_callback(model, slot, &flags)) {
    return flags;
  }
  return kPreviewFlags[slot];
}

int32_t vui_memcard_blocks_used(const vui_model* model, int32_t slot) {
  const uint16_t flags = vui_memcard_flags(model, slot);
  int32_t used = 0;
  // Adds up the mask's bits: the preview value 37 = 32 + 4 + 1 counts as 3 blocks.
  for (int32_t i = 0; i < kVuiMemcardBlocks; ++i) used += (flags >> i) & 1;
  return used;
}

void vui_memcard_set_path(vui_model* model, int32_t slot, const char* path) {
  if (!model || !slot_ok(slot)) return;
  // A path that cannot be stored leaves the slot's path, fresh mark and loaded flags as they were.
  if (!vui_store_path(model->settings.memcard_paths[slot], path)) return;
  model->sibling.memcard_fresh[slot] = 0;
  vui_memcard_load(model, slot);
}

void vui_memcard_new(vui_model* model, int32_t slot, const char* path) {
  if (!model || !slot_ok(slot) || !path || !*path) return;
  // The length is tested before the card is created, so no file is written under a path too long
  // for the settings.
  if (std::strlen(path) >= VUI_PATH_CHARS || vui_memcard_create(path) != 0) return;
  vui_store_path(model->settings.memcard_paths[slot], path);
  model->sibling.memcard_fresh[slot] = 0;
  vui_memcard_load(model, slot);
  // Without a host callback the load leaves the slot unread; this mark then makes
  // vui_memcard_flags report 0 blocks instead of the preview.
  model->sibling.memcard_fresh[slot] = 1;
}

void vui_memcard_toggle(vui_model* model, int32_t slot) {
  if (!model || !slot_ok(slot)) return;
  int32_t& enabled = model->settings.memcard_enabled[slot];
  enabled = enabled ? 0 : 1;
}

bool vui_multitap_offered(const vui_model* model) {
  return profile_is_psx(model) && model->host.players > 2;
}

bool vui_multitap_on(const vui_model* model) {
  return vui_multitap_offered(model) && model->settings.multitap;
}

bool vui_multitap_analog_offered(const vui_model* model) {
  if (!vui_multitap_offered(model)) return false;
  // The analog switch is withheld only when both hold: the first ports_per_player_flags entry is
  // zero and the default pad type is 2.
  return !(!model->host.ports_per_player_flags[0] && model->host.default_pad_type == 2);
}

bool vui_multitap_analog_on(const vui_model* model) {
  return vui_multitap_analog_offered(model) && model->settings.multitap_analog;
}

void vui_multitap_toggle(vui_model* model) {
  if (!profile_is_psx(model) || model->host.players < 3) return;
  int32_t& multitap = model->settings.multitap;
  multitap = multitap ? 0 : 1;
  // Turning the multitap off leaves 2 seats, so a current player of 3 moves to 1 and the page does
  // not stay on a seat that is gone.
  const int32_t seats = multitap ? std::min(model->host.players, static_cast<int32_t>(VUI_MAX_PLAYERS)) : 2;
  if (model->current_player >= seats) model->current_player = seats - 1;
}

void vui_multitap_analog_toggle(vui_model* model) {
  if (!vui_multitap_analog_offered(model)) return;
  int32_t& analog = model->settings.multitap_analog;
  analog = analog ? 0 : 1;
}

bool vui_stylus_offered(const vui_model* model) {
  return model && model->host.offer_stylus;
}

bool vui_stylus_on(const vui_model* model) {
  // Zero counts as on. The toggle writes only 1 or -1, so a stored 0 goes to -1 on the first
  // press.
  return vui_stylus_offered(model) && model->settings.stylus >= 0;
}

void vui_stylus_toggle(vui_model* model) {
  if (!vui_stylus_offered(model)) return;
  model->settings.stylus = model->settings.stylus < 0 ? 1 : -1;
}
