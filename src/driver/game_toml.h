// The per-game TOML file: a small subset of TOML read by a reader of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run_config.h"

namespace tessarine {

// Reads one file into the record. The region (main file only) receives [game] default_region. False when
// the file cannot be opened or a [save] value is bad; fields set before the bad line stay set.
bool read_game_toml(const std::string& path, RunConfig& config, std::string* region, std::string* error);

// Reads a whole file. Files larger than `max_bytes` are refused before anything is allocated.
bool read_binary_file(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                      uint64_t max_bytes = UINT64_MAX);

}  // namespace tessarine
