#include "shell/proxy_lines.h"

#include <cctype>
#include <optional>
#include <utility>

#include "collect/proxy_list.h"

namespace vennorick {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// The window takes a line only with its type written out, http:// or
// socks5:// (a bare HOST:PORT and socks5h:// are the command line's); what
// the rest may hold, and the form a run is given, are the core's
// (collect/proxy_list.h), so that a login is percent-encoded as the
// command line's is.
std::optional<std::string> window_proxy(std::string_view text) {
  if (!starts_with_nocase(text, "http://") && !starts_with_nocase(text, "socks5://")) return std::nullopt;
  std::string error;
  return parse_proxy_address(text, error);
}

bool is_proxy_address(std::string_view text) { return window_proxy(text).has_value(); }

ProxyLines parse_proxy_lines(std::string_view text) {
  ProxyLines out;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (std::optional<std::string> proxy = window_proxy(line)) {
      out.proxies.push_back(std::move(*proxy));
    } else {
      out.bad_lines.push_back(number);
    }
  }
  return out;
}

}  // namespace vennorick
