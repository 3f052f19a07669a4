/*
 * Turns a keyword file into lines of the program's text. read_file_bytes opens only a regular file
 * and hands it to read_stream_bytes, which reads to the end within a byte limit. keyword_file_text
 * then picks the encoding and converts, and split_keyword_lines cuts the result into non-blank
 * lines. read_keyword_file chains these for a GBK path.
 */
#include "lists/keyword_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_set>

#include "text/text_codec.h"

namespace vennorick {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

bool has_non_ascii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

Text keyword_file_text(Bytes bytes) {
  std::size_t zero = bytes.find('\0');
  if (zero != Bytes::npos) bytes.resize(zero);
  std::string_view text(bytes);
  if (text.starts_with(utf8_bom)) return gbk_from_utf8(text.substr(utf8_bom.size()));
  // Pure ASCII reads the same either way; only real multi-byte UTF-8 is converted.
  if (has_non_ascii(text) && is_valid_utf8(text)) return gbk_from_utf8(text);
  // Without a 0x80 byte the bytes are returned as they are; only text holding 0x80 goes through
  // text_from_cp936.
  if (text.find('\x80') == std::string_view::npos) return bytes;
  return text_from_cp936(text);
}

std::vector<Text> split_keyword_lines(std::string_view text, Repeats repeats) {
  // One more than the number of '\n' bytes: "a\nb\n" gives 3. This bounds the line count, so
  // neither the vector nor the set grows while lines are added.
  const std::size_t most = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::vector<Text> lines;
  lines.reserve(most);
  // The set holds views into text, so no line is copied just to test it for a repeat; only kept
  // lines are copied out.
  std::unordered_set<std::string_view> seen;
  if (repeats == Repeats::drop) seen.reserve(most);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only a line ended by '\n' loses a trailing '\r'; a last line without a line break keeps it.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (repeats == Repeats::drop && !seen.insert(line).second) continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::optional<Bytes> read_stream_bytes(int fd, std::size_t limit) {
  struct stat st {};
  const std::size_t expected =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  if (expected > limit) return std::nullopt;
  // Read in place; a file that grows meanwhile is read to its end all the
  // same, up to the limit. One byte beyond it shows that it is too large.
  Bytes bytes(std::min(expected, limit) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > limit) return std::nullopt;
      // Doubling stops at limit + 1; once that much is filled, the check above returns nullopt, so
      // the buffer never exceeds limit + 1 bytes.
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // an I/O error: nothing is imported
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return std::nullopt;
  bytes.resize(used);
  return bytes;
}

std::optional<Bytes> read_file_bytes(const std::string& path, std::size_t limit) {
  if (path.empty()) return std::nullopt;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Bytes> bytes;
  // The stat size is checked before any read, so an oversized file is refused without reading it;
  // read_stream_bytes checks again in case the file grows.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
    bytes = read_stream_bytes(fd, limit);
  }
  ::close(fd);
  return bytes;
}

std::optional<Bytes> read_whole_file(const Text& path) { return read_file_bytes(utf8_from_gbk(path)); }

std::optional<std::vector<Text>> read_keyword_file(const Text& path, Repeats repeats) {
  std::optional<Bytes> bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  return split_keyword_lines(keyword_file_text(std::move(*bytes)), repeats);
}

}  // namespace vennorick
