// The fake mods table and setup jobs.
#include "vui/sibling/fake_mods_jobs_host.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace test_support {

namespace {

// Undoes the cast in fake_mods_table(): the table carries its user value as a 64-bit integer, and
// going through uintptr_t gives it pointer width first.
FakeMods* mods_of(uint64_t user) {
  return reinterpret_cast<FakeMods*>(static_cast<uintptr_t>(user));
}

// N comes from the array itself, so long text is cut to N - 1 characters and still terminated.
template <size_t N>
void put(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text);
}

// Shared by the slots that change something. The call is counted even when fail_calls makes it
// fail, so a test can see that a refused change was attempted. Returns 1 for success.
int changed(FakeMods* f, const char* slot) {
  ++f->calls[slot];
  if (f->fail_calls) return 0;
  return 1;
}

}  // namespace

// Fields not set here are zero or empty; a test that needs a disabled or fixed package edits the
// returned record.
vui_mod_package fake_package(const char* id, const char* name, const char* version) {
  vui_mod_package p;
  std::memset(&p, 0, sizeof p);
  put(p.id, id);
  put(p.name, name);
  put(p.version, version);
  put(p.author, "Tessa");
  p.enabled = 1;
  p.removable = 1;
  return p;
}

vui_mod_feature fake_feature(const char* package, const char* id, const char* name, const char* group,
                             int32_t stability) {
  vui_mod_feature f;
  std::memset(&f, 0, sizeof f);
  put(f.package_id, package);
  put(f.feature_id, id);
  put(f.name, name);
  put(f.group, group);
  f.stability = stability;
  return f;
}

