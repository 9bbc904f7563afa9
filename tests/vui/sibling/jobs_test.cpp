// The setup job's state machine: starts, the worker's result as the poll applies it, progress, and the
// close of the window while a job runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_folder.h"
#include "vui/setup/setup.h"
#include "vui/sibling/fake_mods_jobs_host.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::FakeJobs;

// Polls until the job is taken, at most about two seconds.
void poll_until_idle(vui_model* m) {
  // The worker's result reaches the model only when the poll takes it, so waiting without polling
  // would not end. If the rounds run out, job_busy is still set; callers that depend on the end
  // must check it.
  for (int i = 0; i < 2000 && m->job_busy; ++i) {
    vui_job_poll(m);
    // Checked again so that no time is slept away once the poll has taken the result.
    if (m->job_busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Host entries run on the job's worker thread through fake_, while the model changes on the test's
// thread, in the start call and in vui_job_poll. A test therefore starts a job, polls until it is
// taken, and reads the model afterwards without a lock.
class SetupJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = (dir_.path() / "disc.bin").string();
    test_support::write_bytes(image_, test_support::pattern(64));
    desc_ = test_support::gba_desc();
    desc_.jobs_valid = 1;
    desc_.jobs = &fake_.ops;
  }
  // Also covers a test that an ASSERT ended early: the worker is finished before fake_ and the
  // folder go away.
  void TearDown() override { vui_job_join(); }
  std::unique_ptr<vui_model> model() { return test_support::make_model(&desc_, nullptr, image_.c_str()); }

  test_support::TempFolder dir_{"tessarine_setup_jobs"};
  test_support::ScopedCwd cwd_{dir_.path()};
  FakeJobs fake_;
  vui_host_desc desc_;
  std::string image_;
};

// Each kind's start and end: status, error, image, restart and action, from one table.
TEST_F(SetupJobs, ResultsOfEachKindAsThePollAppliesThem) {
  const std::string out = (dir_.path() / "prepared.bin").string();
  // A real file, since a successful prepare selects this path as the new image.
  test_support::write_bytes(out, test_support::pattern(32, 7));
  // The middle fields, from result to restart, are the host's answer; the last three are what the
  // model must show. In each row either status or error is empty, so a leftover text from the
  // other outcome would be noticed.
  const struct Case {
    const char* name;
    int32_t kind;
    int result;
    std::string out_path;
    // Text from the host replaces the standard failure text of the kind; an empty message brings
    // the standard one back.
    const char* message;
    bool restart;
    const char* status;
    const char* error;
    int32_t action;
  } cases[] = {
      {"prepare ok", VUI_JOB_PREPARE, 1, out, "", false, "Disc ready.", "", VUI_ACTION_NONE},
      {"prepare fails", VUI_JOB_PREPARE, 0, out, "", false, "", "Disc prepare failed.", VUI_ACTION_NONE},
      {"prepare fails with text", VUI_JOB_PREPARE, 0, out, "bad disc", false, "", "bad disc", VUI_ACTION_NONE},
      {"ok without out path", VUI_JOB_PREPARE, 1, "", "", false, "", "Disc prepare failed.", VUI_ACTION_NONE},
      {"build ok", VUI_JOB_REBUILD, 1, out, "", false, "Build complete.", "", VUI_ACTION_NONE},
      {"build restarts", VUI_JOB_REBUILD, 1, out, "", true, "Build complete — restarting…", "", VUI_ACTION_RESTART},
      {"build fails", VUI_JOB_REBUILD, 0, out, "", false, "", "Rebuild failed.", VUI_ACTION_NONE},
      {"pgo ok", VUI_JOB_PGO, 1, out, "", false, "FMV optimize complete.", "", VUI_ACTION_NONE},
      {"pgo restarts", VUI_JOB_PGO, 1, out, "", true, "FMV optimize complete — restarting…", "", VUI_ACTION_RESTART},
      {"pgo fails", VUI_JOB_PGO, 0, out, "", false, "", "FMV optimize failed.", VUI_ACTION_NONE},
      {"timing ok", VUI_JOB_FMV_TIMING, 1, out, "", false, "FMV timing applied.", "", VUI_ACTION_NONE},
      {"timing fails", VUI_JOB_FMV_TIMING, 0, out, "", false, "", "FMV timing apply failed.", VUI_ACTION_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is shared by all rows, so the plan starts fresh and nothing carries over from the
    // row before.
    fake_.plan = {};
    fake_.plan.result = c.result;
    fake_.plan.out_path = c.out_path;
    fake_.plan.message = c.message;
    fake_.ops.restart_after_build = c.restart;
    // A new model for each row starts again from image_, even after a row that selected the
    // prepared file.
    auto m = model();
    switch (c.kind) {
      case VUI_JOB_PREPARE: vui_job_start_disc_prepare(m.get()); break;
      case VUI_JOB_REBUILD: vui_job_start_build(m.get()); break;
      case VUI_JOB_PGO: vui_job_start_fmv_optimize(m.get()); break;
      default: vui_job_start_fmv_timing(m.get()); break;
    }
    // The start call itself sets the flag, before any poll, and Play is shut from that moment.
    ASSERT_TRUE(m->job_busy);
    EXPECT_FALSE(vui_play_enabled(m.get()));
    poll_until_idle(m.get());
    ASSERT_FALSE(m->job_busy);
    EXPECT_STREQ(m->status, c.status);
    EXPECT_STREQ(m->job_error, c.error);
    EXPECT_EQ(m->action, c.action);
    // -1 means that no progress is shown. The exact comparison holds because the value is
    // assigned, not computed.
    EXPECT_EQ(m->job_progress, -1.0f);
    // Success needs both a nonzero result and an output path. The row "ok without out path" has
    // result 1 and an empty path, so ok is false and the prepare error is expected.
    const bool ok = c.result && !c.out_path.empty();
    EXPECT_EQ(m->job_prepared, ok);
    // The output is recorded for a restart whether or not one is asked for: "build ok" has restart
    // false and still expects the path.
    if (ok && c.kind != VUI_JOB_PREPARE) {
      EXPECT_STREQ(m->restart_path, out.c_str());
    }
    if (ok && c.kind == VUI_JOB_PREPARE) {
      EXPECT_STREQ(m->image_path, out.c_str());
    }
    // The job was handed the source image, also where the output has since taken its place in the
    // model.
    EXPECT_EQ(fake_.last_path(), image_);
    // The worker must be over before the next round rewrites the plan it reads.
    vui_job_join();
  }
}

// A missing entry is the worker's own failure with the kind's text.
TEST_F(SetupJobs, MissingEntriesFailWithTheirText) {
  fake_.ops.rebuild = nullptr;
  fake_.ops.prepare_with_progress = nullptr;
  fake_.ops.prepare = nullptr;
  auto m = model();
  // The build starts even without its entry, and the failure arrives through the poll like any
  // other result.
  vui_job_start_build(m.get());
  poll_until_idle(m.get());
  EXPECT_STREQ(m->job_error, "No rebuild callback.");
  // Without prepare entries nothing starts: the setup opens on its image page instead.
  vui_job_start_disc_prepare(m.get());
  EXPECT_FALSE(m->job_busy);
  EXPECT_TRUE(m->setup_open);
  // Page 1 is the page after the toolchain step.
  EXPECT_EQ(m->setup_page, 1);
}

// The plain prepare entry stands in when the one with progress is absent.
TEST_F(SetupJobs, PlainPrepareIsUsedWithoutTheProgressEntry) {
  fake_.ops.prepare_with_progress = nullptr;
  auto m = model();
  vui_job_start_disc_prepare(m.get());
  poll_until_idle(m.get());
  EXPECT_EQ(fake_.calls("prepare"), 1);
  EXPECT_STREQ(m->status, "Disc ready.");
}

// Progress: a fraction >= 0 moves the bar, a negative one leaves it; empty text keeps the last; long text is cut.
TEST_F(SetupJobs, ProgressReportsReachTheModel) {
  // Holds the worker inside the host entry after its reports, so the job is still busy while the
  // model is checked.
  fake_.plan.wait_for_release = true;
  const std::string long_text(400, 'x');
  // The bar goes to 0.25, stays there for the report of -1, and ends at 0.5 with the long text.
  fake_.plan.progress = {{0.25f, "Step one"}, {-1.0f, ""}, {0.5f, long_text}};
  auto m = model();
  vui_job_start_disc_prepare(m.get());
  ASSERT_TRUE(fake_.wait_started(2000));
  // The reports happen before the wait; the poll takes the last state.
  for (int i = 0; i < 200; ++i) {
    vui_job_poll(m.get());
    // Progress is applied by the poll, so the loop waits for the last fraction; 0.5 is exact in a
    // float.
    if (m->job_progress == 0.5f) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(m->job_progress, 0.5f);
  // Of 400 characters 255 are kept, followed by the terminator.
  EXPECT_EQ(std::strlen(m->status), 255u);
  EXPECT_TRUE(m->job_busy);
  fake_.release();
  poll_until_idle(m.get());
  EXPECT_FALSE(m->job_busy);
  // The end of the job clears the last fraction, so the bar does not stay at 0.5.
  EXPECT_EQ(m->job_progress, -1.0f);
}

// Prepare with rebuild-after-prepare selects the output first, then starts the rebuild on it.
TEST_F(SetupJobs, PrepareChainsTheRebuildOnThePreparedImage) {
  const std::string out = (dir_.path() / "prepared.bin").string();
  // Different bytes and length from the source image, under a path of its own, so the two cannot
  // be confused.
  test_support::write_bytes(out, test_support::pattern(32, 9));
  fake_.ops.rebuild_after_prepare = 1;
  fake_.plan.out_path = out;
  auto m = model();
  vui_job_start_disc_prepare(m.get());
  // Waits for the rebuild call itself and not for job_busy, so the test does not depend on the
  // flag staying set between the two jobs.
  for (int i = 0; i < 2000 && fake_.calls("rebuild") == 0; ++i) {
    vui_job_poll(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  poll_until_idle(m.get());
  EXPECT_EQ(fake_.calls("prepare_with_progress"), 1);
  EXPECT_EQ(fake_.calls("rebuild"), 1);
  // The last job received the prepared file, which proves that the selection came before the
  // rebuild started.
  EXPECT_EQ(fake_.last_path(), out);
  EXPECT_STREQ(m->image_path, out.c_str());
  // The rebuild's text replaces "Disc ready." from the first job.
  EXPECT_STREQ(m->status, "Build complete.");
}

// A failed prepare after a retail-BIOS switch puts the previous BIOS back and checks it again.
TEST_F(SetupJobs, FailedPrepareRestoresThePreviousBios) {
  int checks = 0;
  // bios_check is a plain function pointer, and only a lambda without captures converts to one.
  // The static pointer gives it access to the local count, and it is set again on each run of the
  // test.
  static int* counter;
  counter = &checks;
  desc_.bios_check = [](const char* path, vui_bios_check_result* r) {
    ++*counter;
    *r = {};
    r->ok = 1;
    // A path containing "retail" asks for a rebuild, while "/bios/open.bin" does not.
    r->needs_rebuild = std::strstr(path, "retail") != nullptr;
    return 1;
  };
  fake_.plan.result = 0;
  vui_settings settings = {};
  std::snprintf(settings.bios_path, sizeof settings.bios_path, "/bios/open.bin");
  auto m = test_support::make_model(&desc_, &settings, image_.c_str());
  std::snprintf(m->bios_pending_path, sizeof m->bios_pending_path, "/bios/retail.bin");
  // Making the model may already check the BIOS, so the count is taken relative to this point.
  const int before = checks;
  vui_bios_rebuild_with_selected(m.get());
  // The new path is in the settings while the job runs, and the flag records that the old one must
  // return if the job fails.
  EXPECT_STREQ(m->settings.bios_path, "/bios/retail.bin");
  EXPECT_TRUE(m->bios_restore_pending);
  poll_until_idle(m.get());
  EXPECT_STREQ(m->settings.bios_path, "/bios/open.bin");
  EXPECT_FALSE(m->bios_restore_pending);
  // At least one check for the switch to the retail file and one for the way back.
  EXPECT_GE(checks - before, 2);
  EXPECT_STREQ(m->job_error, "Disc prepare failed.");
}

// Without job services a prepare request only restores the previous BIOS.
TEST_F(SetupJobs, WithoutServicesPrepareOnlyRestoresTheBios) {
  fake_.ops.services = 0;
  auto m = model();
  // Puts the model in the state of a switch that is waiting for its prepare, with no job having
  // run.
  std::snprintf(m->bios_previous_path, sizeof m->bios_previous_path, "/bios/a.bin");
  m->bios_restore_pending = true;
  vui_job_start_disc_prepare(m.get());
  EXPECT_FALSE(m->job_busy);
  EXPECT_STREQ(m->settings.bios_path, "/bios/a.bin");
  // The path came back without any worker having started.
  EXPECT_EQ(fake_.started(), 0);
}

// The window's close while a job runs waits: the loop goes on, and the worker has ended before the join
// returns; no entry of the host runs after it.
TEST_F(SetupJobs, CloseWhileRunningWaitsForTheWorker) {
  fake_.plan.wait_for_release = true;
  auto m = model();
  vui_job_start_disc_prepare(m.get());
  ASSERT_TRUE(fake_.wait_started(2000));
  // The request is refused but remembered: close_pending makes the close due once the job has been
  // taken.
  EXPECT_FALSE(vui_window_close_request(m.get()));
  EXPECT_TRUE(m->close_pending);
  EXPECT_FALSE(vui_window_close_due(m.get()));
  // The release comes from another thread because this one has to keep polling, as the window's
  // loop would.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fake_.release();
  });
  poll_until_idle(m.get());
  // Nothing asks for the close a second time; the pending request becomes due when the job is
  // idle.
  EXPECT_TRUE(vui_window_close_due(m.get()));
  vui_window_close(m.get());
  EXPECT_EQ(m->action, VUI_ACTION_QUIT);
  vui_job_join();
  EXPECT_FALSE(vui_job_worker_alive());
  EXPECT_EQ(fake_.ended(), 1);
  // A std::thread that is still joinable when destroyed ends the program, so it is joined before
  // the test returns.
  releaser.join();
}

// A forced end (the loop stopped while the job ran) still returns only after the worker ended.
TEST_F(SetupJobs, JoinWaitsForARunningWorker) {
  fake_.plan.wait_for_release = true;
  auto m = model();
  vui_job_start_disc_prepare(m.get());
  ASSERT_TRUE(fake_.wait_started(2000));
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fake_.release();
  });
  // No poll runs here. The join alone must block until the worker is released after about 100 ms;
  // a join that returned early would find ended() still at 0.
  vui_job_join();
  EXPECT_EQ(fake_.ended(), 1);
  EXPECT_FALSE(vui_job_worker_alive());
  // After the join the job no longer points to the model, which is destroyed when the test
  // returns.
  EXPECT_EQ(vui_setup_job_get().model, nullptr);
  releaser.join();
}

// Toolchain: only an archive with the pinned SHA-256 reaches the installer, from a zip or a download.
TEST_F(SetupJobs, ToolchainArchivesAreCheckedAgainstThePin) {
  const std::string good = (dir_.path() / "cmake-clang.zip").string();
  const std::string bad = (dir_.path() / "other.zip").string();
  // Both archives are 1000 bytes long and differ only in the pattern's second argument, so size
  // cannot tell them apart and the hash has to.
  const std::vector<uint8_t> bytes = test_support::pattern(1000, 3);
  test_support::write_bytes(good, bytes);
  test_support::write_bytes(bad, test_support::pattern(1000, 4));
  fake_.ops.toolchain_step = 1;
  fake_.ops.toolchain_pin.repository = "https://releases.example.org/cmake-clang";
  fake_.ops.toolchain_pin.version = "cmake-clang-v1.4.2";
  fake_.ops.toolchain_pin.archive = "cmake-clang-linux-x64.zip";
  // The pin is computed from the good bytes, so it matches that archive and no fixed hash has to
  // be kept in step with the pattern.
  vui_sha256(bytes.data(), bytes.size(), fake_.ops.toolchain_pin.sha256);
  // For a manual row, source is the zip the user picked; for an automatic row, it is the file the
  // fake download delivers.
  const struct Case {
    const char* name;
    bool automatic;
    std::string source;
    bool installed;
  } cases[] = {{"zip matches", false, good, true},
               {"zip differs", false, bad, false},
               {"download matches", true, good, true},
               {"download differs", true, bad, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Call counts add up over the rows, so each row compares with its own starting count.
    const int before = fake_.calls("toolchain_ensure");
    auto m = model();
    m->toolchain_auto_download = c.automatic;
    if (!c.automatic) std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", c.source.c_str());
    fake_.fetch_source = c.source;
    vui_setup_toolchain_next(m.get());
    // The job starts for the bad archives too; the hash is compared while the job runs, and the
    // mismatch is reported at its end.
    ASSERT_TRUE(m->job_busy);
    poll_until_idle(m.get());
    // With a wrong hash the installer entry is not called at all, so rejection comes before
    // anything is unpacked.
    EXPECT_EQ(fake_.calls("toolchain_ensure") - before, c.installed ? 1 : 0);
    EXPECT_EQ(m->toolchain_ready, c.installed);
    if (c.installed) {
      EXPECT_EQ(fake_.last_archive(), c.source);
      EXPECT_EQ(m->setup_page, 1);
      EXPECT_STREQ(m->status, "Build tools ready — continue with BIOS and disc.");
    } else {
      EXPECT_NE(std::string(m->job_error).find("SHA-256 differs"), std::string::npos) << m->job_error;
    }
    if (c.automatic) {
      // The address is the repository, "/releases/download/", the version, a slash and the archive
      // name.
      EXPECT_EQ(fake_.last_path(),
                "https://releases.example.org/cmake-clang/releases/download/cmake-clang-v1.4.2/"
                "cmake-clang-linux-x64.zip");
    }
    vui_job_join();
  }
  // Without a pin nothing is fetched or installed.
  std::memset(fake_.ops.toolchain_pin.sha256, 0, 32);
  auto m = model();
  m->toolchain_auto_download = true;
  // Earlier rows already fetched, so the count must stay at this value and not at 0.
  const int fetched = fake_.calls("toolchain_fetch");
  vui_setup_toolchain_next(m.get());
  poll_until_idle(m.get());
  EXPECT_EQ(fake_.calls("toolchain_fetch"), fetched);
  EXPECT_STREQ(m->job_error, "No pinned toolchain release in this build.");
}

TEST(ToolchainPin, ArchiveCheckReadsTheFileWhole) {
  test_support::TempFolder dir("tessarine_toolchain_pin");
  const std::string path = (dir.path() / "a.zip").string();
  test_support::write_text(path, "abc");
  vui_toolchain_pin pin = {"https://releases.example.org/t", "v1", "a.zip", {}};
  // SHA-256("abc")
  const uint8_t abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                           0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  std::memcpy(pin.sha256, abc, 32);
  std::string error;
  EXPECT_TRUE(vui_toolchain_archive_check(path.c_str(), pin, &error)) << error;
  // The same length with one letter changed, so only the content can cause the rejection.
  test_support::write_text(path, "abd");
  EXPECT_FALSE(vui_toolchain_archive_check(path.c_str(), pin, &error));
  EXPECT_FALSE(vui_toolchain_archive_check((dir.path() / "missing.zip").c_str(), pin, &error));
  // A file that cannot be read has its own text, distinct from a hash mismatch.
  EXPECT_EQ(error, "Could not read the toolchain archive.");
  // Looks at the pin alone: the file now holds "abd" and the pin is still accepted.
  EXPECT_TRUE(vui_toolchain_pin_set(pin));
  // The release address is the host's own, one line, over https only.
  for (const char* repository : {(const char*)nullptr, "", "http://releases.example.org/t", "https://",
                                 "https://a\n/b", "https://a b", "file:///tmp"}) {
    // The rejected values cover a missing address, plain http, https with no host, a line break, a
    // space and another scheme. Each must also give an empty URL, so a caller cannot fetch from a
    // half-built one.
    pin.repository = repository;
    EXPECT_FALSE(vui_toolchain_pin_set(pin)) << (repository ? repository : "(null)");
    EXPECT_EQ(vui_toolchain_archive_url(pin), "");
  }
  // The good address is put back so that the version is the only fault; its slash would add a
  // level to the URL's path.
  pin.repository = "https://releases.example.org/t";
  pin.version = "a/b";
  EXPECT_FALSE(vui_toolchain_pin_set(pin));
}

}  // namespace
