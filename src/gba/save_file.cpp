#include "gba/save_file.h"

#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "gba/bus.h"
#include "gba/cart_header.h"
#include "platform/files.h"

namespace gba {

// One write handed to the background writer: the chip's contents as they were when the newest flush it
// stands for was asked for, and its result. A flush asked for while the write still waits takes it over
// with its newer copy, so one write stands for every flush it took over.
struct BackgroundSaveWrite {
  std::string target;
  std::vector<uint8_t> bytes;
  std::function<void()> before_write;
  size_t flushes = 1;
  bool started = false;
  bool done = false;
  bool ok = false;
  std::string error;

  void write() {
    if (before_write) before_write();
    ok = write_save_file(target, bytes, &error);
  }
};

// One thread that writes the handed-over copies in order. The queue holds them oldest first until the
// run takes their results; the finished ones are always a prefix of it, and at most one write waits
// behind the one being written: a newer copy replaces the waiting one, never the one on its way to the
// disk, so the file never goes back to older contents and the caller never waits for the disk.
class BackgroundSaveWriter {
 public:
  ~BackgroundSaveWriter() { stop(); }

  // False when no thread can be had; the write is then left with the caller.
  bool hand_over(std::unique_ptr<BackgroundSaveWrite>& write) {
    std::vector<uint8_t> replaced;  // freed outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!queue_.empty() && !queue_.back()->started && queue_.back()->target == write->target) {
        BackgroundSaveWrite& waiting = *queue_.back();
        replaced.swap(waiting.bytes);
        waiting.bytes = std::move(write->bytes);
        waiting.before_write = std::move(write->before_write);
        waiting.flushes += write->flushes;
        write.reset();
        return true;
      }
      if (!thread_.joinable()) {
        try {
          stopping_ = false;
          thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
          return false;
        }
      }
      queue_.push_back(std::move(write));
    }
    changed_.notify_all();
    return true;
  }

  // Takes back the write that has not started yet, if any: a flush about to write newer contents itself
  // stands for it. The number of flushes it stood for (0: none was waiting).
  size_t withdraw_waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty() || queue_.back()->started) return 0;
    const size_t flushes = queue_.back()->flushes;
    queue_.pop_back();
    return flushes;
  }

  // The finished writes, oldest first; with `wait`, once every write handed over is finished.
  std::vector<std::unique_ptr<BackgroundSaveWrite>> take(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) changed_.wait(lock, [&] { return queue_.empty() || queue_.back()->done; });
    std::vector<std::unique_ptr<BackgroundSaveWrite>> finished;
    while (!queue_.empty() && queue_.front()->done) {
      finished.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    return finished;
  }

  // Finishes every write handed over, then ends the thread; a later hand-over starts a new one.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  BackgroundSaveWrite* next_unstarted() const {
    for (const std::unique_ptr<BackgroundSaveWrite>& write : queue_)
      if (!write->started) return write.get();
    return nullptr;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || next_unstarted(); });
      BackgroundSaveWrite* write = next_unstarted();
      if (!write) return;  // stopping, and nothing left to write
      write->started = true;
      lock.unlock();
      write->write();
      lock.lock();
      write->done = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<BackgroundSaveWrite>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

