#include "cli/result_writer.h"

#include "cli/terminal_text.h"
#include "files/spreadsheet_cell.h"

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
  if (format_ == OutputFormat::txt) {
    line = cell(cells, 1);
  } else {
    for (std::size_t i = 0; i < 4; ++i) {
      if (i) line += ',';
      line += csv_field(spreadsheet_safe_cell(cell(cells, i)));
    }
  }
  if (terminal_) line = terminal_safe_text(line);
  line += line_end;
  // One write per row, so that a killed run leaves whole rows behind.
  return sink_.write(output_bytes(line, encoding_));
}

}  // namespace vennorick::cli
