#include "cli/result_writer.h"

#include <string>

namespace vennorick::cli {

namespace {
constexpr std::string_view line_end = "\r\n";

const Text& cell(const std::vector<Text>& cells, std::size_t i) {
  static const Text none;
  return i < cells.size() ? cells[i] : none;
}
}  // namespace

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out;
  out.reserve(field.size() + 2);
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

ResultWriter::ResultWriter(ByteSink& sink, OutputFormat format, OutputEncoding encoding)
    : sink_(sink), format_(format), encoding_(encoding) {}

bool ResultWriter::begin() {
  if (format_ != OutputFormat::csv) return true;
  return sink_.write("number,keyword,source,seed\r\n");
}

bool ResultWriter::write_row(const std::vector<Text>& cells) {
  Text line;
  append_row(cells, line);
  // One write per row, so that a killed run leaves whole rows behind.
  return write_lines(line);
}

void ResultWriter::append_row(const std::vector<Text>& cells, Text& out) const {
  if (format_ == OutputFormat::txt) {
    out += cell(cells, 1);
  } else {
    for (std::size_t i = 0; i < 4; ++i) {
      if (i) out += ',';
      out += csv_field(cell(cells, i));
    }
  }
  out += line_end;
}

void ResultWriter::append_row(long long number, std::string_view keyword, std::string_view source,
                              std::string_view seed, Text& out) const {
  if (format_ == OutputFormat::txt) {
    out += keyword;
  } else {
    out += std::to_string(number);
    for (std::string_view field : {keyword, source, seed}) {
      out += ',';
      out += csv_field(field);
    }
  }
  out += line_end;
}

bool ResultWriter::write_lines(std::string_view gbk_lines) {
  if (gbk_lines.empty()) return true;
  return sink_.write(encoded(gbk_lines));
}

std::string ResultWriter::encoded(std::string_view gbk_text) const { return output_bytes(gbk_text, encoding_); }

}  // namespace vennorick::cli
