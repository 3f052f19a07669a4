// HttpRequest through proxies: a real forward proxy (tinyproxy, started
// here on loopback) and a SOCKS5 proxy of the test's own, with and without
// a login; and whose fault a failure was: the proxy's (not reached, login
// or handshake refused) or the service's behind it.

#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/http_request.h"
#include "tests/net/socks5_server.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tinyproxy.h"

namespace vennorick {
namespace {

using test::closed_port;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::reply_with;
using test::Socks5Server;
using test::TinyproxyProcess;
using test::via_name;

HttpOutcome get_through(HttpRequest& request, const std::string& proxy, const std::string& url) {
  request.set_proxy(proxy);
  request.open(HttpMethod::get, url);
  request.send();
  return request.last_outcome();
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A listening socket whose queue is full and that never accepts: a
// connection to it is never taken (its SYN goes unanswered), as with a
// proxy behind a firewall that drops packets.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(HttpProxy, AnHttpProxyCarriesTheRequestAndTheObjectChangesProxiesBetweenRequests) {
  REQUIRE_TINYPROXY();
  START_TINYPROXY(alpha, "alpha");
  START_TINYPROXY(beta, "beta");
  LoopbackServer service(reply_with(200, "answer"));  // ends before the proxies

  HttpRequest request;
  const std::string url = service.base_url() + "/su?wd=1";
  for (const std::string& proxy : {alpha.address(), beta.address(), std::string(), alpha.address()}) {
    SCOPED_TRACE(proxy);
    const HttpOutcome outcome = get_through(request, proxy, url);
    EXPECT_EQ(outcome.failure, HttpFailure::none);
    EXPECT_EQ(outcome.proxy, ProxyFailure::none);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(request.response_body(), "answer");
  }
  const std::vector<LoopbackRequest> seen = service.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(via_name(seen[0]), "alpha");
  EXPECT_EQ(via_name(seen[1]), "beta");
  EXPECT_EQ(via_name(seen[2]), "");  // straight to the service again
  EXPECT_EQ(via_name(seen[3]), "alpha");
  EXPECT_EQ(seen[0].target, "/su?wd=1");
}

TEST(HttpProxy, TheEnvironmentsProxyVariablesAreNotFollowed) {
  REQUIRE_TINYPROXY();
  START_TINYPROXY(alpha, "alpha");
  START_TINYPROXY(beta, "beta");
  LoopbackServer service(reply_with(200, "answer"));  // ends before the proxies
  // no_proxy would send a request for 127.0.0.1 around the proxy; http_proxy
  // would send a direct one through another.
  const ScopedEnv no_proxy("no_proxy", "127.0.0.1,localhost");
  const ScopedEnv no_proxy_upper("NO_PROXY", "*");
  const ScopedEnv http_proxy("http_proxy", beta.address().c_str());

  HttpRequest through;
  EXPECT_EQ(get_through(through, alpha.address(), service.base_url() + "/").failure, HttpFailure::none);
  HttpRequest direct;
  EXPECT_EQ(get_through(direct, "", service.base_url() + "/").failure, HttpFailure::none);
  const std::vector<LoopbackRequest> seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(via_name(seen[0]), "alpha");
  EXPECT_EQ(via_name(seen[1]), "");
}

TEST(HttpProxy, AProxyLoginIsSentAndAMissingOneIsTheProxysFailure) {
  REQUIRE_TINYPROXY();
  // The services are made after the proxy and so end before it: their
  // threads are joined before the proxy's folder is removed, and no file
  // descriptor number they used is reused meanwhile.
  START_TINYPROXY(proxy, "gamma", "user", "s3cret");
  LoopbackServer service(reply_with(200, "answer"));
  LoopbackServer tls_service(reply_with(200, "secret answer"), test::LoopbackTls::self_signed);

  HttpRequest request;
  request.ignore_certificate_errors(true);
  HttpOutcome outcome = get_through(request, proxy.address_with_login(), service.base_url() + "/a");
  EXPECT_EQ(outcome.failure, HttpFailure::none);
  EXPECT_EQ(request.response_body(), "answer");
  // https goes through a CONNECT tunnel with the same login.
  outcome = get_through(request, proxy.address_with_login(), tls_service.base_url() + "/b");
  EXPECT_EQ(outcome.failure, HttpFailure::none);
  EXPECT_EQ(request.response_body(), "secret answer");
  ASSERT_EQ(service.request_count(), 1u);
  EXPECT_EQ(via_name(service.requests()[0]), "gamma");
  EXPECT_EQ(tls_service.request_count(), 1u);

  // Without the login: 407 to the request, and to the CONNECT of https.
  for (const std::string& url : {service.base_url() + "/c", tls_service.base_url() + "/d"}) {
    SCOPED_TRACE(url);
    outcome = get_through(request, proxy.address(), url);
    EXPECT_EQ(outcome.failure, HttpFailure::no_connection);
    EXPECT_EQ(outcome.proxy, ProxyFailure::handshake);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(request.response_body(), "");
  }
  EXPECT_EQ(service.request_count(), 1u);
  EXPECT_EQ(tls_service.request_count(), 1u);
}

TEST(HttpProxy, ASocks5ProxyCarriesTheRequestWithItsLogin) {
  LoopbackServer service(reply_with(200, "answer"));
  // A password with the characters a URL gives a meaning: percent-encoded.
  Socks5Server socks("user", "p@ss:w/rd");
  const std::string port = std::to_string(socks.port());
  HttpRequest request;

  HttpOutcome outcome =
      get_through(request, "socks5://user:p%40ss%3Aw%2Frd@127.0.0.1:" + port, service.base_url() + "/a");
  EXPECT_EQ(outcome.failure, HttpFailure::none);
  EXPECT_EQ(request.response_body(), "answer");
  // socks5h: the proxy resolves the service's name.
  outcome = get_through(request, "socks5h://user:p%40ss%3Aw%2Frd@127.0.0.1:" + port,
                        "http://localhost:" + std::to_string(service.port()) + "/b");
  EXPECT_EQ(outcome.failure, HttpFailure::none);
  EXPECT_EQ(request.response_body(), "answer");
  EXPECT_EQ(service.request_count(), 2u);
  EXPECT_EQ(socks.targets(),
            (std::vector<std::string>{service.host_port(), "localhost:" + std::to_string(service.port())}));

  // A wrong password: the proxy refuses the login.
  outcome = get_through(request, "socks5://user:wrong@127.0.0.1:" + port, service.base_url() + "/c");
  EXPECT_EQ(outcome.failure, HttpFailure::no_connection);
  EXPECT_EQ(outcome.proxy, ProxyFailure::handshake);
  EXPECT_EQ(socks.refused_logins(), 1u);
  EXPECT_EQ(service.request_count(), 2u);
}

TEST(HttpProxy, AFailureSaysWhetherItWasTheProxysOrTheServicesBehindIt) {
  REQUIRE_TINYPROXY();
  START_TINYPROXY(tiny, "alpha");
  LoopbackServer service(reply_with(200, "answer"));  // ends before the proxy
  Socks5Server socks;
  Socks5Server locked("user", "pw");
  FullListener full;
  const std::string closed = std::to_string(closed_port());
  const std::string service_url = service.base_url() + "/";
  struct Case {
    const char* name;
    std::string proxy;
    std::string url;
    int timeout_ms;
    HttpFailure failure;
    ProxyFailure proxy_failure;
    long status;
  };
  const Case cases[] = {
      // The proxy's.
      {"http proxy on a closed port", "http://127.0.0.1:" + closed, service_url, 0, HttpFailure::no_connection,
       ProxyFailure::unreachable, 0},
      {"socks5 proxy on a closed port", "socks5://127.0.0.1:" + closed, service_url, 0, HttpFailure::no_connection,
       ProxyFailure::unreachable, 0},
      // A label longer than DNS allows: the name fails without a query to a
      // name server.
      {"proxy name that does not resolve", "http://" + std::string(70, 'x') + ".invalid:3128", service_url, 0,
       HttpFailure::no_connection, ProxyFailure::unreachable, 0},
      {"proxy that never takes the connection", "http://127.0.0.1:" + std::to_string(full.port()), service_url, 300,
       HttpFailure::no_connection, ProxyFailure::unreachable, 0},
      {"socks5 proxy that wants a login not given", "socks5://127.0.0.1:" + std::to_string(locked.port()), service_url,
       0, HttpFailure::no_connection, ProxyFailure::handshake, 0},
      // The service's, behind a working proxy.
      {"http proxy, service down (the proxy answers 500)", tiny.address(), "http://127.0.0.1:" + closed + "/", 0,
       HttpFailure::none, ProxyFailure::none, 500},
      {"http proxy tunnel, service down (CONNECT answered 500)", tiny.address(), "https://127.0.0.1:" + closed + "/", 0,
       HttpFailure::no_connection, ProxyFailure::none, 0},
      {"socks5 proxy, service down (connection refused)", "socks5://127.0.0.1:" + std::to_string(socks.port()),
       "http://127.0.0.1:" + closed + "/", 0, HttpFailure::no_connection, ProxyFailure::none, 0},
      {"socks5h proxy, service name unknown", "socks5h://127.0.0.1:" + std::to_string(socks.port()),
       "http://no-such-service.invalid/", 0, HttpFailure::no_connection, ProxyFailure::none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    // After an answer through a working proxy, so that nothing of the last
    // exchange is taken for this one.
    ASSERT_EQ(get_through(request, tiny.address(), service_url).failure, HttpFailure::none);
    if (c.timeout_ms > 0) request.set_timeouts(c.timeout_ms);
    const HttpOutcome outcome = get_through(request, c.proxy, c.url);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.proxy, c.proxy_failure);
    EXPECT_EQ(outcome.status, c.status);
    if (c.proxy_failure != ProxyFailure::none) {
      EXPECT_EQ(request.response_body(), "");
    }
  }
}

TEST(HttpProxy, WithoutAProxyNoFailureIsTheProxys) {
  HttpRequest request;
  request.open(HttpMethod::get, "http://127.0.0.1:" + std::to_string(closed_port()) + "/");
  request.send();
  EXPECT_EQ(request.last_outcome().failure, HttpFailure::no_connection);
  EXPECT_EQ(request.last_outcome().proxy, ProxyFailure::none);
}

}  // namespace
}  // namespace vennorick
