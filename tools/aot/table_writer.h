// The dispatch tables: one row per translated instruction address, entry rows before interior rows of the
// same address, followed by the row count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routine_writer.h"

namespace aot {

struct TableRow {
  uint32_t address = 0;
  uint8_t thumb = 0;
  uint8_t interior = 0;
  std::string routine;
};

// Rows of every emitted routine, sorted by address, entry rows first within one address.
std::vector<TableRow> build_table_rows(const EmittedImage& image);

// The table invariants: sorted, entry before interior rows at one address, aligned addresses, one routine
// entry per interior row's routine, and for the cartridge table no address twice. Empty text: they hold.
std::string check_table_rows(const std::vector<TableRow>& rows, bool unique_addresses);

// The C definitions `<prefix>k<Rom|Bios>DispatchTable` and `...Count`.
std::string write_table(const std::vector<TableRow>& rows, const std::string& prefix, const char* table_name);

}  // namespace aot
