/*
 * Prepares cell bytes for written tables: a formula-like cell gets a leading quote, and a CSV
 * field is wrapped in quotes when its bytes need it.
 */
#include "files/spreadsheet_cell.h"

namespace vennorick {

std::string spreadsheet_safe_cell(std::string_view cell) {
  if (cell.empty()) return std::string();
  switch (cell.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return "'" + std::string(cell);
    default:
      return std::string(cell);
  }
}

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out;
  out.reserve(field.size() + 2);
  out += '"';
  for (char c : field) {
    // Doubles each quote: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace vennorick