namespace {

struct SaveTypeWord {
  const char* word;
  uint32_t save_type;
};

constexpr SaveTypeWord kSaveTypeWords[] = {
    {"sram", kSaveSram},
    {"flash512", kSaveFlash64},
    {"flash1m", kSaveFlash128},
    {"eeprom", kSaveEeprom},
};

struct SaveSizeRule {
  uint64_t default_size;
  uint64_t accepted[2];  // 0 in the second slot: only one size
  const char* accepted_text;
};

SaveSizeRule size_rule(uint32_t save_type) {
  switch (save_type) {
    case kSaveSram:
      return {32768, {32768, 0}, "32768"};
    case kSaveFlash64:
      return {65536, {65536, 0}, "65536"};
    case kSaveFlash128:
      return {131072, {131072, 0}, "131072"};
    case kSaveEeprom:
      return {8192, {512, 8192}, "512 or 8192"};
    default:
      return {0, {0, 0}, "0"};
  }
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The configured chip's name in the load messages.
const char* chip_word(const CartSave& save) {
  if (save.sram_present) return "SRAM";
  if (save.flash_present) return "flash";
  return "EEPROM";
}

uint64_t chip_size(const CartSave& save) {
  if (save.sram_present) return save.sram_data.size();
  if (save.flash_present) return save.flash_data.size();
  return save.eeprom_size;
}

bool any_chip(const CartSave& save) {
  return save.sram_present || save.flash_present || save.eeprom_present;
}

std::vector<uint8_t> export_chip(const CartSave& save) {
  return save.sram_present ? save.sram_export() : save.flash_present ? save.flash_export() : save.eeprom_export();
}

// How the run reports a periodic flush that failed.
void report_failed_flush(const std::string& error) {
  std::fprintf(stderr, "[tessarine:runtime] save flush failed: %s\n", error.c_str());
}

// Reports a write's result once for each flush it stands for: a failure as a failed flush, which leaves
// the chip dirty, so that the contents are written again.
bool report_flushes(CartSave* save, const SaveFileOptions& options, size_t flushes, bool ok, const std::string& error,
                    size_t size) {
  for (size_t i = 0; i < flushes; ++i) {
    if (ok) {
      if (!options.quiet) std::printf("save_flushed path=\"%s\" size=%zu\n", options.save_path.c_str(), size);
    } else {
      std::fprintf(stderr, "[tessarine:runtime] %s\n", error.c_str());
      report_failed_flush(error);
    }
  }
  if (!ok && flushes && save) save->dirty = true;
  return ok;
}

bool report_background_write(CartSave* save, const SaveFileOptions& options, const BackgroundSaveWrite& write) {
  return report_flushes(save, options, write.flushes, write.ok, write.error, write.bytes.size());
}

// Takes the finished background writes, with `wait` once all are finished; true when none of them failed.
bool take_background_writes(CartSave& save, SaveFileOptions& options, bool wait) {
  if (!options.background) return true;
  bool ok = true;
  for (const std::unique_ptr<BackgroundSaveWrite>& write : options.background->take(wait))
    ok = report_background_write(&save, options, *write) && ok;
  return ok;
}

// Every write handed over is finished and reported, and the writer stopped.
bool finish_background_writes(CartSave& save, SaveFileOptions& options) {
  const bool ok = take_background_writes(save, options, true);
  if (options.background) options.background->stop();
  return ok;
}

}  // namespace

SaveFileOptions::SaveFileOptions() = default;

SaveFileOptions::~SaveFileOptions() {
  if (!background) return;
  // Nobody takes these results any more; a failure is still told.
  background->stop();
  for (const std::unique_ptr<BackgroundSaveWrite>& write : background->take(true))
    report_background_write(nullptr, *this, *write);
}

bool parse_save_type(const std::string& text, uint32_t* out) {
  if (!out) return false;
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const SaveTypeWord& w : kSaveTypeWords) {
    if (lower == w.word) {
      *out = w.save_type;
      return true;
    }
  }
  return false;
}

const char* save_config_source_name(uint32_t source) {
  switch (source) {
    case kSaveSourceRomSignature:
      return "rom-signature";
    case kSaveSourceGameConfig:
      return "game-config";
    case kSaveSourceEnvironment:
      return "environment";
    default:
      return "unknown";
  }
}

bool resolve_save_config(uint32_t detected_type, std::optional<uint32_t> config_type, uint64_t config_size,
                         const char* env_value, SaveConfig* out, std::string* error) {
  if (!out) {
    set_error(error, "save configuration output is null");
    return false;
  }
  uint32_t type = detected_type;
  uint32_t source = kSaveSourceRomSignature;
  if (env_value) {
    if (!parse_save_type(env_value, &type)) {
      set_error(error, std::string("unknown TESSARINE_SAVE_TYPE=\"") + env_value +
                           "\" (expected sram|eeprom|flash512|flash1m)");
      return false;
    }
    source = kSaveSourceEnvironment;
  } else if (config_type) {
    type = *config_type;
    source = kSaveSourceGameConfig;
  }

  const SaveSizeRule rule = size_rule(type);
  const uint64_t size = config_size ? config_size : rule.default_size;
  if (size != rule.accepted[0] && (rule.accepted[1] == 0 || size != rule.accepted[1])) {
    set_error(error, "save size " + std::to_string(size) + " is incompatible with " + save_type_name(type) +
                         " (expected " + rule.accepted_text + ")");
    return false;
  }
  out->save_type = type;
  out->size = size;
  out->source = source;
  return true;
}

void configure_save_chip(CartSave& save, const SaveConfig& config) {
  switch (config.save_type) {
    case kSaveSram:
      save.configure_sram(config.size);
      return;
    case kSaveEeprom:
      save.eeprom_configure(config.size);
      return;
    case kSaveFlash64:
    case kSaveFlash128:
      save.flash_configure(config.size);
      return;
    default:
      return;
  }
}

bool load_save_file(CartSave& save, SaveFileOptions& options, std::string* error) {
  // The file is read as the writes asked for before have left it.
  finish_background_writes(save, options);
  options.keep_original = false;
  options.original.clear();
  options.file_path.clear();
  if (!any_chip(save) || options.save_path.empty()) return true;
  const std::string& path = options.save_path;
  if (!tessarine::platform::resolve_links(path, &options.file_path, error)) {
    options.save_path.clear();  // nothing may be written through a link that cannot be followed
    return false;
  }
  const uint64_t capacity = chip_size(save);
  tessarine::platform::FileRead file;
  std::string read_error;
  bool ok = tessarine::platform::read_file_bounded(options.file_path, capacity, &file, &read_error);
  if (ok && !file.exists) return true;  // a first run: the chip stays erased
  if (!ok) {
    set_error(error, read_error);
  } else if (!file.read) {
    char text[64];
    std::snprintf(text, sizeof text, " (%zu bytes, %s is %zu bytes)", static_cast<size_t>(file.size), chip_word(save),
                  static_cast<size_t>(capacity));
    set_error(error, "save file too large: " + path + text);
    ok = false;
  } else {
    const uint8_t* bytes = file.bytes.data();
    const uint64_t n = file.bytes.size();
    ok = save.sram_present    ? save.sram_import(bytes, n)
         : save.flash_present ? save.flash_import(bytes, n)
                              : save.eeprom_import(bytes, n);
    if (!ok) set_error(error, std::string("failed to load ") + chip_word(save) + " save " + path);
  }
  if (!ok) {
    // The file on disk may hold the player's only copy; nothing may replace it in this run.
    options.save_path.clear();
    options.file_path.clear();
    return false;
  }
  // A file shorter than the chip is padded when written back: the original is kept first.
  options.keep_original = file.size != capacity;
  if (options.keep_original) options.original = std::move(file.bytes);
  if (!options.quiet)
    std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", path.c_str(), static_cast<size_t>(file.size),
                static_cast<size_t>(capacity));
  return true;
}

