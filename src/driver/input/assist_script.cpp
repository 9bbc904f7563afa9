/*
 * Turns an assist script into a list of events and plays it back against a count of host pumps.
 * Parsing refuses events out of pump order, and playback relies on this: it keeps one index into
 * the list and looks no further than the first event not yet due. Fast-forward is a state held in
 * the playback between steps, while saves, loads and rewinds are handed out as requests of a
 * single step.
 */
#include "driver/input/assist_script.h"

#include "driver/input/strict_number.h"

namespace tessarine {

namespace {

bool parse_action(std::string_view action, AssistScriptEvent& event) {
  if (action == "fast_on") {
    event.kind = kAssistFastOn;
    return true;
  }
  if (action == "fast_off") {
    event.kind = kAssistFastOff;
    return true;
  }
  if (action == "rewind") {
    event.kind = kAssistRewind;
    return true;
  }
  const bool save = action.starts_with("save");
  if (!save && !action.starts_with("load")) return false;
  uint64_t slot = 0;
  // "save10" gives slot 10; "save", "save0" and "save11" all fail here.
  if (!parse_decimal_u64(action.substr(4), &slot) || slot < 1 || slot > kAssistMaxSlot) return false;
  event.kind = save ? kAssistSaveSlot : kAssistLoadSlot;
  event.slot = static_cast<uint32_t>(slot);
  return true;
}

}  // namespace

bool parse_assist_script(std::string_view text, std::vector<AssistScriptEvent>* events, std::string* error) {
  events->clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t semicolon = text.find(';', start);
    const size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
    const std::string_view segment = text.substr(start, end - start);
    // Steps over the semicolon, so one trailing ';' is accepted, while an empty segment as in
    // "5:rewind;;9:rewind" has no colon and fails.
    start = end + 1;

    AssistScriptEvent event;
    const size_t colon = segment.find(':');
    const bool ok = colon != std::string_view::npos && parse_decimal_u64(segment.substr(0, colon), &event.pump) &&
                    event.pump != 0 && (events->empty() || event.pump >= events->back().pump) &&
                    parse_action(segment.substr(colon + 1), event);
    if (!ok) {
      if (error) *error = "invalid Assist script event: " + std::string(segment);
      return false;
    }
    event.action = std::string(segment.substr(colon + 1));
    events->push_back(std::move(event));
  }
  return true;
}

void assist_script_step(AssistScriptPlayback& playback, const std::vector<AssistScriptEvent>& events,
                        AssistPumpRequests* requests, std::vector<const AssistScriptEvent*>* applied) {
  ++playback.pump_count;
  // The count is raised first, so the first step is pump 1. Events sharing a pump all fire in the
  // same step.
  while (playback.next < events.size() && events[playback.next].pump <= playback.pump_count) {
    const AssistScriptEvent& event = events[playback.next++];
    switch (event.kind) {
      case kAssistFastOn:
        playback.fast_forward = true;
        break;
      case kAssistFastOff:
        playback.fast_forward = false;
        break;
      case kAssistSaveSlot:
        requests->save_slot = event.slot;
        break;
      case kAssistLoadSlot:
        requests->load_slot = event.slot;
        break;
      default:
        requests->rewind = true;
        break;
    }
    // These pointers lead into `events`, which must not change while they are in use.
    if (applied) applied->push_back(&event);
  }
}

}  // namespace tessarine
