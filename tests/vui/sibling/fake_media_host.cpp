// The fake media host's callbacks: they record each call and answer what the test set.
#include "vui/sibling/fake_media_host.h"

#include <cstdio>
#include <cstring>

namespace test_support {

// The callback signatures carry no user pointer, so each callback finds its fake here without a
// null check; one must be alive whenever a callback runs.
FakeMediaHost* FakeMediaHost::current = nullptr;

namespace {

// Looks at raw bytes, padding included, so a record passes only if its whole memory was cleared.
template <typename T>
bool all_zero(const T& record) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

int disc_check(const char* image_path, vui_disc_verdict* verdict) {
  FakeMediaHost* h = FakeMediaHost::current;
  ++h->disc_calls;
  h->disc_paths.push_back(image_path ? image_path : "(null)");
  // Must run before the answer overwrites the record; once false, the flag stays false for later
  // calls.
  h->zeroed_records = h->zeroed_records && all_zero(*verdict);
  if (h->disc_answer) *verdict = h->disc_verdict;
  return h->disc_answer;
}

int sbi_select(const char*, const char*, char* out_path, size_t out_length, char* message,
               size_t message_length) {
  FakeMediaHost* h = FakeMediaHost::current;
  ++h->sbi_calls;
  // A refusal writes only the message and an acceptance only the path; the other buffer keeps what
  // the caller put there.
  if (!h->sbi_answer) {
    std::snprintf(message, message_length, "%s", h->sbi_message.c_str());
    return 0;
  }
  std::snprintf(out_path, out_length, "%s", h->sbi_out.c_str());
  return 1;
}

int memcard_read(const char* path, vui_memcard_info* info) {
  FakeMediaHost* h = FakeMediaHost::current;
  ++h->memcard_calls;
  h->memcard_paths.push_back(path ? path : "(null)");
  h->zeroed_records = h->zeroed_records && all_zero(*info);
  if (h->memcard_answer) *info = h->memcard;
  return h->memcard_answer;
}

int tpak_read(const char* cart_path, const char* save_path, vui_tpak_info* info) {
  FakeMediaHost* h = FakeMediaHost::current;
  ++h->tpak_calls;
  h->tpak_carts.push_back(cart_path ? cart_path : "(null)");
  h->tpak_saves.push_back(save_path ? save_path : "(none)");
  h->zeroed_records = h->zeroed_records && all_zero(*info);
  if (h->tpak_answer) *info = h->tpak;
  return h->tpak_answer;
}

}  // namespace

FakeMediaHost::FakeMediaHost() : path_file("/nonexistent-tessarine-folder/rom.cfg") {
  current = this;
}

FakeMediaHost::~FakeMediaHost() {
  // A newer fake may have taken over the slot, and it must stay registered.
  if (current == this) current = nullptr;
}

vui_host_desc FakeMediaHost::desc(const char* system_id) {
  vui_host_desc d = {};
  vui_host_desc_apply_system(system_id, &d);
  // Borrows path_file's buffer, so the descriptor must not outlive this object or a change to
  // path_file.
  d.path_file_name = path_file.c_str();
  d.disc_check = disc_check;
  d.sbi_select = sbi_select;
  d.memory_card_callback = memcard_read;
  d.tpak_callback = tpak_read;
  return d;
}

void FakeMediaHost::set_discs(vui_host_desc* d, const std::vector<std::string>& paths,
                              const std::vector<int>& numbers) {
  // The entries point into this member copy, not the caller's vector, and stay valid until the
  // next call.
  disc_path_texts_ = paths;
  discs.clear();
  for (size_t i = 0; i < disc_path_texts_.size(); ++i) {
    // Three paths with numbers {2} give 2, 0, 0.
    const int number = i < numbers.size() ? numbers[i] : 0;
    discs.push_back({number, nullptr, disc_path_texts_[i].c_str()});
  }
  // Taken after the loop, because push_back can move the array.
  d->discs = discs.data();
  d->disc_count = static_cast<int32_t>(discs.size());
}

}  // namespace test_support
