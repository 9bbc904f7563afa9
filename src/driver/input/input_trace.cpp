/*
 * Records guest key states as text lines and reads them back for replay. The writer stages lines
 * in a temporary file, adds one only when the keys change, and on closing either commits the file
 * or discards it. Loading checks each line and the frame order, which the replay cursor needs to
 * move forward in a single pass. Recording and replay share no state but the file format.
 */
#include "driver/input/input_trace.h"

#include <cstdio>

#include "driver/input/strict_number.h"
#include "platform/files.h"

namespace tessarine {

namespace {

// Hours of play with a change every frame stay far below this.
constexpr uint64_t kMaxInputTraceBytes = 256ull << 20;
// How much of a bad line a message repeats.
constexpr size_t kMaxEchoedBytes = 64;

// Lets a caller set the optional error text and return false in one statement.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// A line of the file as a message shows it: whole when short, else its start and its length.
std::string echo_of(std::string_view line) {
  if (line.size() <= kMaxEchoedBytes) return std::string(line);
  return std::string(line.substr(0, kMaxEchoedBytes)) + "... (" + std::to_string(line.size()) + " bytes)";
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

InputTraceWriter::~InputTraceWriter() {
  input_trace_close(*this);
}

bool input_trace_open(InputTraceWriter& writer, const std::string& path, std::string* error) {
  // Finishes a recording still under way before the fields are reset, since closing decides by
  // wrote_line and failed.
  input_trace_close(writer);
  writer.last_keys = kKeysReleased;
  writer.wrote_line = false;
  writer.failed = false;
  const std::string header = std::string(kInputTraceMagic) + "\n" + kInputTraceColumns + "\n";
  if (!platform::stage_file(path, &writer.file, nullptr) ||
      !platform::append_staged(writer.file, reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                               nullptr)) {
    platform::discard_staged(writer.file);
    return fail(error, "could not create input trace " + path);
  }
  return true;
}

bool input_trace_record(InputTraceWriter& writer, uint64_t frame, uint16_t keys, std::string* error) {
  if (!writer.file.open() || writer.failed) return true;
  // The wrote_line test makes the first state go out even if it is 0x3FF, the value last_keys
  // starts with.
  if (writer.wrote_line && keys == writer.last_keys) return true;
  // The longest line needs 29 bytes: 20 digits, ",0x", four hexadecimal digits, the newline and
  // the terminating zero.
  char line[40];
  const int n = std::snprintf(line, sizeof line, "%llu,0x%04X\n", static_cast<unsigned long long>(frame),
                              static_cast<unsigned>(keys));
  if (!platform::append_staged(writer.file, reinterpret_cast<const uint8_t*>(line), static_cast<size_t>(n),
                               nullptr)) {
    // Stops further lines and makes the close discard the file, so a trace with a gap never
    // replaces an earlier one.
    writer.failed = true;
    return fail(error, "input trace write failed: " + writer.file.path);
  }
  writer.wrote_line = true;
  writer.last_keys = keys;
  return true;
}

void input_trace_close(InputTraceWriter& writer) {
  // Makes a second close harmless; the destructor calls this even after an explicit close.
  if (!writer.file.open()) return;
  if (!writer.wrote_line || writer.failed) {
    platform::discard_staged(writer.file);
    return;
  }
  platform::AtomicWriteFailure failure;
  if (!platform::commit_staged(writer.file, &failure)) {
    std::fprintf(stderr, "[tessarine:runtime] could not finish input trace %s: %s\n",
                 writer.file.path.c_str(), failure.system_message.c_str());
    writer.failed = true;
  }
}

bool parse_input_trace_line(std::string_view line, InputTraceEvent* event) {
  line = without_cr(line);
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view keys_text = line.substr(comma + 1);
  // The prefix is checked here because the hexadecimal parser takes digits only; a bare "0x"
  // passes this test and fails there on empty text.
  if (keys_text.size() < 2 || keys_text[0] != '0' || (keys_text[1] != 'x' && keys_text[1] != 'X'))
    return false;
  uint64_t frame = 0;
  uint64_t keys = 0;
  if (!parse_decimal_u64(line.substr(0, comma), &frame) || !parse_hex_u64(keys_text.substr(2), &keys))
    return false;
  // Must come before the cast to 16 bits, which would turn 0x103FF into a valid-looking 0x03FF.
  if (keys > kKeysReleased) return false;
  event->frame = frame;
  event->keys = static_cast<uint16_t>(keys);
  return true;
}

bool load_input_trace(const std::string& path, std::vector<InputTraceEvent>* events, std::string* error) {
  platform::FileRead file;
  // A missing file can be a successful call, hence the separate test of `exists`.
  if (!platform::read_file_bounded(path, kMaxInputTraceBytes, &file, nullptr) || !file.exists) {
    const bool odd = file.problem == platform::FileProblem::kNotRegular;
    return fail(error, "could not open input trace " + path + (odd ? ": not a regular file" : ""));
  }
  if (!file.read) {
    return fail(error, "could not open input trace " + path + ": larger than " +
                           std::to_string(kMaxInputTraceBytes) + " bytes");
  }
  // A file that cannot be read leaves the caller's events alone; a bad line further on leaves the
  // events parsed before it.
  events->clear();
  const std::string_view all(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    // The last line may lack its newline.
    if (end == std::string_view::npos) end = all.size();
    const std::string_view text = without_cr(all.substr(start, end - start));
    start = end + 1;
    if (text.empty() || text[0] == '#') continue;
    InputTraceEvent event;
    // Equal frames are allowed, only a step back is refused.
    if (!parse_input_trace_line(text, &event) || (!events->empty() && event.frame < events->back().frame))
      return fail(error, "invalid input trace line: " + echo_of(text));
    events->push_back(event);
  }
  if (events->empty()) return fail(error, "input trace has no events: " + path);
  return true;
}

bool input_replay_keys(InputReplay& replay, uint64_t frame, uint16_t* keys) {
  const std::vector<InputTraceEvent>& events = replay.events;
  while (replay.cursor + 1 < events.size() && events[replay.cursor + 1].frame <= frame) ++replay.cursor;
  // False before the first event and for an empty trace, with `keys` untouched. For events at 10,
  // 20 and 20, frame 9 gives false, 15 the first and 20 the third. Going back to 15 after that
  // gives false until frame 20 comes round again.
  if (replay.cursor >= events.size() || events[replay.cursor].frame > frame) return false;
  *keys = events[replay.cursor].keys;
  return true;
}

}  // namespace tessarine
