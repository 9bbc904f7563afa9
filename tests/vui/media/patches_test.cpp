// ROM patches: the IPS, IPS32 and BPS appliers, hostile patches under a small address space, the patch
// choice and the patched copy in the cache folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/returns_within.h"
#include "vui/vui_test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::make_model;
using test_support::pattern;
using test_support::read_bytes;
using test_support::sha1_text;
using test_support::write_bytes;

void append(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}
// Writes the lowest width bytes of value, highest first: 0x454F46 with width 3 gives 45 4F 46.
// Bits above the width are dropped, so an offset for plain IPS must stay below 16 MiB.
void append_be(Bytes* out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void append_le32(Bytes* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// ---- IPS and IPS32 fixtures ----

struct IpsRecord {
  uint64_t offset;
  Bytes data;          // empty: a run
  uint16_t count = 0;  // of the run
  uint8_t fill = 0;
};

// A data length of 0 is what marks a run in the format, so empty data needs no separate flag: {1,
// {}, 2, 0xAA} becomes 00 00 01, 00 00, 00 02, AA. Without the footer, a test can cut the last
// record short.
Bytes make_ips(const std::vector<IpsRecord>& records, bool wide, bool footer = true) {
  Bytes out;
  append(&out, wide ? "IPS32" : "PATCH");
  for (const IpsRecord& r : records) {
    append_be(&out, r.offset, wide ? 4 : 3);
    append_be(&out, r.data.size(), 2);
    if (r.data.empty()) {
      append_be(&out, r.count, 2);
      out.push_back(r.fill);
    } else {
      out.insert(out.end(), r.data.begin(), r.data.end());
    }
  }
  if (footer) append(&out, wide ? "EEOF" : "EOF");
  return out;
}

// ---- BPS fixtures ----

void append_number(Bytes* out, uint64_t value) {
  // Seven bits at a time, lowest first, with the high bit set on the last byte. 127 becomes the
  // single byte FF, and 128 becomes 00 80.
  for (;;) {
    const uint8_t low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out->push_back(0x80 | low);
      return;
    }
    out->push_back(low);
    // The format counts each further byte from 1, so that a number has one encoding only. Without
    // this step, 128 would be written as 00 81, which decodes to 256.
    --value;
  }
}

struct BpsAction {
  // The numbers are the format's own action codes, which bps_body writes into the low two bits.
  int kind;  // 0 SourceRead, 1 TargetRead, 2 SourceCopy, 3 TargetCopy
  // At least 1, since the format stores the length less one. It is kept apart from data so that a
  // target read can promise more bytes than it carries.
  uint64_t length;
  int64_t move;  // of the copy's relative offset
  Bytes data;    // TargetRead
};

BpsAction source_read(uint64_t length) {
  return {0, length, 0, {}};
}
BpsAction target_read(Bytes data) {
  return {1, data.size(), 0, data};
}
// A target read whose length says more than the bytes that follow.
BpsAction target_read_short(uint64_t length, Bytes data) {
  return {1, length, 0, data};
}
BpsAction source_copy(uint64_t length, int64_t move) {
  return {2, length, move, {}};
}
BpsAction target_copy(uint64_t length, int64_t move) {
  return {3, length, move, {}};
}

// Builds the patch up to its footer. Tests can still add bytes to it before bps_finish, so that
// the patch checksum covers them too.
Bytes bps_body(uint64_t source_size, uint64_t target_size, const std::vector<BpsAction>& actions) {
  Bytes out;
  append(&out, "BPS1");
  append_number(&out, source_size);
  append_number(&out, target_size);
  // The length of the metadata text that follows; the two must change together.
  append_number(&out, 3);
  append(&out, "m:x");  // metadata, skipped
  for (const BpsAction& a : actions) {
    // A source copy of 3 bytes gives (3 - 1) << 2 | 2 = 10, written as the byte 8A.
    append_number(&out, (a.length - 1) << 2 | static_cast<uint64_t>(a.kind));
    if (a.kind == 1) out.insert(out.end(), a.data.begin(), a.data.end());
    if (a.kind >= 2) {
      // The sign goes into the lowest bit below the magnitude: a move of -5 gives 5 << 1 | 1 = 11,
      // and a move of 2 gives 4.
      const uint64_t magnitude = static_cast<uint64_t>(a.move < 0 ? -a.move : a.move);
      append_number(&out, magnitude << 1 | (a.move < 0 ? 1 : 0));
    }
  }
  return out;
}

// The footer: the source and target CRC-32s, then that of the patch so far.
Bytes bps_finish(Bytes body, uint32_t source_crc, uint32_t target_crc) {
  append_le32(&body, source_crc);
  append_le32(&body, target_crc);
  // The checksum covers the two CRCs just appended, so it has to come last. It is computed before
  // append_le32 lengthens the vector.
  append_le32(&body, vui_crc32(body.data(), body.size()));
  return body;
}

// The checksums always fit the given source and target, so a refused patch built here fails for
// its actions, for a target they do not produce, or for being applied to another source.
Bytes make_bps(const Bytes& source, const Bytes& target, const std::vector<BpsAction>& actions) {
  return bps_finish(bps_body(source.size(), target.size(), actions), vui_crc32(source.data(), source.size()),
                    vui_crc32(target.data(), target.size()));
}

// ---- applying ----

struct Applied {
  bool ok;
  Bytes out;
};

Applied apply(const Bytes& source, const Bytes& patch) {
  // Values no applier would leave behind: a refusal has to reset them to null and 0, which the
  // else branch checks for every refused patch that goes through here.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t length = 99;
  const bool ok = vui_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &length);
  Applied result{ok, {}};
  if (ok) {
    // On success the buffer belongs to the caller, so it is copied and freed here and tests hold
    // only the vector.
    result.out.assign(out, out + length);
    std::free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
  }
  return result;
}

