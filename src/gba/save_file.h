// Which save chip a run gets, and the battery save file that holds the chip's raw contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gba {

class CartSave;
class GbaBus;
class BackgroundSaveWriter;

enum SaveConfigSource : uint32_t {
  kSaveSourceRomSignature = 0,
  kSaveSourceGameConfig = 1,
  kSaveSourceEnvironment = 2,
};

struct SaveConfig {
  uint32_t save_type = 0;  // SaveType
  uint64_t size = 0;       // bytes
  uint32_t source = kSaveSourceRomSignature;
};

// Where the battery save lives and whether the run prints its status lines: the part of the run
// configuration that loading and flushing read, and what the load leaves for the flushes.
struct SaveFileOptions {
  std::string save_path;
  bool quiet = false;
  // Set by the load: the file the save path stands for, its symbolic links followed once. Reads and
  // writes go there, so a link keeps pointing at the save (empty: the save path itself).
  std::string file_path;
  // Set by the load when the file's size was not the chip's: the file as it was, kept as "<save>.bak"
  // before the first write over it.
  bool keep_original = false;
  std::vector<uint8_t> original;

  // The writer of the periodic flushes and the writes handed to it whose results are not taken yet.
  std::unique_ptr<BackgroundSaveWriter> background;
  // Test seam: runs on the background writer before the write of each flush handed over while it is set
  // (none in the program).
  std::function<void()> before_background_write;

  SaveFileOptions();
  SaveFileOptions(const SaveFileOptions&) = delete;
  SaveFileOptions& operator=(const SaveFileOptions&) = delete;
  ~SaveFileOptions();  // finishes the writes handed over and stops the writer
};

// "<save>.bak": where a save file that did not fit the chip is kept before it is first written over.
std::string save_backup_path(const std::string& save_path);

inline constexpr const char* kDefaultSavePath = "saves/zephyrion.sav";

// "sram", "flash512", "flash1m" or "eeprom" in any letter case; false (out untouched) otherwise.
bool parse_save_type(const std::string& text, uint32_t* out);
const char* save_config_source_name(uint32_t source);

// Precedence: environment override, then the game configuration, then the detected signature. The size
// comes from the game configuration (0 = the type's default) and must be one the type accepts.
bool resolve_save_config(uint32_t detected_type, std::optional<uint32_t> config_type, uint64_t config_size,
                         const char* env_value, SaveConfig* out, std::string* error);

// Configures the chip of the resolved type (none for type 0).
void configure_save_chip(CartSave& save, const SaveConfig& config);

// Loads the save file into the configured chip. A save path that is a symbolic link is resolved here,
// once: the link's target is read, and written later through "<target>.tmp" in the target's folder. A missing
// file is no error and leaves the chip erased; a shorter file fills the start of the chip. A file larger than
// the chip, or one that cannot be read, is refused with the error text; the save path is then cleared in
// `options`, so that no later flush can write over the file that was refused.
bool load_save_file(CartSave& save, SaveFileOptions& options, std::string* error);

// Writes the chip's contents to the save path when they changed since the last load or flush. True when
// nothing needed writing or the file was replaced; a dirty chip with no save path fails. A file the load
// marked to keep is first copied to "<save>.bak"; while that fails, the file is not written over. The
// background writes handed over before are finished and their results taken first, and the writer
// stops, so the file ends with the newest contents and the result is the one of the last write. When the
// chip is dirty, a background copy that has not started yet is not written: this flush's write stands
// for it and reports its result for it too.
bool flush_save(GbaBus& bus, SaveFileOptions& options, std::string* error);

// The run's periodic flush, off the caller's thread: the chip's contents are copied now and the chip
// counts as clean from here, while one background writer replaces the file from the copy (the same write,
// syncs and rename as flush_save). Copies reach the file in the order they were handed over, and the
// caller never waits for the disk: while one write is under way, at most one copy waits behind it, and a
// newer copy takes the waiting one's place, so a writer that falls behind writes only the newest. Each
// flush's result is reported when it is taken (below), once per flush, a write standing for every flush
// whose copy it took over; a failure is reported as a failed flush and marks the chip dirty again, so a
// later flush writes once more. A flush that cannot be handed over (no save path, an original to keep
// first) runs here at once.
void flush_save_in_background(GbaBus& bus, SaveFileOptions& options);
// Takes the results of the finished background writes, oldest first, each once;
// `wait_for_background_flush` first waits for every write handed over. False when one of them failed;
// true when they succeeded or there was none to take.
bool collect_background_flush(GbaBus& bus, SaveFileOptions& options);
bool wait_for_background_flush(GbaBus& bus, SaveFileOptions& options);

// Replaces the file at `path` with `bytes` through "<path>.tmp"; a crash never leaves a half-written file.
bool write_save_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace gba
