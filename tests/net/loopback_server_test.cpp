// The loopback server is the ground of every network test: its delays,
// hangs and stop() must behave, or those tests hang or pass by accident.

#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "net/http_request.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

int connect_raw(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(LoopbackServerTest, EveryTargetReachesTheHandlerAsSent) {
  LoopbackServer server([](const LoopbackRequest& r) { return LoopbackReply(200, r.path + "|" + r.query); });
  for (const char* target : {"/", "/a%0Ab%0D?x=%0A", "/%E4%B8%AD?wd=%C4%E3&cb=jQuery_1", "/p?", "/deep/er/path"}) {
    HttpRequest request;
    request.open(HttpMethod::get, server.base_url() + target);
    request.send();
    const std::string t = target;
    const auto q = t.find('?');
    EXPECT_EQ(request.response_body(), t.substr(0, q) + "|" + (q == std::string::npos ? "" : t.substr(q + 1)));
  }
}

TEST(LoopbackServerTest, DelayedAnswerArrivesAfterTheDelay) {
  LoopbackServer server([](const LoopbackRequest&) {
    LoopbackReply reply(200, "late");
    reply.delay = 300ms;
    return reply;
  });
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/");
  const auto start = Clock::now();
  request.send();
  EXPECT_EQ(request.response_body(), "late");
  EXPECT_GE(Clock::now() - start, 300ms);
}

TEST(LoopbackServerTest, StopIsPromptWithClientsWaitingOrIdle) {
  LoopbackServer server([](const LoopbackRequest& r) {
    LoopbackReply reply(200, "never sent");
    if (r.path == "/hang") reply.never_answer = true;
    if (r.path == "/slow") reply.delay = 60s;
    if (r.path == "/quick") reply.body = "quick";
    return reply;
  });
  // A kept-alive idle connection, a client that sent half a request, and
  // two clients waiting for answers.
  HttpRequest idle;
  idle.open(HttpMethod::get, server.base_url() + "/quick");
  idle.send();
  ASSERT_EQ(idle.response_body(), "quick");
  const int half = connect_raw(server.port());
  ASSERT_GE(half, 0);
  ASSERT_GT(write(half, "GET /x HTTP/1.1\r\nHo", 19), 0);

  auto waiting = [&](const char* path) {
    return std::async(std::launch::async, [&server, path] {
      HttpRequest request;
      request.open(HttpMethod::get, server.base_url() + path);
      request.send();
      return request.response_body();
    });
  };
  auto hanging = waiting("/hang");
  auto slow = waiting("/slow");
  ASSERT_TRUE(server.wait_for_requests(3, 5s));

  const auto start = Clock::now();
  server.stop();
  EXPECT_LE(Clock::now() - start, 2s);
  // The waiting clients see the connection close without an answer.
  EXPECT_EQ(hanging.get(), "");
  EXPECT_EQ(slow.get(), "");
  EXPECT_LE(Clock::now() - start, 3s);
  close(half);
  server.stop();  // a second call does nothing
}

TEST(LoopbackServerTest, ManyClientsCanWaitAtOnce) {
  // Every handler holds its answer until all clients have arrived, which a
  // server serving a fixed number of connections at a time never sees.
  constexpr std::size_t kClients = 40;
  // Atomic: the handler thread learns of the write only through a socket,
  // which ThreadSanitizer does not see as ordering.
  std::atomic<LoopbackServer*> self{nullptr};
  LoopbackServer server([&self](const LoopbackRequest&) {
    return LoopbackReply(200, self.load()->wait_for_requests(kClients, 10s) ? "together" : "alone");
  });
  self = &server;
  std::vector<std::future<Bytes>> clients;
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::async(std::launch::async, [&server] {
      HttpRequest request;
      request.open(HttpMethod::get, server.base_url() + "/");
      request.send();
      return request.response_body();
    }));
  }
  for (auto& c : clients) EXPECT_EQ(c.get(), "together");
}

}  // namespace
}  // namespace vennorick
