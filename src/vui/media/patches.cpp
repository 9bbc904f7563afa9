// ROM patches: the IPS, IPS32 and BPS appliers, the patch choice, and the patched copy in the host's cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "vui/vui_internal.h"

namespace vui = tessarine::vui;
namespace platform = tessarine::platform;

namespace {

// No patched image may be larger than the largest image the launcher reads, unless its source already is.
size_t output_limit(size_t source_length) {
  return source_length > kVuiMaxPatchedBytes ? source_length : kVuiMaxPatchedBytes;
}

uint64_t read_be(const uint8_t* bytes, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
  return value;
}

uint32_t read_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// ---- IPS and IPS32 ----

struct IpsFormat {
  size_t offset_width;
  const char* footer;
  size_t min_length;
};

struct IpsRecord {
  uint64_t offset;
  uint64_t length;      // bytes written
  const uint8_t* data;  // none for a run
  uint8_t fill;         // the run's byte
};

// Walks the records. Each record is checked against the patch before `apply` sees it; false for a record
// that runs past the patch or makes the output larger than `limit`.
template <typename Apply>
bool walk_ips(const uint8_t* patch, size_t length, const IpsFormat& format, uint64_t limit, Apply apply) {
  const size_t width = format.offset_width;
  size_t at = 5;
  for (;;) {
    if (length - at >= width && std::memcmp(patch + at, format.footer, width) == 0) return true;
    if (length - at < width + 2) return false;
    IpsRecord record = {};
    record.offset = read_be(patch + at, width);
    const uint64_t size = read_be(patch + at + width, 2);
    at += width + 2;
    if (size != 0) {
      if (length - at < size) return false;
      record.length = size;
      record.data = patch + at;
      at += size;
    } else {
      if (length - at < 3) return false;
      record.length = read_be(patch + at, 2);
      record.fill = patch[at + 2];
      at += 3;
    }
    // Offsets are at most 32 bits and lengths 16: the sum cannot wrap.
    if (record.offset + record.length > limit) return false;
    apply(record);
    // A patch that ends without its footer is accepted.
    if (length - at < width) return true;
  }
}

}  // namespace

int vui_patch_ips(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                  uint8_t** out, size_t* out_length) {
  if (!out || !out_length) return 0;
  *out = nullptr;
  *out_length = 0;
  if ((source_length && !source) || !patch || patch_length <= 4) return 0;
  static const IpsFormat kIps = {3, "EOF", 8};
  static const IpsFormat kIps32 = {4, "EEOF", 9};
  const IpsFormat* format = nullptr;
  if (std::memcmp(patch, "PATCH", 5) == 0) format = &kIps;
  if (std::memcmp(patch, "IPS32", 5) == 0) format = &kIps32;
  if (!format || patch_length < format->min_length) return 0;

  // A first pass checks every record and measures the output, so that nothing is allocated for a patch
  // that is broken or asks for more than the limit.
  uint64_t end = source_length;
  const auto measure = [&end](const IpsRecord& r) {
    if (r.offset + r.length > end) end = r.offset + r.length;
  };
  if (!walk_ips(patch, patch_length, *format, output_limit(source_length), measure)) return 0;

  uint8_t* output = static_cast<uint8_t*>(std::malloc(end ? static_cast<size_t>(end) : 1));
  if (!output) return 0;
  if (source_length) std::memcpy(output, source, source_length);
  size_t written = source_length;
  const auto write = [output, &written](const IpsRecord& r) {
    const size_t offset = static_cast<size_t>(r.offset);
    const size_t length = static_cast<size_t>(r.length);
    // A record past the end grows the output; the gap is zero.
    if (offset + length > written) {
      if (offset > written) std::memset(output + written, 0, offset - written);
      written = offset + length;
    }
    if (r.data) {
      std::memcpy(output + offset, r.data, length);
    } else {
      std::memset(output + offset, r.fill, length);
    }
  };
  walk_ips(patch, patch_length, *format, output_limit(source_length), write);
  *out = output;
  *out_length = written;
  return 1;
}

namespace {

// ---- BPS ----

constexpr size_t kBpsFooterBytes = 12;

struct BpsReader {
  const uint8_t* patch;
  size_t at;
  size_t end;  // where the footer begins

