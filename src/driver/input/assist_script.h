// The assist script: fast-forward, savestate and rewind requests fired at chosen host-pump counts,
// written as "pump:action" segments separated by ';' (for example "120:fast_on;900:save1;1500:rewind").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine {

enum AssistEventKind : uint32_t {
  kAssistFastOn = 0,
  kAssistFastOff = 1,
  kAssistSaveSlot = 2,
  kAssistLoadSlot = 3,
  kAssistRewind = 4,
};

inline constexpr uint32_t kAssistMaxSlot = 10;

struct AssistScriptEvent {
  uint64_t pump = 0;
  uint32_t kind = kAssistFastOn;
  uint32_t slot = 0;
  std::string action;  // the text after the colon, as written
};

// False at the first bad segment, with "invalid Assist script event: " and the segment as error text.
bool parse_assist_script(std::string_view text, std::vector<AssistScriptEvent>* events, std::string* error);

struct AssistScriptPlayback {
  uint64_t pump_count = 0;
  size_t next = 0;
  bool fast_forward = false;
};

// What the due events ask of this pump; a later event of the same kind wins.
struct AssistPumpRequests {
  uint32_t save_slot = 0;
  uint32_t load_slot = 0;
  bool rewind = false;
};

// One host pump: the count grows by 1, then every event that has come is applied in script order and
// appended to `applied` (for the "assist_script_event" status lines).
void assist_script_step(AssistScriptPlayback& playback, const std::vector<AssistScriptEvent>& events,
                        AssistPumpRequests* requests, std::vector<const AssistScriptEvent*>* applied);

}  // namespace tessarine
