// The cookie helpers of HttpRequest: reading Set-Cookie headers into a list
// of name/value pairs and writing such lists as Cookie header texts.

#include <string_view>

#include "net/http_request.h"
#include "text/text_cutter.h"

namespace vennorick {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Letter case is ignored for ASCII letters only; the second byte of a GBK
// character may look like a letter and is compared as it is.
bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x81 && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (lower(x) != lower(y)) return false;
  }
  return true;
}

// ';' and '"' are below 0x40 and so never the second byte of a GBK
// character: splitting and replacing them byte by byte is safe.
std::vector<std::string_view> split_at_semicolons(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(';', begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

}  // namespace

void parse_set_cookies(const Text& header_block, std::vector<Cookie>& cookies) {
  std::vector<Text> pieces;
  cut_all_between(header_block, "Set-Cookie:", "\r\n", pieces);
  for (const Text& piece : pieces) {
    for (std::string_view raw : split_at_semicolons(piece)) {
      Text part(raw);
      for (char& c : part)
        if (c == '"') c = '\'';
      const Text name_as_cut = cut_before_first(part, "=");
      const Text value(trim_blanks(cut_after_last(part, name_as_cut + "=")));
      const Text name(trim_blanks(name_as_cut));
      bool known = false;
      for (Cookie& cookie : cookies) {
        if (!same_name_ignoring_case(cookie.first, name)) continue;
        known = true;
        if (!value.empty()) cookie.second = value;
      }
      if (!known && !name.empty() && !value.empty()) cookies.emplace_back(name, value);
    }
  }
}

Text join_cookies(const std::vector<Cookie>& cookies) {
  Text joined;
  for (const auto& [name, value] : cookies) {
    if (value == "-" || value == "''") continue;
    if (!joined.empty()) joined += "; ";
    joined += name + "=" + value;
  }
  return joined;
}

Text merge_cookies(const Text& old_cookies, const Text& new_cookies) {
  std::vector<Cookie> stored;
  auto store = [&stored](const Text& text, bool skip_empty_values) {
    for (std::string_view raw : split_at_semicolons(text)) {
      const std::string_view pair = trim_blanks(raw);
      if (pair.empty()) continue;
      const std::size_t eq = pair.find('=');
      const Text name(trim_blanks(pair.substr(0, eq)));
      const Text value(eq == std::string_view::npos ? std::string_view() : trim_blanks(pair.substr(eq + 1)));
      if (skip_empty_values && value.empty()) continue;
      bool replaced = false;
      for (Cookie& cookie : stored) {
        if (cookie.first == name) {
          cookie.second = value;
          replaced = true;
          break;
        }
      }
      if (!replaced) stored.emplace_back(name, value);
    }
  };
  store(old_cookies, false);
  store(new_cookies, true);
  Text merged;
  for (const auto& [name, value] : stored) {
    if (!merged.empty()) merged += "; ";
    merged += name + "=" + value;
  }
  return merged;
}

}  // namespace vennorick