Bytes demo_image() {
  const Bytes image = read_bytes(DEMO_IMAGE);
  // The title that the fixtures replace lies at 0xA0 to 0xAB, inside the image's header, which
  // ends at 0xC0.
  EXPECT_GT(image.size(), 0xC0u) << DEMO_IMAGE;
  return image;
}

// The demo image as the fixtures change it, built here without any patch code: a new title in the header,
// a run of 0x55 in the middle, and 48 copies of its last byte appended.
Bytes demo_target(const Bytes& demo) {
  Bytes target = demo;
  const std::string title = "PATCHED DEMO";
  std::memcpy(target.data() + 0xA0, title.data(), title.size());
  // Covers 0x200 to 0x21F, so the demo image must hold at least 0x220 bytes.
  std::memset(target.data() + 0x200, 0x55, 32);
  target.insert(target.end(), 48, demo.back());
  return target;
}

// The same 12 bytes as the title in demo_target. A change of length would also move the 0xAC that
// demo_bps counts from.
Bytes title_bytes() {
  return {'P', 'A', 'T', 'C', 'H', 'E', 'D', ' ', 'D', 'E', 'M', 'O'};
}

// The last run starts exactly at the image's end, so the output grows by 48 bytes. The title and
// the run at 0x200 overwrite bytes in place.
Bytes demo_ips(const Bytes& demo, bool wide) {
  return make_ips({{0xA0, title_bytes()}, {0x200, {}, 32, 0x55}, {demo.size(), {}, 48, demo.back()}}, wide);
}

Bytes demo_bps(const Bytes& demo) {
  const Bytes target = demo_target(demo);
  // The number of source bytes after the run, which ends before 0x220.
  const int64_t rest = static_cast<int64_t>(demo.size()) - 0x220;
  // Copies move a source and a target position that stay where the last copy of their kind ended.
  // The first source copy reads 0xAC to 0x200, so the next one moves by 0x20 to reach 0x220. The
  // first target copy reads 31 bytes from 0x200 and stops at 0x21F, so the last one moves from
  // there to the image's last byte.
  return make_bps(
      demo, target,
      {source_read(0xA0),                                                 // the header's start as it is
       target_read(title_bytes()),                                        // the new title
       source_copy(0x200 - 0xAC, 0xAC),                                   // up to the run, from the source
       target_read({0x55}),                                               // one byte of the run ...
       target_copy(31, 0x200),                                            // ... repeated from the target
       source_copy(static_cast<uint64_t>(rest), 0x220 - 0x200),           // the rest of the source
       target_copy(48, static_cast<int64_t>(demo.size()) - 1 - 0x21F)});  // its last byte, repeated
}

// The three formats describe the same change, so one digest serves for all of them. It comes from
// demo_target, which uses no applier, so an error in an applier cannot hide in the expected value.
TEST(PatchApply, FixturesPatchTheDemoImageToTheExpectedDigest) {
  const Bytes demo = demo_image();
  const Bytes target = demo_target(demo);
  const std::string expected = sha1_text(target);
  const struct {
    const char* name;
    Bytes patch;
  } cases[] = {
      {"IPS", demo_ips(demo, false)},
      {"IPS32", demo_ips(demo, true)},
      {"BPS", demo_bps(demo)},
  };
  for (const auto& c : cases) {
    const Applied a = apply(demo, c.patch);
    ASSERT_TRUE(a.ok) << c.name;
    EXPECT_EQ(a.out.size(), target.size()) << c.name;
    EXPECT_EQ(sha1_text(a.out), expected) << c.name;
  }
}

