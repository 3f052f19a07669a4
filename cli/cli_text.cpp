/*
 * Converts argument bytes into program text and program text into output bytes. argument_path
 * keeps a path only when its UTF-8 survives conversion to GBK-side text and back unchanged.
 * output_bytes passes gb18030 through as is and converts for gbk and utf8.
 */
#include "cli/cli_text.h"

#include "lists/keyword_file.h"
#include "text/text_codec.h"

namespace vennorick::cli {

Text argument_text(std::string_view argument) { return keyword_file_text(Bytes(argument)); }

std::optional<Text> argument_path(std::string_view argument) {
  if (argument.empty() || !is_valid_utf8(argument)) return std::nullopt;
  Text path = gbk_from_utf8(argument);
  if (utf8_from_gbk(path) != argument) return std::nullopt;
  return path;
}

std::string output_bytes(std::string_view gbk_text, OutputEncoding encoding) {
  switch (encoding) {
    case OutputEncoding::gb18030:
      return std::string(gbk_text);
    case OutputEncoding::gbk:
      return cp936_from_text(gbk_text);
    case OutputEncoding::utf8:
      break;
  }
  return utf8_from_gbk(gbk_text);
}

}  // namespace vennorick::cli
