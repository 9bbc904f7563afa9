/*
 * Keeps whole-machine snapshots in frame order and steps back through them. A capture appends at
 * the back and drops from the front; a step back loads an entry and cuts off the newer ones. Both
 * leave the last dropped buffer as the spare for the next capture. Until setup gives the ring a
 * capacity, captures are skipped.
 */
#include "driver/snapshot/rewind.h"

#include <algorithm>

#include "gba/ppu.h"

namespace tessarine {

size_t rewind_ring_capacity(uint32_t seconds, uint32_t interval_frames) {
  if (seconds == 0) return 0;
  const uint64_t interval = std::max<uint32_t>(interval_frames, 1);
  // 10 seconds at interval 15 give 614 / 15 = 40 intervals and 41 entries, since n entries span n
  // - 1 intervals.
  return static_cast<size_t>((uint64_t{seconds} * 60 + interval - 1) / interval + 1);
}

void rewind_ring_setup(RewindRing& ring, uint32_t seconds, uint32_t interval_frames, uint64_t frame) {
  ring.entries.clear();
  ring.spare.clear();
  ring.spare.shrink_to_fit();
  ring.capacity = rewind_ring_capacity(seconds, interval_frames);
  ring.interval = std::max<uint32_t>(interval_frames, 1);
  ring.next_capture_frame = frame;
}

void rewind_ring_clear(RewindRing& ring, uint64_t frame) {
  ring.entries.clear();
  ring.next_capture_frame = frame;
}

size_t rewind_ring_bytes(const RewindRing& ring) {
  size_t bytes = ring.spare.capacity();
  for (const RewindEntry& e : ring.entries) bytes += e.bytes.capacity();
  return bytes;
}

RewindCapture capture_rewind(RewindRing& ring, const SnapshotRequest& request, std::string* error) {
  if (ring.capacity == 0 || !request.ppu) return RewindCapture::kSkipped;
  const uint64_t frame = request.ppu->frame_counter;
  if (frame < ring.next_capture_frame) return RewindCapture::kSkipped;
  ring.next_capture_frame = frame + ring.interval;

  std::vector<uint8_t> bytes = std::move(ring.spare);
  ring.spare = std::vector<uint8_t>();
  if (!write_snapshot(&bytes, request, error)) {
    ring.spare = std::move(bytes);
    return RewindCapture::kFailed;
  }
  ring.entries.push_back(RewindEntry{frame, std::move(bytes)});
  // The new entry goes in before the oldest leaves, so a full ring cycles through capacity + 1
  // buffers.
  while (ring.entries.size() > ring.capacity) {
    ring.spare = std::move(ring.entries.front().bytes);
    ring.entries.pop_front();
  }
  return RewindCapture::kCaptured;
}

RewindStep rewind_step_back(RewindRing& ring, const SnapshotRequest& request, std::string* error) {
  if (!request.ppu) return RewindStep::kNotReady;
  const uint64_t frame = request.ppu->frame_counter;
  // At frame 607 the target is 547; with captures at multiples of 15, entry 540 is loaded and the
  // next step aims at 480. The clamp keeps the unsigned subtraction from wrapping.
  const uint64_t target = frame <= kRewindStepFrames ? 0 : frame - kRewindStepFrames;
  auto it = std::find_if(ring.entries.rbegin(), ring.entries.rend(),
                         [&](const RewindEntry& e) { return e.frame <= target; });
  if (it == ring.entries.rend()) return RewindStep::kNotReady;
  const RewindEntry& entry = *it;
  if (!read_snapshot(entry.bytes.data(), entry.bytes.size(), request, error)) return RewindStep::kFailed;
  // Counts from the oldest entry through the loaded one, which stays in the ring.
  const size_t keep = static_cast<size_t>(ring.entries.rend() - it);
  while (ring.entries.size() > keep) {
    ring.spare = std::move(ring.entries.back().bytes);
    ring.entries.pop_back();
  }
  // The frame count has gone back with the load; the old schedule would hold off captures until
  // the abandoned frames were played again.
  ring.next_capture_frame = request.ppu->frame_counter + ring.interval;
  return RewindStep::kLoaded;
}

}  // namespace tessarine
