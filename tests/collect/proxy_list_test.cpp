// Proxy addresses as a user lists them: which lines are good (and what
// HttpRequest gets from them), why the others are not, the file's line
// numbers, and the masked password.

#include "collect/proxy_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vennorick {
namespace {

struct GoodLine {
  const char* line;
  const char* address;  // as HttpRequest::set_proxy gets it
};

class GoodProxyLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodProxyLine, IsTakenAsThisAddress) {
  std::string error;
  const std::optional<std::string> address = parse_proxy_address(GetParam().line, error);
  ASSERT_TRUE(address) << error;
  EXPECT_EQ(*address, GetParam().address);
  EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodProxyLine,
    ::testing::Values(GoodLine{"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                      GoodLine{"http://proxy.example.com:3128/", "http://proxy.example.com:3128"},
                      GoodLine{"HTTP://Proxy-1.example_net:80", "http://Proxy-1.example_net:80"},
                      GoodLine{"  socks5://10.0.0.1:1080 \r", "socks5://10.0.0.1:1080"},
                      GoodLine{"socks5h://proxy.example.com:1080", "socks5h://proxy.example.com:1080"},
                      GoodLine{"127.0.0.1:8080", "http://127.0.0.1:8080"},
                      GoodLine{"http://user:pw@host:8080", "http://user:pw@host:8080"},
                      GoodLine{"socks5://user:pw@[::1]:1080", "socks5://user:pw@[::1]:1080"},
                      GoodLine{"http://[2001:db8::1]:3128", "http://[2001:db8::1]:3128"},
                      GoodLine{"http://user@host:8080", "http://user@host:8080"},
                      GoodLine{"http://user:@host:8080", "http://user:@host:8080"},
                      // The login is percent-encoded for libcurl whatever it holds.
                      GoodLine{"http://us%40er:p%3Aw@host:8080", "http://us%40er:p%3Aw@host:8080"},
                      GoodLine{"http://user:p@ss:w/rd@host:8080", "http://user:p%40ss%3Aw%2Frd@host:8080"},
                      GoodLine{"http://用户:密码@host:1", "http://%E7%94%A8%E6%88%B7:%E5%AF%86%E7%A0%81@host:1"},
                      GoodLine{"http://host:065535", "http://host:65535"}));

struct BadLine {
  const char* line;
  const char* error;
};

class BadProxyLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadProxyLine, IsRefusedWithThisReason) {
  std::string error;
  EXPECT_FALSE(parse_proxy_address(GetParam().line, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadProxyLine,
    ::testing::Values(
        BadLine{"", "no proxy address"},
        BadLine{"ftp://host:21", "unknown proxy type 'ftp' (http://, socks5:// or socks5h://)"},
        BadLine{"https://host:443", "unknown proxy type 'https' (http://, socks5:// or socks5h://)"},
        BadLine{"socks4://host:1080", "unknown proxy type 'socks4' (http://, socks5:// or socks5h://)"},
        BadLine{"://host:1", "unknown proxy type (http://, socks5:// or socks5h://)"},
        BadLine{"http://host", "no port (TYPE://HOST:PORT)"},
        BadLine{"http://host:", "the port is no number from 1 to 65535"},
        BadLine{"http://host:0", "the port is no number from 1 to 65535"},
        BadLine{"http://host:65536", "the port is no number from 1 to 65535"},
        BadLine{"http://host:80x", "the port is no number from 1 to 65535"},
        // A provider's "host:port:user:password" line: refused, and its
        // password is not quoted in the reason.
        BadLine{"1.2.3.4:8080:user:s3cret", "a host name holds only letters, digits, '-', '.' and '_'"},
        BadLine{"http://:8080", "no host"}, BadLine{"http://user:pw@:8080", "no host"},
        BadLine{"http://host:8080/path", "a proxy address has no path (TYPE://HOST:PORT)"},
        BadLine{"http://host:8080?x=1", "a proxy address has no path (TYPE://HOST:PORT)"},
        BadLine{"http://ho st:8080",
                "a blank or a control character inside the proxy address (write it as %XX in a login)"},
        BadLine{"http://host\x01:8080",
                "a blank or a control character inside the proxy address (write it as %XX in a login)"},
        BadLine{"http://:pw@host:8080", "a login without a user name (USER:PASSWORD@HOST:PORT)"},
        BadLine{"http://user:50%@host:8080", "a broken percent escape in the login (a '%' needs two hex digits)"},
        BadLine{"http://us%zzer:pw@host:8080", "a broken percent escape in the login (a '%' needs two hex digits)"},
        BadLine{"http://[::1:8080", "an IPv6 address without its ']'"},
        BadLine{"http://[::1]", "no port (TYPE://HOST:PORT)"},
        BadLine{"http://[::1]x:80", "something between ']' and the port"}, BadLine{"http://[]:80", "no host"},
        BadLine{"http://[::g]:80", "an IPv6 address holds only hex digits, ':' and '.'"}));

TEST(ProxyList, AFileSkipsBlankAndCommentLinesAndNamesTheFirstBadLine) {
  std::vector<std::string> proxies = {"http://earlier:1"};
  std::string error;
  ASSERT_TRUE(
      parse_proxy_list("\xEF\xBB\xBF# my proxies\r\n"
                       "http://a:1\r\n"
                       "\r\n"
                       "   \t\n"
                       "  # socks5://commented:1\n"
                       "socks5://u:p@b:2\n"
                       "c:3",
                       "proxies.txt", proxies, error))
      << error;
  EXPECT_EQ(proxies, (std::vector<std::string>{"http://earlier:1", "http://a:1", "socks5://u:p@b:2", "http://c:3"}));

  std::vector<std::string> untouched = {"http://earlier:1"};
  EXPECT_FALSE(
      parse_proxy_list("# list\nhttp://a:1\n\nhttp://user:s3cret@b\nhttp://c:3\n", "/etc/p.txt", untouched, error));
  EXPECT_EQ(error, "/etc/p.txt:4: no port (TYPE://HOST:PORT)");
  EXPECT_EQ(error.find("s3cret"), std::string::npos);
  EXPECT_EQ(untouched, std::vector<std::string>{"http://earlier:1"});

  std::vector<std::string> none;
  EXPECT_TRUE(parse_proxy_list("# nothing yet\n\n", "p.txt", none, error));
  EXPECT_TRUE(none.empty());
}

TEST(ProxyList, APasswordIsMaskedAndNothingElse) {
  struct Case {
    const char* address;
    const char* shown;
  };
  const Case cases[] = {
      {"http://user:s3cret@host:8080", "http://user:***@host:8080"},
      {"socks5h://user:p%40ss%3Aw%2Frd@[::1]:1080", "socks5h://user:***@[::1]:1080"},
      {"http://host:8080", "http://host:8080"},
      {"http://user@host:8080", "http://user@host:8080"},
      {"http://user:@host:8080", "http://user:@host:8080"},
      // Text that is no address is masked the same way.
      {"user:pw@host:1", "user:***@host:1"},
      {"http://user:p@ss@host:1", "http://user:***@host:1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(masked_proxy(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace vennorick
