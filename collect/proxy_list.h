#pragma once
// Proxy addresses as a user lists them, one a line ("http://user:pw@host:port",
// "socks5://host:port"): checked before a run, so that a bad line is named
// by file and line and nothing is asked, and shown with the password masked
// wherever a front end prints them. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennorick {

// One address: "TYPE://[USER[:PASSWORD]@]HOST:PORT[/]". TYPE is http,
// socks5 or socks5h (the proxy resolves the service's name), in any letter
// case; without "TYPE://" it is http. HOST is a name, an IPv4 address or an
// IPv6 address in brackets; PORT 1 to 65535. USER and PASSWORD may be
// percent-encoded ("%40" for "@"); a PASSWORD may also hold a raw ':' or
// '@' (the login ends at the last '@'). Returns the address as
// HttpRequest::set_proxy takes it (type in lower case, login
// percent-encoded), or nothing with error set to why. The message never
// quotes the address, so that a password in a bad line is not shown.
std::optional<std::string> parse_proxy_address(std::string_view text, std::string& error);

// A proxy list file's text: one address a line (CRLF or LF); blank lines
// and lines whose first non-blank character is '#' are skipped. Appends the
// addresses in order to proxies and returns true, or returns false at the
// first bad line with error "FILE:LINE: why" (proxies then unchanged).
bool parse_proxy_list(std::string_view text, const std::string& file_name, std::vector<std::string>& proxies,
                      std::string& error);

// address with a password replaced by "***": "http://user:***@host:8080".
// Works on any text (the part between "://" and the last '@' is the login),
// and leaves an address without a password as it is.
std::string masked_proxy(std::string_view address);

}  // namespace vennorick
