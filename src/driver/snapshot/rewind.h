// The in-memory rewind ring: whole snapshots captured every few frames, stepped back a second at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "driver/snapshot/snapshot.h"

namespace tessarine {

inline constexpr uint64_t kRewindStepFrames = 60;

struct RewindEntry {
  uint64_t frame = 0;  // PPU frame count at capture
  std::vector<uint8_t> bytes;
};

struct RewindRing {
  std::deque<RewindEntry> entries;  // oldest first
  size_t capacity = 0;
  uint32_t interval = 1;
  uint64_t next_capture_frame = 0;
  // Storage of the last entry dropped, reused by the next capture so that a full ring does not allocate.
  std::vector<uint8_t> spare;
};

// ceil(seconds x 60 / interval) + 1 entries, 0 when seconds is 0; the interval counts at least 1 frame.
size_t rewind_ring_capacity(uint32_t seconds, uint32_t interval_frames);
// Empties the ring; the first capture comes at `frame`.
void rewind_ring_setup(RewindRing& ring, uint32_t seconds, uint32_t interval_frames, uint64_t frame);
// After a slot load: empty, and capture again at `frame`.
void rewind_ring_clear(RewindRing& ring, uint64_t frame);
// Bytes held by the entries and the spare storage.
size_t rewind_ring_bytes(const RewindRing& ring);

enum class RewindCapture { kSkipped, kCaptured, kFailed };

// Captures when the ring has a capacity and the PPU's frame count has reached the next capture frame;
// the next capture then comes `interval` frames later, also after a failure (which keeps the ring as it
// was and fills the error text).
RewindCapture capture_rewind(RewindRing& ring, const SnapshotRequest& request, std::string* error);

enum class RewindStep { kLoaded, kNotReady, kFailed };

// Loads the newest entry captured at least 60 frames before the current PPU frame (frame 0 and on while
// the count is at most 60), drops every newer entry and schedules the next capture an interval after the
// loaded frame. kNotReady when there is no such entry; kFailed with the error text when the load fails,
// which leaves machine and ring as they were.
RewindStep rewind_step_back(RewindRing& ring, const SnapshotRequest& request, std::string* error);

}  // namespace tessarine
