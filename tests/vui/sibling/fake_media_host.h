// A host for other consoles, for the launcher's tests: descriptors built from the public header, and disc,
// SBI, memory-card and transfer-pak callbacks that answer canned verdicts and count their calls.
#pragma once

#include <string>
#include <vector>

#include "vui/vui.h"

namespace test_support {

struct FakeMediaHost {
  // What the callbacks answer.
  int disc_answer = 1;
  vui_disc_verdict disc_verdict = {};
  int sbi_answer = 1;
  std::string sbi_out;      // the file the SBI callback names
  std::string sbi_message;  // its reason when it refuses
  int memcard_answer = 1;
  vui_memcard_info memcard = {};
  int tpak_answer = 1;
  vui_tpak_info tpak = {};

  // What they were called with.
  int disc_calls = 0;
  int sbi_calls = 0;
  int memcard_calls = 0;
  int tpak_calls = 0;
  std::vector<std::string> disc_paths;
  std::vector<std::string> memcard_paths;
  std::vector<std::string> tpak_carts;
  std::vector<std::string> tpak_saves;  // "(none)" for a null save path
  bool zeroed_records = true;           // every record came in zeroed

  std::vector<vui_disc_entry> discs;
  std::string path_file;  // a rom.cfg name that never exists

  // A zeroed descriptor with the system applied, the callbacks this fake answers, and no remembered image.
  vui_host_desc desc(const char* system_id);
  // Adds a disc set of the given paths (labels none, numbers index + 1 unless given).
  void set_discs(vui_host_desc* d, const std::vector<std::string>& paths,
                 const std::vector<int>& numbers = {});

  // The fake the callbacks report to (one at a time).
  static FakeMediaHost* current;
  FakeMediaHost();
  ~FakeMediaHost();
  FakeMediaHost(const FakeMediaHost&) = delete;
  FakeMediaHost& operator=(const FakeMediaHost&) = delete;

 private:
  std::vector<std::string> disc_path_texts_;
};

}  // namespace test_support
