#pragma once
// ResultWriter: the rows of the result list as the command line writes
// them, one at a time as they are recorded. txt is the window's export
// format (the keyword and "\r\n"); csv has the header
// number,keyword,source,seed and quotes fields as RFC 4180 asks; a csv
// cell that a spreadsheet would take for a formula gets a single quote in
// front (files/spreadsheet_cell.h). txt rows are the keywords as they are.
// On a terminal, control characters are shown escaped (cli/terminal_text.h).

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_arguments.h"
#include "files/byte_sink.h"
#include "text/text.h"

namespace vennorick::cli {

// field as a JSON string, quotes included. Works on the text's bytes,
// character by character, so that the second byte of a character (which may
// be "\\") is never escaped.
std::string json_string(std::string_view field);

class ResultWriter {
 public:
  ResultWriter(ByteSink& sink, OutputFormat format, OutputEncoding encoding);

  // Rows go to a terminal: control characters are shown as \xNN. Off by
  // default, so that a file or a pipe receives the bytes exactly.
  void set_terminal(bool terminal) { terminal_ = terminal; }
  // A deeper run: csv rows end with the level the keyword was found at
  // (header number,keyword,source,seed,level).
  void set_with_level(bool with_level) { with_level_ = with_level; }

  // The csv header; nothing for txt.
  bool begin();
  // One result row: its cells as the result list holds them (number,
  // keyword, source label, seed), as text.
  bool write_row(const std::vector<Text>& cells);
  // The same row appended to out as a line of text, for writing later.
  void append_row(const std::vector<Text>& cells, Text& out) const;
  void append_row(long long number, std::string_view keyword, std::string_view source, std::string_view seed, Text& out,
                  int level = 1) const;
  // Lines made by append_row, in the output encoding, through the sink.
  bool write_lines(std::string_view gbk_lines);
  // Text in the output encoding.
  std::string encoded(std::string_view gbk_text) const;

 private:
  void append_fields(std::string_view number, std::string_view keyword, std::string_view source, std::string_view seed,
                     int level, Text& out) const;

  ByteSink& sink_;
  OutputFormat format_;
  OutputEncoding encoding_;
  bool terminal_ = false;
  bool with_level_ = false;
};

}  // namespace vennorick::cli
