// The game password of titles whose progress is twelve digits: a record inside a save file, or one line of
// a text file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "vui/vui_internal.h"

namespace {

constexpr char kMagic[8] = {'Q', 'Z', 'R', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kVersion = 1;
constexpr int32_t kDefaultSaveSize = 2048;
constexpr size_t kMaxTextLine = 127;

// A whole file through the launcher's bounded reader; false when it is missing or not readable.
bool read_whole(const char* path, std::vector<uint8_t>* bytes) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!vui_read_file(path, &data, &size)) return false;
  bytes->assign(data, data + size);
  std::free(data);
  return true;
}

bool path_exists(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

int32_t record_offset(const vui_host_desc& h) {
  return h.password_offset < 0 ? 0 : h.password_offset;
}

// Writes the record into the save: the old save is kept as "<save>.bak" first, the new one goes through
// "<save>.tmp" and a rename, so a failure at any step leaves the save as it was.
void store_record(const vui_model* m, const uint8_t digits[12]) {
  const vui_host_desc& h = m->host;
  const int64_t offset = record_offset(h);
  const int64_t wanted = h.password_save_size > 0 ? h.password_save_size : kDefaultSaveSize;
  const int64_t size = std::max<int64_t>(wanted, offset + static_cast<int64_t>(sizeof(vui_password_record)));
  if (size > static_cast<int64_t>(VUI_MAX_FILE_BYTES)) return;

  std::vector<uint8_t> save;
  if (path_exists(h.password_save_path)) {
    if (!read_whole(h.password_save_path, &save)) return;
    char backup[VUI_PATH_CHARS + 8];
    if (!*vui_password_backup_path(m, backup, sizeof backup) || !vui_file_copy(h.password_save_path, backup))
      return;
  }
  // The save grows to its size with zero bytes; a larger one keeps its size.
  if (save.size() < static_cast<size_t>(size)) save.resize(static_cast<size_t>(size), 0);

  vui_password_record record = {};
  std::memcpy(record.magic, kMagic, sizeof kMagic);
  record.version = kVersion;
  std::memcpy(record.digits, digits, sizeof record.digits);
  record.check = vui_password_check_byte(digits);
  std::memcpy(save.data() + offset, &record, sizeof record);
  tessarine::platform::write_file_atomically(h.password_save_path, save.data(), save.size(), nullptr);
}

// The typed text on one line, through "<file>.tmp" and a rename.
void store_text(const char* path, const char* text) {
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p != '\r' && *p != '\n') line += *p;
  }
  line += '\n';
  tessarine::platform::write_file_atomically(path, line, nullptr);
}

bool load_record(vui_model* m) {
  const vui_host_desc& h = m->host;
  std::vector<uint8_t> save;
  if (!read_whole(h.password_save_path, &save)) return false;
  const size_t offset = static_cast<size_t>(record_offset(h));
  if (save.size() < offset || save.size() - offset < sizeof(vui_password_record)) return false;
  vui_password_record record;
  std::memcpy(&record, save.data() + offset, sizeof record);
  if (std::memcmp(record.magic, kMagic, sizeof kMagic) != 0 || record.version != kVersion) return false;
  for (uint8_t digit : record.digits) {
    if (digit < 1 || digit > 8) return false;
  }
  if (record.check != vui_password_check_byte(record.digits)) return false;
  const uint8_t* d = record.digits;
  std::snprintf(m->sibling.password_text, sizeof m->sibling.password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0],
                d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
  return true;
}

void load_text(vui_model* m) {
  std::vector<uint8_t> bytes;
  if (!read_whole(m->host.password_text_path, &bytes)) return;
  std::string line(bytes.begin(), bytes.end());
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, std::min(line.find('\0'), kMaxTextLine));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  tessarine::vui::copy_text_cut(m->sibling.password_text, sizeof m->sibling.password_text, line.c_str());
}

bool given(const char* text) {
  return text && *text;
}

}  // namespace

uint8_t vui_password_check_byte(const uint8_t digits[12]) {
  uint8_t h = static_cast<uint8_t>(0x9A ^ digits[0]);
  for (int i = 1; i < 12; ++i) h = static_cast<uint8_t>((h * 33) ^ digits[i]);
  return h;
}

bool vui_password_parse(const char* text, uint8_t digits[12]) {
  if (!text) return false;
  int count = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
    if (c < '1' || c > '8' || count == 12) return false;
    digits[count++] = static_cast<uint8_t>(c - '0');
  }
  return count == 12;
}

const char* vui_password_backup_path(const vui_model* model, char* out, size_t capacity) {
  if (!out || capacity == 0) return "";
  out[0] = '\0';
  if (!model || !given(model->host.password_save_path)) return out;
  const std::string backup = std::string(model->host.password_save_path) + ".bak";
  tessarine::vui::copy_text(out, capacity, backup.c_str());
  return out;
}

void vui_password_store(vui_model* model, const char* text) {
  if (!model || !text) return;
  const vui_host_desc& h = model->host;
  uint8_t digits[12];
  // Both forms take only a well-formed password: a text file is read back as the password too.
  if (given(h.password_save_path)) {
    if (!*text || !vui_password_parse(text, digits)) return;
    store_record(model, digits);
  } else if (given(h.password_text_path)) {
    if (!vui_password_parse(text, digits)) return;
    store_text(h.password_text_path, text);
  } else {
    return;
  }
  vui_password_load(model);
}

void vui_password_load(vui_model* model) {
  if (!model) return;
  model->sibling.password_text[0] = '\0';
  if (given(model->host.password_save_path)) {
    load_record(model);
  } else if (given(model->host.password_text_path)) {
    load_text(model);
  }
}
