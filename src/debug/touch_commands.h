// The debug protocol's touch and key-synthesis automation commands over the shared touch context.
#pragma once

#include <string>

namespace tessarine {

// True when the line was a touch or key_synth command and the reply was written; false declines it
// (not JSON, not an object, or another cmd) and the reply is left alone.
bool handle_touch_command(const std::string& line, std::string& reply);

// The whole touch state for the session diagnostics: status, events, gestures and key samples.
std::string touch_dump_json();

}  // namespace tessarine