bool write_save_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  tessarine::platform::AtomicWriteFailure failure;
  if (tessarine::platform::write_file_atomically(path, bytes.data(), bytes.size(), &failure)) return true;
  using tessarine::platform::AtomicWriteStep;
  switch (failure.step) {
    case AtomicWriteStep::kCreateDirectory:
      set_error(error, "could not create save directory " + failure.path + ": " + failure.system_message);
      break;
    case AtomicWriteStep::kOpenTemporary:
      set_error(error, "could not open save file for write " + failure.path);
      break;
    case AtomicWriteStep::kWriteTemporary:
      set_error(error, "could not write save file " + failure.path);
      break;
    case AtomicWriteStep::kReplace:
      set_error(error, "save rename failed: " + failure.system_message);
      break;
    case AtomicWriteStep::kSyncDirectory:
      set_error(error, "could not sync save directory " + failure.path + ": " + failure.system_message);
      break;
  }
  return false;
}

std::string save_backup_path(const std::string& save_path) {
  return save_path + ".bak";
}

bool flush_save(GbaBus& bus, SaveFileOptions& options, std::string* error) {
  CartSave& save = bus.save;
  // A copy still waiting for the writer is older than a dirty chip: this flush's own write stands for it,
  // and only the write already under way is waited for.
  const bool writes_here = any_chip(save) && save.dirty && !options.save_path.empty();
  const size_t superseded = writes_here && options.background ? options.background->withdraw_waiting() : 0;
  finish_background_writes(save, options);
  if (!any_chip(save) || !save.dirty) return true;
  if (options.save_path.empty()) {
    set_error(error, "save chip holds unsaved changes but no save path is set");
    std::fprintf(stderr, "[tessarine:runtime] %s\n", "save chip holds unsaved changes but no save path is set");
    return false;
  }
  const std::string& target = options.file_path.empty() ? options.save_path : options.file_path;
  std::string write_error;
  if (options.keep_original) {
    const std::string backup = save_backup_path(target);
    if (!write_save_file(backup, options.original, &write_error)) {
      write_error = "could not keep the original save as " + backup + ": " + write_error;
      report_flushes(&save, options, superseded, false, write_error, 0);
      std::fprintf(stderr, "[tessarine:runtime] %s\n", write_error.c_str());
      set_error(error, write_error);
      return false;
    }
    options.keep_original = false;
    options.original = std::vector<uint8_t>();
  }
  const std::vector<uint8_t> bytes = export_chip(save);
  const bool ok = write_save_file(target, bytes, &write_error);
  report_flushes(&save, options, superseded, ok, write_error, bytes.size());
  if (!ok) {
    std::fprintf(stderr, "[tessarine:runtime] %s\n", write_error.c_str());
    set_error(error, write_error);
    return false;
  }
  save.dirty = false;
  if (!options.quiet) std::printf("save_flushed path=\"%s\" size=%zu\n", options.save_path.c_str(), bytes.size());
  return true;
}

void flush_save_in_background(GbaBus& bus, SaveFileOptions& options) {
  CartSave& save = bus.save;
  take_background_writes(save, options, false);  // results in order
  if (!any_chip(save) || !save.dirty) return;
  if (options.save_path.empty() || options.keep_original) {
    std::string error;
    if (!flush_save(bus, options, &error)) report_failed_flush(error);
    return;
  }
  auto write = std::make_unique<BackgroundSaveWrite>();
  write->target = options.file_path.empty() ? options.save_path : options.file_path;
  write->bytes = export_chip(save);
  write->before_write = options.before_background_write;
  // The chip is clean from the copy on, as after a flush; a failed write marks it dirty again.
  save.dirty = false;
  if (!options.background) options.background = std::make_unique<BackgroundSaveWriter>();
  if (options.background->hand_over(write)) return;
  // No thread to be had: this flush writes here, after the ones handed over before.
  finish_background_writes(save, options);
  write->write();
  report_background_write(&save, options, *write);
}

bool collect_background_flush(GbaBus& bus, SaveFileOptions& options) {
  return take_background_writes(bus.save, options, false);
}

bool wait_for_background_flush(GbaBus& bus, SaveFileOptions& options) {
  return take_background_writes(bus.save, options, true);
}

}  // namespace gba
