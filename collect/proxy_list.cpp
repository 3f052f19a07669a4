#include "collect/proxy_list.h"

#include <algorithm>
#include <charconv>

namespace vennorick {

namespace {

constexpr std::string_view known_types[] = {"http", "socks5", "socks5h"};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes undone; nothing when one is broken.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int high = hex_value(s[i + 1]);
    const int low = hex_value(s[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Every byte but the unreserved ones of RFC 3986 as %XX, so that libcurl
// reads the login back exactly, whatever it holds.
std::string percent_encoded(std::string_view s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

bool host_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::optional<std::string> fail(std::string& error, std::string message) {
  error = std::move(message);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_proxy_address(std::string_view text, std::string& error) {
  text = trimmed(text);
  if (text.empty()) return fail(error, "no proxy address");
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      return fail(error, "a blank or a control character inside the proxy address (write it as %XX in a login)");
    }
  }

  std::string type = "http";
  std::string_view rest = text;
  if (const std::size_t sep = text.find("://"); sep != std::string_view::npos) {
    type.clear();
    for (char c : text.substr(0, sep)) type += lower(c);
    rest = text.substr(sep + 3);
    bool known = false;
    for (std::string_view t : known_types) known = known || t == type;
    if (!known) {
      // The type is shown only when it looks like one: it never holds a login.
      bool plain = !type.empty() && type.size() <= 16;
      for (char c : type) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
      return fail(error, (plain ? "unknown proxy type '" + type + "'" : std::string("unknown proxy type")) +
                             " (http://, socks5:// or socks5h://)");
    }
  }

  // The login ends at the last '@'; what follows is HOST:PORT.
  std::string login;
  std::string_view host_port = rest;
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = rest.substr(0, at);
    host_port = rest.substr(at + 1);
    const std::size_t colon = user_info.find(':');
    const std::optional<std::string> user = percent_decoded(user_info.substr(0, colon));
    const std::optional<std::string> password =
        colon == std::string_view::npos ? std::optional<std::string>("") : percent_decoded(user_info.substr(colon + 1));
    if (!user || !password) return fail(error, "a broken percent escape in the login (a '%' needs two hex digits)");
    if (user->empty()) return fail(error, "a login without a user name (USER:PASSWORD@HOST:PORT)");
    login = percent_encoded(*user);
    if (colon != std::string_view::npos) login += ":" + percent_encoded(*password);
    login += "@";
  }
  if (!host_port.empty() && host_port.back() == '/') host_port.remove_suffix(1);
  if (host_port.find_first_of("/?#") != std::string_view::npos) {
    return fail(error, "a proxy address has no path (TYPE://HOST:PORT)");
  }

  std::string_view host;
  std::string_view port;
  if (!host_port.empty() && host_port.front() == '[') {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return fail(error, "an IPv6 address without its ']'");
    host = host_port.substr(0, close + 1);
    const std::string_view after = host_port.substr(close + 1);
    if (after.empty()) return fail(error, "no port (TYPE://HOST:PORT)");
    if (after.front() != ':') return fail(error, "something between ']' and the port");
    port = after.substr(1);
    if (host.size() == 2) return fail(error, "no host");
    for (char c : host.substr(1, host.size() - 2)) {
      if (hex_value(c) < 0 && c != ':' && c != '.')
        return fail(error, "an IPv6 address holds only hex digits, ':' and '.'");
    }
  } else {
    const std::size_t colon = host_port.rfind(':');
    if (colon == std::string_view::npos) return fail(error, "no port (TYPE://HOST:PORT)");
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
    if (host.empty()) return fail(error, "no host");
    for (char c : host) {
      if (!host_character(c)) return fail(error, "a host name holds only letters, digits, '-', '.' and '_'");
    }
  }
  int port_number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), port_number);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || port_number < 1 || port_number > 65535) {
    return fail(error, "the port is no number from 1 to 65535");
  }
  return type + "://" + login + std::string(host) + ":" + std::to_string(port_number);
}

bool parse_proxy_list(std::string_view text, const std::string& file_name, std::vector<std::string>& proxies,
                      std::string& error) {
  std::vector<std::string> found;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // A UTF-8 byte-order mark before the first line is no part of it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    std::string why;
    std::optional<std::string> address = parse_proxy_address(line, why);
    if (!address) {
      error = file_name + ":" + std::to_string(line_number) + ": " + why;
      return false;
    }
    found.push_back(std::move(*address));
  }
  proxies.insert(proxies.end(), found.begin(), found.end());
  return true;
}

std::string masked_proxy(std::string_view address) {
  const std::size_t sep = address.find("://");
  const std::size_t login_start = sep == std::string_view::npos ? 0 : sep + 3;
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < login_start) return std::string(address);
  const std::size_t colon = address.find(':', login_start);
  if (colon == std::string_view::npos || colon > at || colon + 1 == at) return std::string(address);
  return std::string(address.substr(0, colon + 1)) + "***" + std::string(address.substr(at));
}

}  // namespace vennorick
