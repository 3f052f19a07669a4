#pragma once
// What a cell of an exported table holds so that a spreadsheet (Excel, WPS,
// LibreOffice) shows it as text and never runs it as a formula. A keyword
// comes from a web service, and "=HYPERLINK(...)" or "@SUM(...)" would
// otherwise act when the export is opened. Following OWASP's advice on CSV
// injection, a cell that begins with "=", "+", "-", "@", a tab or a carriage
// return gets a single quote in front; any other cell is kept as it is.
// Shared by every table format the program writes (CSV, XLSX), with the
// quoting of a CSV field.

#include <string>
#include <string_view>

namespace vennorick {

// Works on GBK or UTF-8 bytes alike: only the first byte is looked at, and
// the characters in question are ASCII.
std::string spreadsheet_safe_cell(std::string_view cell);

// One CSV field: quoted when it holds a comma, a double quote, CR or LF,
// with every double quote doubled (RFC 4180). Works on the text's bytes: no
// byte of a GBK, GB18030 or UTF-8 character after its first is any of these.
std::string csv_field(std::string_view field);

}  // namespace vennorick