// A missing footer is no error as long as the last record is whole, so the cut cases below are
// refused for the record itself. The shortest patches allowed are the magic and the footer: 5 + 3
// = 8 bytes for IPS and 5 + 4 = 9 for IPS32.
TEST(PatchApply, IpsRecords) {
  const Bytes source = {1, 2, 3, 4};
  const struct {
    const char* name;
    Bytes patch;
    bool ok;
    Bytes out;
  } cases[] = {
      {"footer only", make_ips({}, false), true, source},
      {"IPS32 footer only", make_ips({}, true), true, source},
      {"one record, no footer", make_ips({{1, {9}}}, false, false), true, {1, 9, 3, 4}},
      {"past the end grows with zeros", make_ips({{6, {7, 8}}}, false), true, {1, 2, 3, 4, 0, 0, 7, 8}},
      {"empty run beyond the end grows to it", make_ips({{6, {}, 0, 0xEE}}, false), true, {1, 2, 3, 4, 0, 0}},
      {"run", make_ips({{1, {}, 2, 0xAA}}, false), true, {1, 0xAA, 0xAA, 4}},
      {"IPS32 record", make_ips({{0, {5, 6}}}, true), true, {5, 6, 3, 4}},
      // An offset whose bytes read "EOF" is the footer: nothing after it is read.
      {"EOF as an offset ends the patch", make_ips({{0x454F46, {1}}}, false, false), true, source},
      {"a record after the footer is not read",
       [] {
         Bytes p = make_ips({}, false);
         // A whole record that would put 0x63 at offset 1; the unchanged output shows that reading
         // stopped at the footer.
         p.insert(p.end(), {0, 0, 1, 0, 1, 0x63});
         return p;
       }(),
       true, source},
      {"bad magic",
       [] {
         Bytes p = make_ips({}, false);
         p[0] = 'X';
         return p;
       }(),
       false,
       {}},
      {"IPS shorter than 8 bytes", {'P', 'A', 'T', 'C', 'H', 'E', 'O'}, false, {}},
      {"IPS32 shorter than 9 bytes", {'I', 'P', 'S', '3', '2', 'E', 'E', 'O'}, false, {}},
      {"four bytes", {'P', 'A', 'T', 'C'}, false, {}},
      {"data past the patch",
       [] {
         Bytes p = make_ips({{0, {1, 2, 3}}}, false, false);
         // The record promises three bytes and two are left.
         p.pop_back();
         return p;
       }(),
       false,
       {}},
      {"cut record header",
       [] {
         Bytes p = make_ips({}, false, false);
         // Offset 1 and then one of the two length bytes. With the magic that makes 9 bytes, above
         // the minimum of 8, so the patch is refused for the cut header and not for its size.
         p.insert(p.end(), {0, 0, 1, 0});
         return p;
       }(),
       false,
       {}},
      {"cut run",
       [] {
         Bytes p = make_ips({{0, {}, 2, 1}}, false, false);
         // Takes away the fill byte, so the run has its count of 2 but no value to write.
         p.pop_back();
         return p;
       }(),
       false,
       {}},
  };
  for (const auto& c : cases) {
    const Applied a = apply(source, c.patch);
    EXPECT_EQ(a.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(a.out, c.out) << c.name;
    }
  }
}

TEST(PatchApply, IpsOnAnEmptySource) {
  // A source of no bytes is valid. The record at offset 2 grows the output to three bytes, with
  // two zeros before its 7.
  const Applied a = apply({}, make_ips({{2, {7}}}, false));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.out, Bytes({0, 0, 7}));
  uint8_t* out = nullptr;
  size_t length = 0;
  // A valid patch, so the refusals below can only come from the arguments.
  const Bytes patch = make_ips({}, false);
  EXPECT_FALSE(vui_patch_ips(nullptr, 4, patch.data(), patch.size(), &out, &length));  // length, no bytes
  EXPECT_FALSE(vui_patch_ips(nullptr, 0, patch.data(), patch.size(), nullptr, &length));
  EXPECT_FALSE(vui_patch_ips(nullptr, 0, nullptr, 8, &out, &length));
}

