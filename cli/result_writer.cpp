/*
 * Formats result rows as txt, jsonl or csv lines in the program's GBK text, each ending in CRLF,
 * and converts them to the output encoding only when they reach the ByteSink. append_fields is the
 * one formatter behind both append_row overloads and write_row, so every path gives the same
 * bytes. ResultSink collects lines with append_row and passes them through encoded() later.
 * set_with_level has to be called before begin(), so that the csv header and the rows agree on the
 * level column.
 */
#include "cli/result_writer.h"

#include <string>

#include "cli/terminal_text.h"
#include "files/spreadsheet_cell.h"

namespace vennorick::cli {

namespace {
constexpr std::string_view line_end = "\r\n";

// A missing cell reads as empty, so a short row still gives four fields.
const Text& cell(const std::vector<Text>& cells, std::size_t i) {
  static const Text none;
  return i < cells.size() ? cells[i] : none;
}
}  // namespace

std::string json_string(std::string_view field) {
  std::string out;
  out.reserve(field.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    // Escaping looks only at single-byte characters, so a GBK pair whose second byte is 0x5C is
    // copied unchanged.
    if (const std::size_t length = character_length(field, i); length > 1) {  // a two- or four-byte character
      out.append(field.substr(i, length));
      i += length - 1;
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += field[i];
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += field[i];
    }
  }
  out += '"';
  return out;
}

ResultWriter::ResultWriter(ByteSink& sink, OutputFormat format, OutputEncoding encoding)
    : sink_(sink), format_(format), encoding_(encoding) {}

bool ResultWriter::begin() {
  if (format_ != OutputFormat::csv) return true;
  return sink_.write(with_level_ ? "number,keyword,source,seed,level\r\n" : "number,keyword,source,seed\r\n");
}

bool ResultWriter::write_row(const std::vector<Text>& cells) {
  Text line;
  append_row(cells, line);
  // One write per row, so that a killed run leaves whole rows behind.
  return write_lines(line);
}

void ResultWriter::append_row(const std::vector<Text>& cells, Text& out) const {
  // A row taken from result-list cells carries no level, so it is written as level 1.
  append_fields(cell(cells, 0), cell(cells, 1), cell(cells, 2), cell(cells, 3), 1, out);
}

void ResultWriter::append_row(long long number, std::string_view keyword, std::string_view source,
                              std::string_view seed, Text& out, int level) const {
  append_fields(std::to_string(number), keyword, source, seed, level, out);
}

void ResultWriter::append_fields(std::string_view number, std::string_view keyword, std::string_view source,
                                 std::string_view seed, int level, Text& out) const {
  Text line;
  if (format_ == OutputFormat::txt) {
    // txt ignores the number, the source and the seed.
    line = keyword;
  } else if (format_ == OutputFormat::jsonl) {
    // jsonl always carries the level, while csv carries it only when with_level_ is set.
    line = "{\"number\":" + std::string(number) + ",\"keyword\":" + json_string(keyword) +
           ",\"source\":" + json_string(source) + ",\"seed\":" + json_string(seed) +
           ",\"level\":" + std::to_string(level) + "}";
  } else {
    // The number goes through spreadsheet_safe_cell and csv_field too; the level, appended bare
    // below, is only ever digits.
    line = csv_field(spreadsheet_safe_cell(number));
    for (std::string_view field : {keyword, source, seed}) {
      line += ',';
      line += csv_field(spreadsheet_safe_cell(field));
    }
    if (with_level_) line += "," + std::to_string(level);
  }
  // The whole line is escaped before the CRLF is added, so the line end itself is never escaped.
  out += terminal_ ? terminal_safe_text(line) : line;
  out += line_end;
}

bool ResultWriter::write_lines(std::string_view gbk_lines) {
  // Nothing to write: no call reaches the sink, and the result counts as success.
  if (gbk_lines.empty()) return true;
  return sink_.write(encoded(gbk_lines));
}

std::string ResultWriter::encoded(std::string_view gbk_text) const { return output_bytes(gbk_text, encoding_); }

}  // namespace vennorick::cli
