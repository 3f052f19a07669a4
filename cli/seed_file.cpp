#include "cli/seed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string_view>

#include "text/text_codec.h"

namespace vennorick::cli {

namespace {

constexpr std::size_t chunk_bytes = 64 * 1024;
// A line is held while it could still become a seed of longest_seed_bytes
// once converted (up to four UTF-8 bytes become one byte of text: "?" for an
// invalid sequence), and a final carriage return.
constexpr std::size_t longest_held_line = longest_seed_bytes * 4 + 1;

// Tells, piece by piece, whether a stream is valid UTF-8 and holds a
// multi-byte sequence. A sequence cut between two pieces is carried over.
class Utf8Check {
 public:
  void feed(std::string_view piece) {
    if (!valid_) return;
    std::string joined;
    if (!carry_.empty()) {
      joined = carry_ + std::string(piece);
      piece = joined;
      carry_.clear();
    }
    std::size_t cut = piece.size();
    for (std::size_t back = 1; back <= 4 && back <= piece.size(); ++back) {
      const unsigned char byte = static_cast<unsigned char>(piece[piece.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) cut = piece.size() - back;
      break;
    }
    const std::string_view whole = piece.substr(0, cut);
    if (!multibyte_) {
      multibyte_ =
          std::any_of(whole.begin(), whole.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    valid_ = is_valid_utf8(whole);
    carry_.assign(piece.substr(cut));
  }
  // True when the whole stream was UTF-8 with a multi-byte sequence.
  bool is_utf8() const { return valid_ && carry_.empty() && multibyte_; }

 private:
  std::string carry_;
  bool valid_ = true;
  bool multibyte_ = false;
};

enum class Encoding { unknown, plain, utf8, utf16le, utf16be };

class SeedReader {
 public:
  // Bytes as the file holds them. False once the text has ended (a zero).
  bool take_raw(std::string_view bytes) {
    if (ended_) return false;
    if (encoding_ == Encoding::unknown) {
      head_.append(bytes);
      if (head_.size() < 3 && !bytes.empty()) return true;  // the mark may still come
      std::string_view head = head_;
      if (head.starts_with("\xEF\xBB\xBF")) {
        encoding_ = Encoding::utf8;
        head.remove_prefix(3);
      } else if (head.starts_with("\xFF\xFE")) {
        encoding_ = Encoding::utf16le;
        head.remove_prefix(2);
      } else if (head.starts_with("\xFE\xFF")) {
        encoding_ = Encoding::utf16be;
        head.remove_prefix(2);
      } else {
        encoding_ = Encoding::plain;
      }
      const std::string first(head);
      head_.clear();
      head_.shrink_to_fit();
      return take_decoded_or_utf16(first);
    }
    return take_decoded_or_utf16(bytes);
  }

  SeedInput finish() {
    if (encoding_ == Encoding::unknown) take_raw({});
    if ((encoding_ == Encoding::utf16le || encoding_ == Encoding::utf16be) && !ended_) {
      if (!odd_.empty() || high_ != 0) utf16_out_ += '?';
      if (!utf16_out_.empty()) take_text(utf16_out_);
    }
    end_line();
    const bool utf8 = encoding_ == Encoding::utf8 || encoding_ == Encoding::utf16le || encoding_ == Encoding::utf16be ||
                      (encoding_ == Encoding::plain && check_.is_utf8());
    SeedInput input;
    input.skipped_long = skipped_long_;
    std::vector<Text>& seeds = lines_;
    // Converted one at a time, so that only one seed is held twice.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      if (utf8) {
        seeds[i] = gbk_from_utf8(seeds[i]);
      } else if (seeds[i].find('\x80') != Text::npos) {
        seeds[i] = text_from_cp936(seeds[i]);  // code page 936's euro sign
      }
      if (seeds[i].size() > longest_seed_bytes) {
        ++input.skipped_long;
        continue;
      }
      if (kept != i) seeds[kept] = std::move(seeds[i]);
      ++kept;
    }
    seeds.resize(kept);
    drop_repeats(seeds);
    input.seeds = std::move(seeds);
    return input;
  }

 private:
  bool take_decoded_or_utf16(std::string_view bytes) {
    if (encoding_ != Encoding::utf16le && encoding_ != Encoding::utf16be) return take_text(bytes);
    utf16_out_.clear();
    for (char c : bytes) {
      odd_ += c;
      if (odd_.size() < 2) continue;
      const unsigned char a = static_cast<unsigned char>(odd_[0]), b = static_cast<unsigned char>(odd_[1]);
      odd_.clear();
      const std::uint32_t unit = encoding_ == Encoding::utf16le ? (a | (b << 8)) : ((a << 8) | b);
      if (!put_utf16_unit(unit)) break;
    }
    const bool going = take_text(utf16_out_);
    utf16_out_.clear();
    return going && !ended_;
  }

  // False at a zero character, which ends the text.
  bool put_utf16_unit(std::uint32_t unit) {
    if (high_ != 0) {
      const std::uint32_t high = high_;
      high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        put_code_point(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        return true;
      }
      utf16_out_ += '?';  // a lone high surrogate
    }
    if (unit == 0) {
      ended_ = true;
      return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      utf16_out_ += '?';
    } else {
      put_code_point(unit);
    }
    return true;
  }

  void put_code_point(std::uint32_t cp) {
    std::string& out = utf16_out_;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Text in UTF-8 or GBK, split into lines.
  bool take_text(std::string_view text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
      text = text.substr(0, zero);
      ended_ = true;
    }
    if (encoding_ == Encoding::plain) check_.feed(text);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view part = text.substr(0, end);
      if (!too_long_) {
        if (line_.size() + part.size() > longest_held_line) {
          too_long_ = true;
          line_.clear();
          line_.shrink_to_fit();
        } else {
          line_.append(part);
        }
      }
      if (end == std::string_view::npos) break;
      end_line();
      text.remove_prefix(end + 1);
    }
    return !ended_;
  }

