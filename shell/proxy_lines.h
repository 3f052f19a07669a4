#pragma once
// The window's proxy field: one proxy a line, as the settings of polite
// collection take them (session/request_limits.h).

#include <string>
#include <string_view>
#include <vector>

namespace vennorick {

// http://[user:password@]host:port or socks5://[user:password@]host:port,
// as collect/proxy_list.h reads an address.
bool is_proxy_address(std::string_view text);

struct ProxyLines {
  std::vector<std::string> proxies;  // the good lines, in order, as parse_proxy_address gives them
  std::vector<int> bad_lines;        // 1-based numbers of the lines that name no proxy
};

// Blank lines and lines starting with '#' are skipped; "\r\n" and "\n" end
// lines alike.
ProxyLines parse_proxy_lines(std::string_view text);

}  // namespace vennorick