// The table stores the address of mods, so the FakeMods must outlive it. Slots read the vectors at
// call time, which lets a test change them between calls.
vui_mods_ops fake_mods_table(FakeMods* mods, bool only_packages) {
  vui_mods_ops t;
  std::memset(&t, 0, sizeof t);
  t.user = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mods));
  t.package_count = [](uint64_t u) {
    ++mods_of(u)->calls["package_count"];
    return static_cast<int>(mods_of(u)->packages.size());
  };
  t.package_get = [](uint64_t u, int i, vui_mod_package* out) {
    FakeMods* f = mods_of(u);
    ++f->calls["package_get"];
    if (i < 0 || i >= static_cast<int>(f->packages.size())) return 0;
    *out = f->packages[static_cast<size_t>(i)];
    return 1;
  };
  // The slots below stay null from the memset, which gives the launcher a table with just the
  // package list.
  if (only_packages) return t;
  t.option_get = [](uint64_t u, const vui_mod_package* p, int i, vui_mod_option* out) {
    FakeMods* f = mods_of(u);
    ++f->calls["option_get"];
    // package_options runs parallel to packages, and the package is found by id rather than by
    // position. The double bound covers a shorter options vector: with packages a and b and one
    // options list, asking for b ends the loop at k = 1 and returns 0.
    for (size_t k = 0; k < f->packages.size() && k < f->package_options.size(); ++k) {
      if (std::strcmp(f->packages[k].id, p->id) != 0) continue;
      if (i < 0 || i >= static_cast<int>(f->package_options[k].size())) return 0;
      *out = f->package_options[k][static_cast<size_t>(i)];
      return 1;
    }
    return 0;
  };
  t.option_choice_get = [](uint64_t u, const vui_mod_package*, const vui_mod_option* o, int i, char out[256]) {
    ++mods_of(u)->calls["option_choice_get"];
    // An option with choice_count 3 yields choice0, choice1 and choice2, then 0 for index 3.
    if (i >= o->choice_count) return 0;
    std::snprintf(out, 256, "choice%d", i);
    return 1;
  };
  t.version_count = [](uint64_t u, const vui_mod_package*) {
    ++mods_of(u)->calls["version_count"];
    return 2;
  };
  t.version_get = [](uint64_t u, const vui_mod_package* p, int i, vui_mod_version* out) {
    ++mods_of(u)->calls["version_get"];
    // Index 0 is the package's own version and the current one; another index adds a suffix, so
    // "1.2" is listed as "1.2" and "1.2-old".
    const std::string version = std::string(p->version) + (i ? "-old" : "");
    std::snprintf(out->version, sizeof out->version, "%.36s", version.c_str());
    out->current = i == 0;
    return 1;
  };
  t.package_remove = [](uint64_t u, const vui_mod_package*, const char*) { return changed(mods_of(u), "package_remove"); };
  t.package_set_enabled = [](uint64_t u, const vui_mod_package*, int) {
    return changed(mods_of(u), "package_set_enabled");
  };
  t.version_select = [](uint64_t u, const vui_mod_package*, const char*) {
    // This slot answers the other way round from its neighbours: 0 means the version was selected,
    // 1 that it failed.
    return changed(mods_of(u), "version_select") ? 0 : 1;
  };
  t.option_set = [](uint64_t u, const vui_mod_package*, const vui_mod_option*, const char*) {
    return changed(mods_of(u), "option_set");
  };
  t.commit = [](uint64_t u, const char*) {
    ++mods_of(u)->calls["commit"];
    return mods_of(u)->commit_result;
  };
  t.last_error = [](uint64_t u) {
    ++mods_of(u)->calls["last_error"];
    // The pointer refers to the FakeMods string and holds only until that string changes.
    return mods_of(u)->last_error.c_str();
  };
  // The filter is ignored: the count covers the whole features vector, the same list feature_get
  // indexes.
  t.feature_count = [](uint64_t u, const vui_mods_filter*) {
    ++mods_of(u)->calls["feature_count"];
    return static_cast<int>(mods_of(u)->features.size());
  };
  t.feature_get = [](uint64_t u, int i, vui_mod_feature* out) {
    FakeMods* f = mods_of(u);
    ++f->calls["feature_get"];
    if (i < 0 || i >= static_cast<int>(f->features.size())) return 0;
    *out = f->features[static_cast<size_t>(i)];
    return 1;
  };
  t.feature_option_get = [](uint64_t u, const vui_mod_feature*, int, vui_mod_option*) {
    ++mods_of(u)->calls["feature_option_get"];
    return 0;
  };
  t.feature_set_enabled = [](uint64_t u, const char* package, const char* feature, int enabled) {
    FakeMods* f = mods_of(u);
    // Leaving before the push keeps set_features a list of successful changes only; enabling f in
    // package p adds "p/f=1".
    if (!changed(f, "feature_set_enabled")) return 0;
    f->set_features.push_back(std::string(package) + "/" + feature + "=" + (enabled ? "1" : "0"));
    return 1;
  };
  t.feature_view_ready = [](uint64_t) { return 1; };
  t.failed_count = [](uint64_t u) { return static_cast<int>(mods_of(u)->failed.size()); };
  t.failed_get = [](uint64_t u, int i, vui_mod_failed* out) {
    FakeMods* f = mods_of(u);
    if (i < 0 || i >= static_cast<int>(f->failed.size())) return 0;
    *out = f->failed[static_cast<size_t>(i)];
    return 1;
  };
  t.package_install = [](uint64_t u, const char* path, char* verified, size_t size) {
    FakeMods* f = mods_of(u);
    if (!changed(f, "package_install")) return 0;
    f->installed.push_back(path);
    // The path alone decides the verified name: one containing "signed" gets "Signed Pack", and
    // for others the buffer is left untouched.
    if (std::strstr(path, "signed")) std::snprintf(verified, size, "Signed Pack");
    return 1;
  };
  return t;
}

FakeJobs* FakeJobs::current = nullptr;

// The table entries capture nothing and look up current when called, so the fake constructed last
// receives the calls.
FakeJobs::FakeJobs() {
  current = this;
  std::memset(&ops, 0, sizeof ops);
  ops.services = 1;
  ops.prepare_with_progress = [](const char* path, char* out, size_t os, char* msg, size_t ms,
                                 vui_job_progress_fn pr, void* job) {
    return current->run("prepare_with_progress", path, out, os, msg, ms, pr, job);
  };
  // This entry has no progress parameter, so run() gets null and skips the plan's progress steps.
  ops.prepare = [](const char* path, char* out, size_t os, char* msg, size_t ms) {
    return current->run("prepare", path, out, os, msg, ms, nullptr, nullptr);
  };
  ops.rebuild = [](const char* path, char* out, size_t os, char* msg, size_t ms, vui_job_progress_fn pr, void* job) {
    return current->run("rebuild", path, out, os, msg, ms, pr, job);
  };
  ops.pgo_optimize = [](const char* path, char* out, size_t os, char* msg, size_t ms, vui_job_progress_fn pr,
                        void* job) { return current->run("pgo_optimize", path, out, os, msg, ms, pr, job); };
  ops.fmv_timing_optimize = [](const char* path, char* out, size_t os, char* msg, size_t ms, vui_job_progress_fn pr,
                               void* job) { return current->run("fmv_timing_optimize", path, out, os, msg, ms, pr, job); };
  ops.toolchain_fetch = [](const char* url, char* archive, size_t as, char* msg, size_t ms, vui_job_progress_fn pr,
                           void* job) { return current->fetch(url, archive, as, msg, ms, pr, job); };
  ops.toolchain_ensure = [](int mode, const char* archive, char* msg, size_t ms, vui_job_progress_fn pr, void* job) {
    return current->ensure(mode, archive, msg, ms, pr, job);
  };
  ops.toolchain_present = [] {
    std::lock_guard<std::mutex> hold(current->lock_);
    ++current->calls_["toolchain_present"];
    return current->toolchain_present_result;
  };
}