  void end_line() {
    if (too_long_) {
      ++skipped_long_;
    } else {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      if (!line_.empty()) lines_.push_back(line_);
    }
    line_.clear();
    too_long_ = false;
  }

  // Keeps the first of each group of equal seeds, in order, with one index
  // per seed beside them rather than a hash set of copies.
  static void drop_repeats(std::vector<Text>& seeds) {
    std::vector<std::size_t> order(seeds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return seeds[a] < seeds[b]; });
    std::vector<bool> repeat(seeds.size(), false);
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (seeds[order[k]] == seeds[order[k - 1]]) repeat[order[k]] = true;
    }
    order.clear();
    order.shrink_to_fit();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      if (repeat[i]) continue;
      if (kept != i) seeds[kept] = std::move(seeds[i]);
      ++kept;
    }
    seeds.resize(kept);
    seeds.shrink_to_fit();
  }

  Encoding encoding_ = Encoding::unknown;
  std::string head_;
  std::string odd_;         // a UTF-16 byte waiting for its pair
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low half
  std::string utf16_out_;
  Utf8Check check_;
  std::string line_;
  bool too_long_ = false;
  bool ended_ = false;
  std::size_t skipped_long_ = 0;
  std::vector<Text> lines_;
};

SeedInput failure(const std::string& name, const std::string& reason) {
  SeedInput input;
  input.error = "cannot read " + name + ": " + reason;
  return input;
}

const char* too_large = "it is larger than 1 GiB";

}  // namespace

SeedInput read_seed_stream(int fd, const std::string& name) {
  SeedReader reader;
  std::string chunk(chunk_bytes, '\0');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(name, std::strerror(errno));
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total > largest_seed_file_bytes) return failure(name, too_large);
    if (!reader.take_raw(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) break;
  }
  return reader.finish();
}

SeedInput read_seed_file(const std::string& path) {
  if (path == "-") return read_seed_stream(0, "standard input");
  const std::string name = "'" + path + "'";
  if (path.empty()) return failure(name, std::strerror(ENOENT));
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(name, std::strerror(errno));
  struct stat st {};
  SeedInput input;
  if (::fstat(fd, &st) != 0) {
    input = failure(name, std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    input = failure(name, "it is a folder");
  } else if (!S_ISREG(st.st_mode)) {
    input = failure(name, "it is not a regular file");
  } else if (static_cast<std::uint64_t>(st.st_size) > largest_seed_file_bytes) {
    input = failure(name, too_large);
  } else {
    input = read_seed_stream(fd, name);
  }
  ::close(fd);
  return input;
}

}  // namespace vennorick::cli
