#include "shell/proxy_lines.h"

#include <cctype>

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

bool is_proxy_address(std::string_view text) {
  std::string_view rest;
  if (starts_with_nocase(text, "http://")) {
    rest = text.substr(7);
  } else if (starts_with_nocase(text, "socks5://")) {
    rest = text.substr(9);
  } else {
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);  // "http://host:port/"
  if (rest.empty() || rest.find_first_of(" \t/?#") != std::string_view::npos) return false;
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    if (at == 0) return false;  // "@host": a user is named when there is an '@'
    rest = rest.substr(at + 1);
  }
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  long number = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return false;
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';  // an IPv6 address
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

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
    if (is_proxy_address(line)) {
      out.proxies.emplace_back(line);
    } else {
      out.bad_lines.push_back(number);
    }
  }
  return out;
}

}  // namespace vennorick
