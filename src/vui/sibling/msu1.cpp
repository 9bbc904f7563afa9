// The MSU-1 offer of the game section: an IPS-patched copy beside the image, or playing unpatched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "vui/vui_internal.h"

namespace {

constexpr size_t kMaxCopyChars = 599;

struct FileBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~FileBytes() { std::free(data); }
  bool read(const char* path) { return vui_read_file(path, &data, &size) != 0; }
};

}  // namespace

bool vui_msu1_copy_name(const char* image_path, char* out, size_t capacity) {
  if (!image_path || !out || capacity == 0) return false;
  out[0] = '\0';
  const char* name = image_path;
  for (const char* p = image_path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* dot = std::strrchr(name, '.');
  const std::string folder(image_path, name);
  const std::string stem = dot ? std::string(name, dot) : std::string(name);
  const std::string copy = folder + stem + ".msu1" + (dot ? dot : "");
  // A cut name would be another file.
  if (copy.size() > kMaxCopyChars) return false;
  return tessarine::vui::copy_text(out, capacity, copy.c_str());
}

void vui_msu1_patch_rom(vui_model* model) {
  if (!model || !model->msu1_offer || !model->image_selected) return;
  const char* patch_path = model->host.msu1_patch;
  if (!patch_path || !*patch_path) return;
  FileBytes image, patch;
  if (!image.read(model->image_path) || !patch.read(patch_path)) return;
  uint8_t* out = nullptr;
  size_t out_length = 0;
  if (!vui_patch_ips(image.data, image.size, patch.data, patch.size, &out, &out_length)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
    return;
  }
  char copy[kMaxCopyChars + 1];
  const bool named = vui_msu1_copy_name(model->image_path, copy, sizeof copy);
  // The copy goes through "<copy>.tmp" and a rename: a failed write leaves no half copy behind.
  const bool written = named && tessarine::platform::write_file_atomically(copy, out, out_length, nullptr);
  std::free(out);
  if (!written) {
    std::fprintf(stderr, "launcher: cannot write %s\n", named ? copy : "(name too long)");
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", copy);
  model->msu1_applied = true;
  vui_image_select(model, copy);
}

void vui_msu1_offer_skip(vui_model* model) {
  if (!model || !model->msu1_offer) return;
  model->msu1_offer = false;
  model->msu1_declined = true;
}

void vui_msu1_set_music_dir(vui_settings* settings, const char* folder) {
  if (!settings || !folder) return;
  // A cut folder would be another one: a name that does not fit leaves the setting as it was.
  if (std::strlen(folder) >= sizeof settings->msu1_dir) return;
  std::strcpy(settings->msu1_dir, folder);
}