TEST(PatchApply, BpsActionsAndChecks) {
  const Bytes source = {10, 20, 30, 40, 50};
  const Bytes copied = {30, 40, 50, 10, 20};
  // The first copy moves to 2 and reads 30, 40, 50, leaving the source position at 5. The second
  // moves back by 5 to 0 and reads 10, 20.
  const std::vector<BpsAction> copy_actions = {source_copy(3, 2), source_copy(2, -5)};
  const Bytes good = make_bps(source, copied, copy_actions);
  Bytes bad_patch_crc = good;
  // The last byte is part of the patch's own CRC, so the actions and the other two checksums stay
  // right.
  bad_patch_crc.back() ^= 1;
  Bytes trailing = bps_body(5, 5, copy_actions);
  // 0x80 is the number 0, a source read of one byte. It is added before the footer, so the patch
  // checksum fits and only the leftover action can refuse the patch.
  trailing.push_back(0x80);  // an action after the target is full
  trailing = bps_finish(trailing, vui_crc32(source.data(), 5), vui_crc32(copied.data(), 5));

  const struct {
    const char* name;
    Bytes patch;
    bool ok;
    Bytes out;
  } cases[] = {
      {"source copies, both directions", good, true, copied},
      {"source read and target read",
       make_bps(source, {10, 20, 7, 8}, {source_read(2), target_read({7, 8})}),
       true,
       {10, 20, 7, 8}},
      // A target copy that reads the byte just written repeats it.
      {"target copy repeats",
       make_bps(source, {10, 10, 10, 10}, {source_read(1), target_copy(3, 0)}),
       true,
       {10, 10, 10, 10}},
      {"empty target", make_bps(source, {}, {}), true, {}},
      {"source CRC of another image", make_bps({1, 2, 3, 4, 5}, copied, copy_actions), false, {}},
      {"source size differs",
       bps_finish(bps_body(4, 5, copy_actions), vui_crc32(source.data(), 5), vui_crc32(copied.data(), 5)),
       false,
       {}},
      {"patch CRC", bad_patch_crc, false, {}},
      {"target CRC", make_bps(source, {30, 40, 50, 10, 21}, copy_actions), false, {}},
      {"actions do not end at the footer", trailing, false, {}},
      {"source read past the source", make_bps(source, Bytes(6, 0), {source_read(6)}), false, {}},
      {"source copy before the start", make_bps(source, {10}, {source_copy(1, -1)}), false, {}},
      {"source copy past the end", make_bps(source, {10, 20}, {source_copy(2, 4)}), false, {}},
      {"target copy of unwritten bytes",
       make_bps(source, {10, 10}, {source_read(1), target_copy(1, 1)}),
       false,
       {}},
      {"action longer than the target", make_bps(source, {10}, {source_read(2)}), false, {}},
      {"target read into the footer",
       make_bps(source, Bytes(20, 1), {target_read_short(20, Bytes(4, 1))}),
       false,
       {}},
      {"not BPS1",
       [&] {
         Bytes p = good;
         p[3] = '2';
         return p;
       }(),
       false,
       {}},
  };
  for (const auto& c : cases) {
    const Applied a = apply(source, c.patch);
    EXPECT_EQ(a.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(a.out, c.out) << c.name;
    }
  }
}

// ---- hostile patches ----

// The address space the test process already has, plus room for the work of a refused patch only.
void limit_address_space(size_t headroom) {
  // Linux reports the current address space here as "VmSize:" followed by a number in KiB. The
  // file is read word by word until that key.
  std::ifstream status("/proc/self/status");
  std::string key;
  size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
  }
  const rlim_t limit = static_cast<rlim_t>(kib) * 1024 + headroom;
  // Lowers the soft and the hard limit together, which an ordinary process cannot raise again. So
  // this is called only inside a child process, never in the test process itself.
  const struct rlimit rl = {limit, limit};
  ::setrlimit(RLIMIT_AS, &rl);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The condition is nested because a compiler without __has_feature could not parse it on one line
// with the defined() test. GCC is found by the macro above, Clang by this feature test.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs the patch in a child, with an address space of `headroom` bytes more than it has (0: as it is); true
// when the child refused the patch, without dying, within the time.
bool refused_in_child(const Bytes& source, const Bytes& patch, size_t headroom) {
  return test_support::returns_within(std::chrono::seconds(10), [&] {
    if (headroom) limit_address_space(headroom);
    uint8_t* out = nullptr;
    size_t length = 0;
    // Refused means both a zero result and a null output; a result of 0 with a buffer still set
    // counts as a failure. The child leaves with _exit, so it runs no exit handlers and flushes no
    // output inherited from the test process.
    const int ok = vui_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &length);
    ::_exit(ok || out ? 1 : 0);
  });
}

// 32 MiB, less than the 60 MiB output that the last check of the test below asks for.
constexpr size_t kSmallHeadroom = size_t{32} << 20;

