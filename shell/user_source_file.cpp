/*
 * Reads the user's source file at start-up and, when it is present but bad, turns the loader's
 * error into the GBK message the window shows. source_file_message splits that error into line,
 * field and text.
 */
#include "shell/user_source_file.h"

#include <sys/stat.h>

#include <cctype>

#include "collect/source_catalogue.h"
#include "text/text_codec.h"

namespace vennorick {

std::optional<Text> load_user_source_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat info {};
  // A path that stat cannot reach counts as no file: nothing to show.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  std::string error;
  // True from load_user_sources means the file was read, so there is no message.
  if (load_user_sources(path, error)) return std::nullopt;
  return source_file_message(path, error);
}

std::optional<Text> load_user_source_file() { return load_user_source_file(default_user_source_path()); }

Text source_file_message(const std::string& path, const std::string& error) {
  // "FILE:LINE: what" with the field named as "field 'F'".
  std::string line;
  std::string what = error;
  // For "P:12: field 'url' bad" with path P, the line becomes "12" and what becomes "field 'url'
  // bad".
  if (error.compare(0, path.size() + 1, path + ":") == 0) {
    std::size_t at = path.size() + 1;
    while (at < error.size() && std::isdigit(static_cast<unsigned char>(error[at]))) line += error[at++];
    if (at < error.size() && error[at] == ':') ++at;
    while (at < error.size() && error[at] == ' ') ++at;
    what = error.substr(at);
  }
  std::string field;
  if (const std::size_t named = error.find("field '"); named != std::string::npos) {
    // 7 is the length of "field '"; the field runs to the next quote.
    const std::size_t end = error.find('\'', named + 7);
    if (end != std::string::npos) field = error.substr(named + 7, end - named - 7);
  }
  std::string where;
  // Line "0" or no line number names no line.
  if (!line.empty() && line != "0") where = "第 " + line + " 行";
  if (!field.empty()) where += (where.empty() ? "" : "，") + std::string("字段 ") + field;
  std::string message = "来源文件有误，本次使用内置来源。\r\n文件：" + path + "\r\n";
  if (!where.empty()) message += where + "\r\n";
  message += what;
  // Built in UTF-8, handed to the window as GBK.
  return gbk_from_utf8(message);
}

}  // namespace vennorick
