#pragma once
// What a cell of an exported table holds so that a spreadsheet (Excel, WPS,
// LibreOffice) shows it as text and never runs it as a formula. A keyword
// comes from a web service, and "=HYPERLINK(...)" or "@SUM(...)" would
// otherwise act when the export is opened. Following OWASP's advice on CSV
// injection, a cell that begins with "=", "+", "-", "@", a tab or a carriage
// return gets a single quote in front; any other cell is kept as it is.
// Shared by every table format the program writes (CSV now).

#include <string>
#include <string_view>

namespace vennorick {

// Works on GBK or UTF-8 bytes alike: only the first byte is looked at, and
// the characters in question are ASCII.
std::string spreadsheet_safe_cell(std::string_view cell);

}  // namespace vennorick
