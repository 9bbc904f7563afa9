// Selecting the game image and checking it against the digests the host expects.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vui/vui_internal.h"

namespace vui = tessarine::vui;

namespace {

// Turns a picked path into the model's current image: old results are wiped, then the path, name,
// size text and digest matches are stored. The order matters, because the digests need a readable
// file of acceptable size and the MSU-1 offer needs the CRC match. The disc steps run last, on the
// finished selection. The verification query and the path getters only read what was stored and
// never touch the file.
constexpr size_t kCopierHeaderBytes = 512;
constexpr size_t kInesHeaderBytes = 16;

bool ends_with_sbi(const char* path) {
  const size_t length = std::strlen(path);
  // The length test comes first, so the pointer never moves before the start of a short path.
  return length >= 4 && vui::equals_ignoring_case(path + length - 4, ".sbi");
}

// Both separators count, and a path without one is returned whole: "/roms/a.sfc" gives "a.sfc".
// The result points into the argument.
const char* last_component(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// The bytes of the image that the digests cover.
size_t header_bytes(const vui_console_profile* profile, const std::vector<uint8_t>& image) {
  const int32_t header = profile ? profile->image_header : VUI_HEADER_NONE;
  if (header == VUI_HEADER_INES && image.size() > kInesHeaderBytes && image[0] == 'N' && image[1] == 'E' &&
      image[2] == 'S' && image[3] == 0x1A) {
    return kInesHeaderBytes;
  }
  // 524800 bytes is 512 * 1024 + 512, so the first 512 are skipped; 524288 leaves no remainder and
  // is hashed whole.
  if (header == VUI_HEADER_COPIER && image.size() % 1024 == kCopierHeaderBytes) return kCopierHeaderBytes;
  return 0;
}

// The expected text matches when its first 40 characters, letters lower-cased, equal ours and it ends there.
bool sha1_text_matches(const char* expected, const char* ours) {
  // Stopping at the terminator keeps a short expected text from being read past its end. Only the
  // expected side is lower-cased.
  for (size_t i = 0; i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(expected[i]);
    if (c == 0) return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(ours[i])) return false;
  }
  return expected[40] == '\0';
}

void check_digests(vui_model* m, const std::vector<uint8_t>& image) {
  const size_t skip = header_bytes(m->profile, image);
  const uint8_t* data = image.data() + skip;
  const size_t length = image.size() - skip;
  const vui_host_desc& host = m->host;

  m->crc32_matched = host.has_expected_crc32 && vui_crc32(data, length) == host.expected_crc32;

  if (host.expected_sha256 && host.expected_sha256_count > 0) {
    uint8_t digest[32];
    vui_sha256(data, length, digest);
    // The loop runs only while the flag is false, so it relies on select_image having cleared it;
    // the first match ends the search.
    for (uint64_t i = 0; i < host.expected_sha256_count && !m->sha256_matched; ++i) {
      m->sha256_matched = std::memcmp(host.expected_sha256[i], digest, sizeof digest) == 0;
    }
  }

  if (host.expected_sha1 && host.expected_sha1_count > 0) {
    uint8_t digest[20];
    vui_sha1(data, length, digest);
    // The text is filled only when the host lists SHA-1 digests, and vui_patch_prepare refuses an
    // image without it.
    vui_hex40(digest, m->image_sha1);
    for (uint64_t i = 0; i < host.expected_sha1_count && !m->sha1_matched; ++i) {
      if (host.expected_sha1[i]) m->sha1_matched = sha1_text_matches(host.expected_sha1[i], m->image_sha1);
    }
  }
}

void refresh_msu1_offer(vui_model* m) {
  m->msu1_offer = m->host.offer_msu1 && m->host.msu1_patch && *m->host.msu1_patch && m->image_selected &&
                  m->crc32_matched && !m->msu1_declined && !m->msu1_applied;
}

void select_image(vui_model* m, const char* path, bool sbi_allowed) {
  m->status[0] = '\0';
  if (ends_with_sbi(path)) {
    // An SBI file belongs to the disc image already chosen; the host turns the pair into the file to use.
    if (!m->image_selected || !m->host.sbi_select || !sbi_allowed) {
      vui::copy_text(m->status, sizeof m->status,
                     "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    // A separate buffer is needed because the nested call clears image_path before it copies the
    // new path. That call passes false, so a second SBI result ends with the status message
    // instead of recursing again.
    char out[512] = {};
    if (m->host.sbi_select(m->image_path, path, out, sizeof out, m->status, sizeof m->status)) {
      select_image(m, out, false);
    }
    return;
  }

  // Everything is cleared before the new path is examined, so a failed read cannot keep old
  // matches, nor vui_launch_path an old patched copy.
  m->image_selected = false;
  m->image_path[0] = '\0';
  m->image_sha1[0] = '\0';
  m->patched_path[0] = '\0';
  m->patched_sha1[0] = '\0';
  m->image_size_text[0] = '\0';
  m->crc32_matched = m->sha256_matched = m->sha1_matched = false;
  if (*path && !vui::copy_text(m->image_path, sizeof m->image_path, path)) {
    // A cut path would name another file.
    std::fprintf(stderr, "[vui] image path too long, not selected: %.80s...\n", path);
    vui::copy_text(m->status, sizeof m->status, "The file's path is too long.");
  }
  // Derived from the stored text, so an empty path deselects the image.
  m->image_selected = m->image_path[0] != '\0';
  vui::copy_text_cut(m->image_name, sizeof m->image_name,
                     m->image_selected ? last_component(m->image_path) : "(none)");

  if (m->image_selected) {
    // Sizes are kept as signed 32-bit counts: 2 GiB and more is an unknown size.
    const int64_t size = vui::regular_file_size(m->image_path);
    if (size > 0 && size <= INT32_MAX) {
      // 4194304 bytes gives "4.00 MB (32 Mbit)"; the Mbit figure is rounded down.
      std::snprintf(m->image_size_text, sizeof m->image_size_text, "%.2f MB (%ld Mbit)",
                    static_cast<double>(size) / 1048576.0, static_cast<long>(size * 8 / 1048576));
      // Disc titles are checked by the host's disc callback, not by digests.
      std::vector<uint8_t> image;
      if (!(m->profile && m->profile->disc_medium) &&
          vui::read_regular_file(m->image_path, vui::kMaxImageBytes, &image) && !image.empty()) {
        check_digests(m, image);
      }
    }
  }
  if (!m->image_size_text[0]) vui::copy_text(m->image_size_text, sizeof m->image_size_text, "--");
  refresh_msu1_offer(m);
  vui_disc_match_image(m);
  vui_disc_region_detect(m);
}

}  // namespace

void vui_image_select(vui_model* model, const char* path) {
  if (!model) return;
  select_image(model, path ? path : "", true);
}

bool vui_image_verified(const vui_model* model) {
  if (!model || !model->image_selected) return false;
  const vui_host_desc& host = model->host;
  const bool crc_given = host.has_expected_crc32 != 0;
  // The count alone makes a digest kind required: with a count but a null list nothing can match,
  // and verification fails.
  const bool sha256_given = host.expected_sha256_count != 0;
  const bool sha1_given = host.expected_sha1_count != 0;
  // Without any expected digest an image never counts as verified.
  if (!crc_given && !sha256_given && !sha1_given) return false;
  // Each kind the host gives must match, though one entry of a list is enough for its kind.
  return (!crc_given || model->crc32_matched) && (!sha256_given || model->sha256_matched) &&
         (!sha1_given || model->sha1_matched);
}

const char* vui_image_path(const vui_model* model) {
  return model ? model->image_path : "";
}

const char* vui_launch_path(const vui_model* model) {
  if (!model) return "";
  // A prepared patched copy takes precedence until its path is cleared.
  return model->patched_path[0] ? model->patched_path : model->image_path;
}