std::vector<std::pair<const char*, Bytes>> hostile_patches(const Bytes& source) {
  // The right source checksum goes into the BPS patches, and bps_finish adds a right patch
  // checksum, so neither of these can be what refuses them. The source to apply them to must
  // therefore be the one given here.
  const uint32_t source_crc = vui_crc32(source.data(), source.size());
  std::vector<IpsRecord> far_runs;
  // Each run lies 16 MiB below the one before, from 0xFFFF0000 down to 0xC0FF0000. Together they
  // write only about 4 MiB, but the first one already needs an output of almost 4 GiB.
  for (uint64_t i = 0; i < 64; ++i) far_runs.push_back({0xFFFF0000u - i * 0x01000000u, {}, 0xFFFF, 1});
  Bytes overflowing = bps_body(source.size(), 0, {});
  // Keeps only the "BPS1" magic; the source size is then written again and the target size follows
  // by hand.
  overflowing.resize(4);
  append_number(&overflowing, source.size());
  for (int i = 0; i < 10; ++i) overflowing.push_back(0x7F);  // a number past 64 bits
  overflowing.push_back(0x80);
  // The first run ends at 0xFFFFFF00 + 0xFFFF = 0x10000FEFF, past 32 bits: a sum kept in 32 bits
  // would wrap to 0xFEFF and look small.
  return {
      {"IPS32 run near 4 GiB", make_ips({{0xFFFFFF00u, {}, 0xFFFF, 0xAB}}, true)},
      {"IPS32 runs far apart", make_ips(far_runs, true)},
      {"BPS target of 1 TiB",
       bps_finish(bps_body(source.size(), uint64_t{1} << 40, {target_read({0})}), source_crc, 0)},
      {"BPS target of 2^64 - 1",
       bps_finish(bps_body(source.size(), UINT64_MAX, {target_read({0})}), source_crc, 0)},
      {"BPS size past 64 bits", bps_finish(overflowing, source_crc, 0)},
      {"BPS metadata past the footer",
       [&] {
         Bytes p;
         append(&p, "BPS1");
         append_number(&p, source.size());
         append_number(&p, 4);
         // A metadata length far beyond the patch. Adding it to the reading position must not lead
         // to a read outside the buffer.
         append_number(&p, uint64_t{1} << 62);
         return bps_finish(p, source_crc, 0);
       }()},
  };
}

TEST(PatchApply, HostilePatchesAreRefusedInASmallAddressSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  const Bytes source = pattern(4096);
  for (const auto& [name, patch] : hostile_patches(source)) {
    // Refused for what they ask, not for a failed allocation: also where memory is plenty.
    EXPECT_TRUE(refused_in_child(source, patch, 0)) << name;
    // The second run shows that refusing takes little memory: a large allocation made before the
    // check would fail in this child.
    EXPECT_TRUE(refused_in_child(source, patch, kSmallHeadroom)) << name;
  }
  // Within the size limit but beyond the address space: the failed allocation refuses the patch.
  EXPECT_TRUE(refused_in_child(source, make_ips({{60u << 20, {}, 16, 1}}, true), kSmallHeadroom));
  // The same patch without the limit succeeds, which proves that the refusal just above came from
  // the failed allocation and not from the size check.
  const Bytes big = make_ips({{60u << 20, {}, 16, 1}}, true);
  const Applied a = apply(source, big);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.out.size(), (60u << 20) + 16);
}

// ---- the patch choice and the cache ----

struct PatchPrepareTest : ::testing::Test {
  test_support::TempFolder dir;
  Bytes demo = demo_image();
  std::string image = dir.file("demo.gba");
  std::string cache = dir.file("cache");
  // Built from demo, as is patched_sha1, so demo has to be declared before both.
  std::string image_sha1 = sha1_text(demo);
  std::string patched_sha1 = sha1_text(demo_target(demo));
  std::string patch_path = dir.file("fix.ips");
  std::string expected_upper;
  const char* sha1_list[1] = {nullptr};
  vui_host_desc desc = test_support::gba_desc();

  void SetUp() override {
    write_bytes(image, demo);
    write_bytes(patch_path, demo_ips(demo, false));
    fs::create_directory(cache);
    // desc holds pointers into image_sha1, cache and expected_upper, so these strings must not
    // change after SetUp. patch_path is not in desc; tests may assign it before they call model().
    sha1_list[0] = image_sha1.c_str();
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
    desc.offer_rom_patch = 1;
    desc.rom_patch_cache_dir = cache.c_str();
    // The expected digest compares without regard to case.
    for (char c : patched_sha1)
      expected_upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Taken only after the loop, because appending can move the string's buffer.
    desc.rom_patch_expected_sha1 = expected_upper.c_str();
  }

  // A model ready to prepare: a verified image and a patch, which setting its path also switches
  // on. The patch file is read only later, by vui_patch_prepare.
  std::unique_ptr<vui_model> model() {
    auto m = make_model(&desc, nullptr, image.c_str());
    vui_image_select(m.get(), image.c_str());
    vui_rom_patch_set_path(m.get(), patch_path.c_str());
    return m;
  }

