#include "table_writer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

namespace aot {

std::vector<TableRow> build_table_rows(const EmittedImage& image) {
  std::vector<TableRow> rows;
  for (const EmittedRoutine& e : image.routines) {
    for (size_t i = 0; i < e.addresses.size(); ++i) {
      rows.push_back({e.addresses[i], e.routine.thumb, static_cast<uint8_t>(i == 0 ? 0 : 1), e.symbol});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
    return std::tie(a.address, a.interior, a.thumb, a.routine) < std::tie(b.address, b.interior, b.thumb, b.routine);
  });
  return rows;
}

std::string check_table_rows(const std::vector<TableRow>& rows, bool unique_addresses) {
  char text[160];
  std::set<std::string> entries;
  for (const TableRow& r : rows) {
    if (!r.interior) entries.insert(r.routine);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const TableRow& r = rows[i];
    if (r.address % (r.thumb ? 2u : 4u) != 0) {
      std::snprintf(text, sizeof text, "row %zu: address 0x%08X is not aligned for its instruction set", i, r.address);
      return text;
    }
    if (r.interior && !entries.count(r.routine)) {
      std::snprintf(text, sizeof text, "row %zu: interior row of %s, which has no entry row", i, r.routine.c_str());
      return text;
    }
    if (i == 0) continue;
    const TableRow& p = rows[i - 1];
    if (p.address > r.address) {
      std::snprintf(text, sizeof text, "row %zu: address 0x%08X after 0x%08X", i, r.address, p.address);
      return text;
    }
    if (p.address == r.address && unique_addresses) {
      std::snprintf(text, sizeof text, "row %zu: address 0x%08X appears twice", i, r.address);
      return text;
    }
    if (p.address == r.address && p.interior && !r.interior) {
      std::snprintf(text, sizeof text, "row %zu: entry row at 0x%08X after an interior row", i, r.address);
      return text;
    }
  }
  return "";
}

std::string write_table(const std::vector<TableRow>& rows, const std::string& prefix, const char* table_name) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "const DispatchEntry %s%s[%zu] = {\n", prefix.c_str(), table_name,
                rows.empty() ? size_t{1} : rows.size());
  out += line;
  if (rows.empty()) out += "    {0u, 0u, 0u, 0u, 0},\n";
  for (const TableRow& r : rows) {
    std::snprintf(line, sizeof line, "    {0x%08Xu, %uu, %uu, 0u, %s},\n", r.address, r.thumb, r.interior,
                  r.routine.c_str());
    out += line;
  }
  std::snprintf(line, sizeof line, "};\nconst uint32_t %s%sCount = %zuu;\n\n", prefix.c_str(), table_name, rows.size());
  out += line;
  return out;
}

}  // namespace aot
