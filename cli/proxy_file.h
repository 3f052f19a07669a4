#pragma once
// The collect command's proxy list (--proxies FILE): one proxy a line, read
// and checked before anything runs (collect/proxy_list.h says what a line
// may hold).

#include <string>
#include <vector>

namespace vennorick::cli {

// The largest proxy file read.
inline constexpr std::size_t largest_proxy_file_bytes = std::size_t{16} << 20;

struct ProxyFile {
  std::vector<std::string> proxies;  // as HttpRequest::set_proxy takes them, in file order
  // Set when the list cannot be used; the whole message, passwords never in it.
  std::string error;
  // The file could not be read at all ("cannot read 'FILE': reason"), as
  // opposed to a bad line or a list without a proxy (a usage error).
  bool unreadable = false;
};

// path must name a regular file of at most largest_proxy_file_bytes.
ProxyFile read_proxy_file(const std::string& path);

}  // namespace vennorick::cli
