// A fake host for the launcher's mods table and setup jobs, built from the public headers only: packages
// and features held in vectors, and jobs that run on the worker, report progress and succeed or fail on
// request. Every slot counts its calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vui/vui.h"
#include "vui/vui_services.h"

namespace test_support {

struct FakeMods {
  std::vector<vui_mod_package> packages;
  std::vector<std::vector<vui_mod_option>> package_options;
  std::vector<vui_mod_feature> features;
  std::vector<vui_mod_failed> failed;
  std::string last_error;
  bool fail_calls = false;  // every changing slot fails
  int commit_result = 0;
  std::map<std::string, int> calls;
  std::vector<std::string> set_features;  // "package/feature=0|1"
  std::vector<std::string> installed;
};

// The table over a FakeMods; only_packages leaves every slot but 1 and 2 out.
vui_mods_ops fake_mods_table(FakeMods* mods, bool only_packages = false);

vui_mod_package fake_package(const char* id, const char* name, const char* version);
vui_mod_feature fake_feature(const char* package, const char* id, const char* name, const char* group,
                             int32_t stability = 0);

// What one job does when the worker calls it.
struct FakeJobPlan {
  int result = 1;
  std::string out_path = "/tmp/out.bin";
  std::string message;
  std::vector<std::pair<float, std::string>> progress;
  bool wait_for_release = false;  // the job blocks until release() is called
};

class FakeJobs {
 public:
  FakeJobs();
  // The table: services declared, every entry present unless cleared by the test.
  vui_job_ops ops;
  FakeJobPlan plan;

  void release();                 // lets a waiting job return
  bool wait_started(int ms);      // true once a job has started on the worker
  int started() const { return started_.load(); }
  int ended() const { return ended_.load(); }  // jobs that returned to the launcher
  int calls(const std::string& entry);
  std::string last_path();
  std::string last_archive();
  int toolchain_present_result = 0;
  int last_toolchain_mode = -1;

  static FakeJobs* current;  // the entries are plain functions: they reach the fake through this

  int run(const char* entry, const char* path, char* out, size_t out_size, char* message, size_t message_size,
          vui_job_progress_fn progress, void* job);
  int fetch(const char* url, char* archive, size_t archive_size, char* message, size_t message_size,
            vui_job_progress_fn progress, void* job);
  int ensure(int mode, const char* archive, char* message, size_t message_size, vui_job_progress_fn progress,
             void* job);
  std::string fetch_source;  // the file "downloaded" by toolchain_fetch

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool released_ = false;
  std::atomic<int> started_{0};
  std::atomic<int> ended_{0};
  std::map<std::string, int> calls_;
  std::string last_path_;
  std::string last_archive_;
};

}  // namespace test_support