  // The name expected for the current pair: the image's digest, a dash and the patch file's
  // digest. The patch is read again on each call, so a patch rewritten after preparing gives
  // another name.
  std::string cache_file() const {
    return cache + "/" + image_sha1 + "-" + sha1_text(read_bytes(patch_path)) + ".gba";
  }

  // Searches the whole test folder and not just the cache, so a temporary file left beside the
  // image or the patch is found too.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
  }
};

TEST_F(PatchPrepareTest, EachPatchFormatIsPreparedIntoTheCache) {
  const struct {
    const char* file;
    Bytes patch;
  } cases[] = {
      {"fix.ips", demo_ips(demo, false)}, {"fix.ips32", demo_ips(demo, true)}, {"fix.bps", demo_bps(demo)}};
  // The three patches give the same output but have different digests, so each one gets its own
  // file in the cache.
  for (const auto& c : cases) {
    patch_path = dir.file(c.file);
    write_bytes(patch_path, c.patch);
    auto m = model();
    ASSERT_TRUE(vui_patch_prepare(m.get())) << c.file << ": " << m->patch_status;
    EXPECT_STREQ(m->patch_status, "Patch prepared and checksum-verified.");
    EXPECT_EQ(m->patched_path, cache_file()) << c.file;
    EXPECT_EQ(sha1_text(read_bytes(cache_file())), patched_sha1) << c.file;
    EXPECT_STREQ(m->patched_sha1, patched_sha1.c_str());
    EXPECT_STREQ(m->settings.rom_patch_sha1, patched_sha1.c_str());
    EXPECT_STREQ(m->settings.rom_patch_source_path, image.c_str());
    char crc[9];
    const Bytes target = demo_target(demo);
    // Eight lowercase digits with leading zeros, so the text always has the same length.
    std::snprintf(crc, sizeof crc, "%08x", vui_crc32(target.data(), target.size()));
    EXPECT_STREQ(m->settings.rom_patch_crc32, crc);
    EXPECT_EQ(vui_launch_path(m.get()), cache_file());
  }
  EXPECT_TRUE(leftovers().empty());
}

// Each case starts from a new model that would succeed and changes one thing, so the status names
// that cause alone.
TEST_F(PatchPrepareTest, FailuresInOrder) {
  Bytes broken = make_ips({{0, {1, 2, 3}}}, false, false);
  broken.pop_back();
  write_bytes(dir.file("broken.ips"), broken);
  write_bytes(dir.file("not-a-folder"), {1});
  Bytes other = demo;
  // One bit differs: the size is still right, and the image fails by its digest.
  other[0x100] ^= 1;
  write_bytes(dir.file("other.gba"), other);
  // Static, because the lambdas in the table are plain function pointers and cannot capture local
  // variables. The fixture is handed to them as an argument for the same reason.
  static std::string s_long_folder, s_file_folder;
  // 481 characters. The file name adds a slash, two digests of 40, a dash and ".gba", which is 86
  // more and makes 567.
  s_long_folder = "/" + std::string(480, 'd');
  s_file_folder = dir.file("not-a-folder");

  struct Case {
    const char* name;
    void (*change)(PatchPrepareTest*, vui_model*);
    const char* status;
  };
  const Case cases[] = {
      {"unverified image",
       [](PatchPrepareTest* t, vui_model* m) { vui_image_select(m, t->dir.file("other.gba").c_str()); },
       "The source ROM must verify before applying a patch."},
      {"no cache folder", [](PatchPrepareTest*, vui_model* m) { m->host.rom_patch_cache_dir = ""; },
       "Patch file or cache directory is unavailable."},
      {"patch missing",
       [](PatchPrepareTest* t, vui_model* m) { vui_rom_patch_set_path(m, t->dir.file("gone.ips").c_str()); },
       "Could not read the source ROM or patch file."},
      {"patch is a folder",
       [](PatchPrepareTest* t, vui_model* m) { vui_rom_patch_set_path(m, t->cache.c_str()); },
       "Could not read the source ROM or patch file."},
      {"patch rejected",
       [](PatchPrepareTest* t, vui_model* m) {
         vui_rom_patch_set_path(m, t->dir.file("broken.ips").c_str());
       },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"another patch release",
       [](PatchPrepareTest*, vui_model* m) {
         m->host.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
       },
       "This executable was built for a different patch release."},
      {"cache path too long",
       [](PatchPrepareTest*, vui_model* m) { m->host.rom_patch_cache_dir = s_long_folder.c_str(); },
       "The patched-ROM cache path is too long."},
      {"cache folder is a file",
       [](PatchPrepareTest*, vui_model* m) { m->host.rom_patch_cache_dir = s_file_folder.c_str(); },
       "Could not write the patched-ROM cache."},
  };
  for (const Case& c : cases) {
    auto m = model();
    c.change(this, m.get());
    // Set after the change, since choosing an image or a patch clears the field. Still finding it
    // afterwards shows that a failed preparation leaves the earlier value alone.
    std::strcpy(m->patched_path, "/earlier/copy.gba");
    EXPECT_FALSE(vui_patch_prepare(m.get())) << c.name;
    EXPECT_STREQ(m->patch_status, c.status) << c.name;
    EXPECT_STREQ(m->patched_path, "/earlier/copy.gba") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(cache));
  // The CRC-32 is set before the file work, and stays when that fails.
  auto m = model();
  m->host.rom_patch_cache_dir = s_long_folder.c_str();
  EXPECT_FALSE(vui_patch_prepare(m.get()));
  EXPECT_EQ(std::strlen(m->settings.rom_patch_crc32), 8u);
}