  // The format's number: seven bits a byte, the last byte flagged, each continuation adding the shift.
  bool number(uint64_t* value) {
    uint64_t data = 0;
    uint64_t shift = 1;
    for (;;) {
      if (at >= end) return false;
      const uint8_t byte = patch[at++];
      const uint64_t part = byte & 0x7F;
      if (part && shift > UINT64_MAX / part) return false;
      if (data > UINT64_MAX - part * shift) return false;
      data += part * shift;
      if (byte & 0x80) break;
      if (shift > UINT64_MAX >> 7) return false;
      shift <<= 7;
      if (data > UINT64_MAX - shift) return false;
      data += shift;
    }
    *value = data;
    return true;
  }
};

// Moves a relative offset by a signed step (bit 0 the sign); false when it leaves the 64-bit range.
bool move_offset(int64_t* offset, uint64_t step) {
  const uint64_t magnitude = step >> 1;
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  const int64_t delta = static_cast<int64_t>(magnitude);
  if (step & 1) {
    if (*offset < INT64_MIN + delta) return false;
    *offset -= delta;
  } else {
    if (*offset > INT64_MAX - delta) return false;
    *offset += delta;
  }
  return true;
}

bool bps_actions(BpsReader& r, const uint8_t* source, size_t source_length, uint8_t* target,
                 size_t target_length) {
  size_t written = 0;
  int64_t source_offset = 0;
  int64_t target_offset = 0;
  while (written < target_length) {
    uint64_t action = 0;
    if (!r.number(&action)) return false;
    const uint64_t kind = action & 3;
    const uint64_t length = (action >> 2) + 1;
    if (length > target_length - written) return false;
    switch (kind) {
      case 0:  // SourceRead: the source bytes at the same position
        if (written + length > source_length) return false;
        std::memcpy(target + written, source + written, length);
        written += length;
        break;
      case 1:  // TargetRead: bytes that follow in the patch
        if (length > r.end - r.at) return false;
        std::memcpy(target + written, r.patch + r.at, length);
        r.at += length;
        written += length;
        break;
      case 2: {  // SourceCopy
        uint64_t step = 0;
        if (!r.number(&step) || !move_offset(&source_offset, step)) return false;
        if (source_offset < 0 || static_cast<uint64_t>(source_offset) > source_length ||
            length > source_length - static_cast<uint64_t>(source_offset)) {
          return false;
        }
        std::memcpy(target + written, source + source_offset, length);
        source_offset += static_cast<int64_t>(length);
        written += length;
        break;
      }
      default: {  // TargetCopy: the target written so far, byte by byte (an overlap repeats bytes)
        uint64_t step = 0;
        if (!r.number(&step) || !move_offset(&target_offset, step)) return false;
        for (uint64_t i = 0; i < length; ++i) {
          if (target_offset < 0 || static_cast<uint64_t>(target_offset) >= written) return false;
          target[written++] = target[target_offset++];
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

int vui_patch_bps(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                  uint8_t** out, size_t* out_length) {
  if (!out || !out_length) return 0;
  *out = nullptr;
  *out_length = 0;
  if ((source_length && !source) || !patch || patch_length <= 18) return 0;
  if (std::memcmp(patch, "BPS1", 4) != 0) return 0;
  const uint8_t* footer = patch + patch_length - kBpsFooterBytes;
  if (read_le32(footer + 8) != vui_crc32(patch, patch_length - 4)) return 0;
  if (read_le32(footer) != vui_crc32(source, source_length)) return 0;

  BpsReader r = {patch, 4, patch_length - kBpsFooterBytes};
  uint64_t source_size = 0, target_size = 0, metadata_size = 0;
  if (!r.number(&source_size) || !r.number(&target_size) || !r.number(&metadata_size)) return 0;
  if (source_size != source_length) return 0;
  if (metadata_size > r.end - r.at) return 0;
  r.at += static_cast<size_t>(metadata_size);
  // Checked before anything is allocated: a patch may name any 64-bit size.
  if (target_size > output_limit(source_length)) return 0;

  const size_t target_length = static_cast<size_t>(target_size);
  uint8_t* target = static_cast<uint8_t*>(std::malloc(target_length ? target_length : 1));
  if (!target) return 0;
  if (!bps_actions(r, source, source_length, target, target_length) || r.at != r.end ||
      read_le32(footer + 4) != vui_crc32(target, target_length)) {
    std::free(target);
    return 0;
  }
  *out = target;
  *out_length = target_length;
  return 1;
}

int vui_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** out, size_t* out_length) {
  if (patch && patch_length > 4 &&
      (std::memcmp(patch, "PATCH", 5) == 0 || std::memcmp(patch, "IPS32", 5) == 0)) {
    return vui_patch_ips(source, source_length, patch, patch_length, out, out_length);
  }
  if (patch && patch_length > 3 && std::memcmp(patch, "BPS1", 4) == 0) {
    return vui_patch_bps(source, source_length, patch, patch_length, out, out_length);
  }
  return vui_patch_ips(source, source_length, patch, patch_length, out, out_length);
}

// ---- the patch choice ----

namespace {

void set_status(vui_model* m, const char* text) {
  vui::copy_text_cut(m->patch_status, sizeof m->patch_status, text);
}

void forget_prepared(vui_model* m) {
  m->patched_path[0] = '\0';
  m->patched_sha1[0] = '\0';
}

// The image's extension for the cache name: its last '.' and what follows, when that lies in the last
// component and is at most 12 characters; else ".rom".
std::string cache_extension(const char* image) {
  const char* dot = std::strrchr(image, '.');
  const char* slash = std::strrchr(image, '/');
  const char* backslash = std::strrchr(image, '\\');
  if (backslash > slash) slash = backslash;
  if (!dot || (slash && dot < slash) || std::strlen(dot) > 12) return ".rom";
  return dot;
}

bool sha1_texts_equal(const char* a, const char* b) {
  return vui::equals_ignoring_case(a, b);
}

struct OwnedBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~OwnedBytes() { std::free(data); }
};

}  // namespace

std::string vui_patch_cache_name(const char* cache_dir, const char* image_path, const char* image_sha1,
                                 const char* patch_sha1) {
  const std::string folder = vui_str_or_empty(cache_dir);
  const bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  return folder + (ends_in_separator ? "" : "/") + vui_str_or_empty(image_sha1) + "-" +
         vui_str_or_empty(patch_sha1) + cache_extension(vui_str_or_empty(image_path));
}

void vui_rom_patch_set_path(vui_model* model, const char* path) {
  if (!model || !model->host.offer_rom_patch) return;
  vui_settings& s = model->settings;
  // A cut path would name another file: one that does not fit selects none.
  vui::copy_text(s.rom_patch_path, sizeof s.rom_patch_path, path);
  s.rom_patch_enabled = s.rom_patch_path[0] ? 1 : 0;
  forget_prepared(model);
  model->patch_status[0] = '\0';
}

void vui_rom_patch_toggle(vui_model* model) {
  if (!model || !model->host.offer_rom_patch) return;
  vui_settings& s = model->settings;
  if (!s.rom_patch_path[0]) {
    s.rom_patch_enabled = 0;
    set_status(model, "Select a patch file first.");
    return;
  }
  s.rom_patch_enabled = s.rom_patch_enabled ? 0 : 1;
  forget_prepared(model);
}

void vui_rom_patch_clear(vui_model* model) {
  if (!model) return;
  vui_settings& s = model->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = '\0';
  s.rom_patch_source_path[0] = '\0';
  s.rom_patch_sha1[0] = '\0';
  s.rom_patch_crc32[0] = '\0';
  forget_prepared(model);
  model->patch_status[0] = '\0';
}

bool vui_patch_prepare(vui_model* model) {
  if (!model) return true;
  vui_model* m = model;
  vui_settings& s = m->settings;
  if (!m->host.offer_rom_patch || !s.rom_patch_enabled) {
    forget_prepared(m);
    vui::copy_text(s.rom_patch_source_path, sizeof s.rom_patch_source_path, m->image_path);
    s.rom_patch_sha1[0] = '\0';
    s.rom_patch_crc32[0] = '\0';
    return true;
  }
  if (!vui_image_verified(m) || !m->image_sha1[0]) {
    set_status(m, "The source ROM must verify before applying a patch.");
    return false;
  }
  const char* cache_dir = m->host.rom_patch_cache_dir;
  if (!s.rom_patch_path[0] || !cache_dir || !*cache_dir) {
    set_status(m, "Patch file or cache directory is unavailable.");
    return false;
  }
  OwnedBytes image, patch;
  if (!vui_read_file(m->image_path, &image.data, &image.size) ||
      !vui_read_file(s.rom_patch_path, &patch.data, &patch.size)) {
    set_status(m, "Could not read the source ROM or patch file.");
    return false;
  }
  OwnedBytes output;
  if (!vui_patch_apply(image.data, image.size, patch.data, patch.size, &output.data, &output.size)) {
    set_status(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return false;
  }
  uint8_t digest[20];
  char patch_sha1[41];
  char patched_sha1[41];
  vui_sha1(patch.data, patch.size, digest);
  vui_hex40(digest, patch_sha1);
  vui_sha1(output.data, output.size, digest);
  vui_hex40(digest, patched_sha1);

  const char* expected = m->host.rom_patch_expected_sha1;
  if (expected && *expected && !sha1_texts_equal(expected, patched_sha1)) {
    set_status(m, "This executable was built for a different patch release.");
    return false;
  }
  std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", vui_crc32(output.data, output.size));

  const std::string name = vui_patch_cache_name(cache_dir, m->image_path, m->image_sha1, patch_sha1);
  if (name.size() >= VUI_PATH_CHARS || platform::temporary_path_for(name).size() >= VUI_PATH_CHARS + 8) {
    set_status(m, "The patched-ROM cache path is too long.");
    return false;
  }
  // Staged at "<name>.tmp" (created exclusively, never through a link) and renamed over the name, which
  // replaces an older copy in one step.
  platform::AtomicWriteFailure failure;
  if (!platform::write_file_atomically(name, output.data, output.size, &failure)) {
    const bool publishing = failure.step == platform::AtomicWriteStep::kReplace ||
                            failure.step == platform::AtomicWriteStep::kSyncDirectory;
    std::fprintf(stderr, "[vui] patched-ROM cache %s: %s\n", failure.path.c_str(),
                 failure.system_message.c_str());
    set_status(m, publishing ? "Could not publish the patched-ROM cache."
                             : "Could not write the patched-ROM cache.");
    return false;
  }
  vui::copy_text(m->patched_path, sizeof m->patched_path, name.c_str());
  vui::copy_text(m->patched_sha1, sizeof m->patched_sha1, patched_sha1);
  vui::copy_text(s.rom_patch_source_path, sizeof s.rom_patch_source_path, m->image_path);
  vui::copy_text(s.rom_patch_sha1, sizeof s.rom_patch_sha1, patched_sha1);
  set_status(m, "Patch prepared and checksum-verified.");
  return true;
}
