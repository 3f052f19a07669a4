/*
 * Reads the branding file beside the program and peels its layers in turn to find an official name
 * for the caption. The hex reader turns pairs of digits into bytes and passes them through the
 * key-stream XOR. The Base64 reader strips blanks and line breaks before it decodes.
 * official_name_from_branding chains these readers in the order of the layers, and apply changes
 * the window only when a name comes out.
 */
#include "shell/branding_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>

#include "lists/keyword_file.h"
#include "text/text_codec.h"
#include "text/text_cutter.h"

namespace vennorick {

namespace {

// Real branding files are a few hundred bytes; anything this large is not one.
constexpr std::size_t max_branding_file_bytes = 16u << 20;

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A return of -1 marks a character that is not a hexadecimal digit; the caller then gives up on
// the whole text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Bytes branding_key_stream_xor(std::string_view data, std::string_view key) {
  if (key.empty()) return Bytes(data);
  std::array<unsigned char, 256> s{};
  for (int x = 0; x < 256; ++x) s[x] = static_cast<unsigned char>(x);
  // i and j hold their index plus one from step to step, unlike textbook RC4.
  unsigned j = 0;
  for (unsigned x = 0; x < 256; ++x) {
    const auto k = static_cast<unsigned char>(key[x % key.size()]);
    // j holds the swap target plus one, so s[x] trades places with s[j - 1], and each step's sum
    // carries that extra one forward.
    j = ((j + s[x] + k) % 256) + 1;
    std::swap(s[x], s[j - 1]);
  }
  Bytes out;
  out.reserve(data.size());
  unsigned i = 0;
  j = 0;
  for (char b : data) {
    // i moves by two, not by one: starting from 0 it goes 2, 4, 6, so the bytes use s[1], s[3],
    // s[5], where textbook RC4 uses s[1], s[2], s[3].
    i = ((i + 1) % 256) + 1;
    j = ((j + s[i - 1]) % 256) + 1;
    std::swap(s[i - 1], s[j - 1]);
    const unsigned t = ((s[i - 1] + s[j - 1]) % 256) + 1;
    out.push_back(static_cast<char>(static_cast<unsigned char>(b) ^ s[t - 1]));
  }
  return out;
}

Text unscramble_hex_rc4(std::string_view text, std::string_view key) {
  Bytes data;
  data.reserve(text.size() / 2 + 1);
  int high = -1;
  for (char c : text) {
    if (c == ',') continue;
    const int v = hex_value(c);
    if (v < 0) return Text();
    if (high < 0) {
      high = v;
    } else {
      data.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) data.push_back(static_cast<char>(high));  // a lone last digit counts alone
  return bytes_as_text(branding_key_stream_xor(data, key));
}

Text decode_base64_text(std::string_view text) {
  Text clean;
  clean.reserve(text.size());
  for (std::size_t p = 0; p < text.size();) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == 0x20) {
      ++p;
    } else if (c >= 0x81 && p + 1 < text.size()) {
      if (c != 0xA1 || static_cast<unsigned char>(text[p + 1]) != 0xA1) clean.append(text.substr(p, 2));
      p += 2;
    } else {
      clean.push_back(text[p]);
      ++p;
    }
  }
  Text compact;
  compact.reserve(clean.size());
  for (std::size_t p = 0; p < clean.size(); ++p) {
    if (clean[p] == '\r' && p + 1 < clean.size() && clean[p + 1] == '\n') {
      ++p;
      continue;
    }
    compact.push_back(clean[p]);
  }

  const std::size_t len = compact.size();
  // A last group shorter than four characters counts as a whole group, with zeros in its empty
  // places.
  const std::size_t groups = len / 4 + (len % 4 != 0 ? 1 : 0);
  Bytes out;
  out.reserve(groups * 3);
  // A group cut short by a byte outside the alphabet keeps the values the
  // previous group left in its unread places.
  unsigned v[4] = {0, 0, 0, 0};
  int e = 5;
  for (std::size_t g = 0; g < groups; ++g) {
    e = 5;
    for (int k = 0; k < 4; ++k) {
      const std::size_t pos = g * 4 + static_cast<std::size_t>(k);
      if (pos >= len) {
        v[k] = 0;
        continue;
      }
      const std::size_t found = base64_alphabet.find(compact[pos]);
      if (found == std::string_view::npos) {
        e = k + 1;
        break;
      }
      v[k] = static_cast<unsigned>(found);
    }
    out.push_back(static_cast<char>(((v[0] << 2) | (v[1] >> 4)) & 0xFF));
    out.push_back(static_cast<char>(((v[1] << 4) | (v[2] >> 2)) & 0xFF));
    out.push_back(static_cast<char>(((v[2] << 6) | v[3]) & 0xFF));
  }
  // Only the last group's e counts here: "=" in place 2 gives e = 3 and drops 2 of that group's 3
  // bytes, and "=" in place 3 gives e = 4 and drops 1.
  if (groups > 0 && e < 5) out.resize(out.size() - std::min<std::size_t>(out.size(), 5 - e));
  return bytes_as_text(out);
}

Text official_name_from_branding(std::string_view file_bytes) {
  Text t = bytes_as_text(file_bytes);
  t = unscramble_hex_rc4(t, "PLwand7");
  t = decode_base64_text(t);
  t = unscramble_hex_rc4(t, "PLwand4");
  t = url_decode(t, true);
  return cut_between(t, gbk("官方名称＝") + "\"", "\"");
}

BrandingReader::BrandingReader(WindowPort& window, ProgramPaths paths) : window_(window), paths_(std::move(paths)) {}

bool BrandingReader::apply() {
  const Text path = paths_.program_dir + "/VXsoft.dll";
  struct stat info {};
  // Returns false only when no regular file is there; a file that is too large or cannot be read
  // still counts as present, and apply returns true without a name.
  if (::stat(utf8_from_gbk(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::size_t>(info.st_size) > max_branding_file_bytes) return true;
  const std::optional<Bytes> bytes = read_whole_file(path);
  if (!bytes) return true;
  official_name_ = official_name_from_branding(*bytes);
  if (!official_name_.empty()) window_.set_caption(official_name_ + " " + window_.caption());
  return true;
}

}  // namespace vennorick