TEST_F(PatchPrepareTest, HostilePatchLeavesNoTemporaryFile) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  // The patches are made for the demo image, because a source checksum of another image would
  // refuse them before their sizes matter.
  for (const auto& [name, patch] : hostile_patches(demo)) {
    write_bytes(patch_path, patch);
    auto m = model();
    const bool refused = test_support::returns_within(std::chrono::seconds(10), [&] {
      limit_address_space(size_t{96} << 20);
      // What the child writes into the model never reaches the parent, so the status text has to
      // be compared in the child. Files are shared, so the parent can look for leftovers
      // afterwards.
      const bool ok = vui_patch_prepare(m.get());
      ::_exit(!ok && std::strcmp(m->patch_status,
                                 "Patch rejected: wrong source, invalid data, or checksum failure.") == 0
                  ? 0
                  : 1);
    });
    EXPECT_TRUE(refused) << name;
    EXPECT_TRUE(leftovers().empty()) << name;
    EXPECT_TRUE(fs::is_empty(cache)) << name;
  }
}

TEST_F(PatchPrepareTest, CacheFileIsWrittenWithoutFollowingLinks) {
  const std::string victim = dir.file("victim.bin");
  write_bytes(victim, {1, 2, 3});
  // A link at the temporary name and one at the final name: both are replaced, their target never written.
  fs::create_symlink(victim, cache_file() + ".tmp");
  auto m = model();
  ASSERT_TRUE(vui_patch_prepare(m.get())) << m->patch_status;
  EXPECT_EQ(read_bytes(victim), Bytes({1, 2, 3}));
  // Looks at the name itself without following a link. Plain exists() would answer for the link's
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache_file() + ".tmp")));

  // The good copy has to go first, since a link cannot be created at a name that is taken.
  fs::remove(cache_file());
  fs::create_symlink(victim, cache_file());
  m = model();
  ASSERT_TRUE(vui_patch_prepare(m.get())) << m->patch_status;
  EXPECT_EQ(read_bytes(victim), Bytes({1, 2, 3}));
  EXPECT_FALSE(fs::is_symlink(cache_file()));
  EXPECT_EQ(sha1_text(read_bytes(cache_file())), patched_sha1);
  // Preparing again rewrites the same file and touches no other.
  write_bytes(cache + "/other-pair.gba", {9});
  m = model();
  ASSERT_TRUE(vui_patch_prepare(m.get()));
  EXPECT_EQ(read_bytes(cache + "/other-pair.gba"), Bytes({9}));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cache)) ++files;
  // The prepared copy and "other-pair.gba"; a third file would be a leftover or a second copy of
  // the same pair.
  EXPECT_EQ(files, 2u);
}

TEST_F(PatchPrepareTest, NothingToPrepareWithoutAPatch) {
  // The first round has a host that offers no patch, the second an offered patch that the user
  // switched off. Both count as success, so that PLAY can go on with the plain image.
  for (int offered = 0; offered < 2; ++offered) {
    desc.offer_rom_patch = offered;
    auto m = model();
    if (offered) vui_rom_patch_toggle(m.get());  // switched off
    // Stale values of an earlier preparation. They must be cleared, or the launch path would still
    // point to an old copy.
    std::strcpy(m->patched_path, "/stale.gba");
    std::strcpy(m->settings.rom_patch_sha1, "x");
    std::strcpy(m->settings.rom_patch_crc32, "y");
    EXPECT_TRUE(vui_patch_prepare(m.get()));
    EXPECT_STREQ(m->patched_path, "");
    EXPECT_STREQ(m->settings.rom_patch_source_path, image.c_str());
    EXPECT_STREQ(m->settings.rom_patch_sha1, "");
    EXPECT_STREQ(m->settings.rom_patch_crc32, "");
  }
  // No model means nothing to prepare, which is also a success.
  EXPECT_TRUE(vui_patch_prepare(nullptr));
}