// The flag is set under the lock so that a job between testing it and going to sleep can't miss
// the wake-up. It is never reset: after one release, later waiting jobs pass straight through.
void FakeJobs::release() {
  std::lock_guard<std::mutex> hold(lock_);
  released_ = true;
  cv_.notify_all();
}

// Polls every millisecond until the deadline. Only run() raises started_, so fetch and ensure
// calls don't end the wait, and after a first job has started it returns true at once.
bool FakeJobs::wait_started(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (started_.load() == 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int FakeJobs::calls(const std::string& entry) {
  std::lock_guard<std::mutex> hold(lock_);
  // Looking up an entry that was never called inserts a 0, so even this read changes the map and
  // needs the lock.
  return calls_[entry];
}

std::string FakeJobs::last_path() {
  std::lock_guard<std::mutex> hold(lock_);
  return last_path_;
}

std::string FakeJobs::last_archive() {
  std::lock_guard<std::mutex> hold(lock_);
  return last_archive_;
}

// Common body of the prepare, rebuild and optimize entries: it records the call, takes a copy of
// the plan, reports progress, waits if asked, then writes the results.
int FakeJobs::run(const char* entry, const char* path, char* out, size_t out_size, char* message,
                  size_t message_size, vui_job_progress_fn progress, void* job) {
  FakeJobPlan p;
  {
    std::unique_lock<std::mutex> hold(lock_);
    ++calls_[entry];
    last_path_ = path ? path : "";
    // Working from a copy lets the lock go before the progress callback runs; a callback that
    // asked for calls() would otherwise block on the same mutex.
    p = plan;
  }
  // Raised after the copy, so once the first job is seen as started, changing the plan no longer
  // affects it.
  started_.fetch_add(1);
  for (const auto& step : p.progress) {
    if (progress) progress(job, step.first, step.second.c_str());
  }
  // The wait comes after the progress steps, so a test can look at reported progress while the job
  // is held. The lock is given up while sleeping, which lets release() take it.
  if (p.wait_for_release) {
    std::unique_lock<std::mutex> hold(lock_);
    cv_.wait(hold, [this] { return released_; });
  }
  // The output path is written even when the planned result is a failure; an empty planned message
  // leaves the caller's buffer alone.
  std::snprintf(out, out_size, "%s", p.out_path.c_str());
  if (!p.message.empty()) std::snprintf(message, message_size, "%s", p.message.c_str());
  ended_.fetch_add(1);
  return p.result;
}

// Ignores the plan and always succeeds, so a test can make the later ensure step fail on its own.
// The URL is kept in last_path_, shared with run().
int FakeJobs::fetch(const char* url, char* archive, size_t archive_size, char* message, size_t message_size,
                    vui_job_progress_fn progress, void* job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_["toolchain_fetch"];
    last_path_ = url ? url : "";
  }
  if (progress) progress(job, 0.5f, "Downloading…");
  std::snprintf(archive, archive_size, "%s", fetch_source.c_str());
  return 1;
}

int FakeJobs::ensure(int mode, const char* archive, char* message, size_t message_size,
                     vui_job_progress_fn progress, void* job) {
  std::lock_guard<std::mutex> hold(lock_);
  ++calls_["toolchain_ensure"];
  last_toolchain_mode = mode;
  last_archive_ = archive ? archive : "";
  // The same plan result drives run(), so a plan with result 0 fails both the jobs and this step.
  return plan.result;
}

}  // namespace test_support