TEST_F(PatchPrepareTest, ChoosingTogglingAndClearing) {
  auto m = model();
  EXPECT_EQ(m->settings.rom_patch_enabled, 1);
  // Stands for a finished preparation: switching the patch off has to forget the copy as well, and
  // switching it on again does not bring it back.
  std::strcpy(m->patched_path, "/p");
  std::strcpy(m->patched_sha1, "s");
  vui_rom_patch_toggle(m.get());
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m->patched_path, "");
  EXPECT_STREQ(m->patched_sha1, "");
  vui_rom_patch_toggle(m.get());
  EXPECT_EQ(m->settings.rom_patch_enabled, 1);

  std::strcpy(m->patched_path, "/p");
  // Null works as an empty path: it removes the choice, switches the patch off and drops the
  // prepared copy.
  vui_rom_patch_set_path(m.get(), nullptr);
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m->settings.rom_patch_path, "");
  EXPECT_STREQ(m->patched_path, "");
  // On with no path: refused, with the reason.
  vui_rom_patch_toggle(m.get());
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m->patch_status, "Select a patch file first.");
  // A path too long for the field selects nothing rather than a cut path.
  vui_rom_patch_set_path(m.get(), ("/" + std::string(600, 'p')).c_str());
  EXPECT_STREQ(m->settings.rom_patch_path, "");
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);

  vui_rom_patch_set_path(m.get(), patch_path.c_str());
  ASSERT_TRUE(vui_patch_prepare(m.get()));
  vui_rom_patch_clear(m.get());
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  // The pointers refer to the fields of this model, so they are read before m is replaced below.
  const char* emptied[] = {m->settings.rom_patch_path,
                           m->settings.rom_patch_source_path,
                           m->settings.rom_patch_sha1,
                           m->settings.rom_patch_crc32,
                           m->patched_path,
                           m->patched_sha1,
                           m->patch_status};
  for (const char* field : emptied) EXPECT_STREQ(field, "");

  // Without the offer every choice is ignored.
  desc.offer_rom_patch = 0;
  // A new model is built because the offer has changed. Its empty status after the toggle shows
  // that not even the "select a patch" reason is given.
  m = make_model(&desc, nullptr, image.c_str());
  vui_rom_patch_set_path(m.get(), patch_path.c_str());
  EXPECT_STREQ(m->settings.rom_patch_path, "");
  vui_rom_patch_toggle(m.get());
  EXPECT_STREQ(m->patch_status, "");
}

TEST_F(PatchPrepareTest, PlayStartsThePatchedCopyOrShowsThePatchSection) {
  auto m = model();
  // Nothing was prepared beforehand: pressing PLAY prepares the copy itself and goes on only when
  // that succeeds.
  ASSERT_TRUE(vui_play_press(m.get())) << m->patch_status;
  EXPECT_EQ(m->action, VUI_ACTION_PLAY);
  EXPECT_EQ(vui_launch_path(m.get()), cache_file());

  // A record at offset 1 that promises five bytes with none following, so the patch is refused
  // while PLAY prepares it.
  write_bytes(patch_path, {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 5});
  m = model();
  EXPECT_FALSE(vui_play_press(m.get()));
  EXPECT_EQ(m->action, VUI_ACTION_NONE);
  EXPECT_EQ(m->view, VUI_VIEW_MODS);
  EXPECT_STREQ(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
}

// A separator is added only when the folder does not already end in a slash or backslash. The
// extension counts only from the image's last path part, so the dot in "/x.d/game" is ignored.
// Without an extension, or with one longer than 12 characters including the dot, the name ends in
// ".rom".
TEST(PatchCacheName, FromTheDigestsAndTheImageExtension) {
  // Short texts do for the digests here, as the name takes them over unchanged.
  const char* a = "aaaa";
  const char* b = "bbbb";
  const struct {
    const char* folder;
    const char* image;
    const char* name;
  } cases[] = {
      {"cache/", "C:/x/game.sfc", "cache/aaaa-bbbb.sfc"},
      {"cache", "/x/game.gba", "cache/aaaa-bbbb.gba"},
      {"cache\\", "/x/game.gba", "cache\\aaaa-bbbb.gba"},
      {"c", "/x/game", "c/aaaa-bbbb.rom"},
      {"c", "/x.d/game", "c/aaaa-bbbb.rom"},
      {"c", "C:\\x.d\\game", "c/aaaa-bbbb.rom"},
      {"c", "/x/game.abcdefghijk", "c/aaaa-bbbb.abcdefghijk"},  // 12 with the dot
      {"c", "/x/game.abcdefghijkl", "c/aaaa-bbbb.rom"},         // 13
  };
  for (const auto& c : cases) EXPECT_EQ(vui_patch_cache_name(c.folder, c.image, a, b), c.name) << c.image;
}

}  // namespace
