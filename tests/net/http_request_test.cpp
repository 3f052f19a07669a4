#include "net/http_request.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::closed_port;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::reply_with;
using Clock = std::chrono::steady_clock;

Bytes get(const std::string& url) {
  HttpRequest request;
  request.open(HttpMethod::get, url);
  request.send();
  return request.response_body();
}

TEST(HttpRequestTest, GetSendsTheHeadersSetAfterOpenAndNoBody) {
  LoopbackServer server(reply_with(200, "fine"));
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/su?wd=%E4%B8%AD&cb=x");
  request.set_referer("http://www.example.com/");
  request.set_user_agent("Mozilla/4.0 (compatible; MSIE 9.0)");
  request.set_header("X-Extra", "1");
  request.set_header("x-extra", "2");  // the same header: replaced, not doubled
  request.set_cookie_header("a=1; b=2");
  request.send();

  EXPECT_EQ(request.response_body(), "fine");
  ASSERT_EQ(server.request_count(), 1u);
  const LoopbackRequest seen = server.requests()[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/su?wd=%E4%B8%AD&cb=x");
  EXPECT_EQ(seen.header("Host"), server.host_port());
  EXPECT_EQ(seen.header("Referer"), "http://www.example.com/");
  EXPECT_EQ(seen.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0)");
  EXPECT_EQ(seen.header_count("X-Extra"), 1u);
  EXPECT_EQ(seen.header("X-Extra"), "2");
  EXPECT_EQ(seen.header("Cookie"), "a=1; b=2");
  EXPECT_NE(seen.header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_FALSE(seen.has_header("Content-Type"));
  EXPECT_FALSE(seen.has_header("Expect"));
  EXPECT_EQ(seen.body, "");
}

TEST(HttpRequestTest, HeaderWithALineBreakIsNotSent) {
  LoopbackServer server(reply_with(200, "x"));
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/");
  request.set_header("X-Smuggle", "a\r\nX-Injected: yes");
  request.set_referer("r\nX-Injected: yes");
  request.send();
  ASSERT_EQ(server.request_count(), 1u);
  const LoopbackRequest seen = server.requests()[0];
  EXPECT_FALSE(seen.has_header("X-Injected"));
  EXPECT_FALSE(seen.has_header("X-Smuggle"));
  EXPECT_FALSE(seen.has_header("Referer"));
}

struct FormHeaderCase {
  const char* name;
  HttpMethod method;
  bool add_form_header;
  bool left_out;  // open() called without the third argument
  bool expect_form_type;
};

class FormHeaderTest : public ::testing::TestWithParam<FormHeaderCase> {};

TEST_P(FormHeaderTest, ContentTypeOnlyForPostWithTheFormHeader) {
  const FormHeaderCase& c = GetParam();
  LoopbackServer server(reply_with(200, "ok"));
  HttpRequest request;
  const std::string url = server.base_url() + "/form";
  if (c.left_out)
    request.open(c.method, url);
  else
    request.open(c.method, url, c.add_form_header);
  const Bytes body = c.method == HttpMethod::post ? Bytes("q=%C4%E3&n=1") : Bytes();
  request.send(body);

  EXPECT_EQ(request.response_body(), "ok");
  ASSERT_EQ(server.request_count(), 1u);
  const LoopbackRequest seen = server.requests()[0];
  EXPECT_EQ(seen.method, c.method == HttpMethod::post ? "POST" : "GET");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.header_count("Content-Type"), c.expect_form_type ? 1u : 0u);
  if (c.expect_form_type) {
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormHeaderTest,
                         ::testing::Values(FormHeaderCase{"PostLeftOut", HttpMethod::post, true, true, true},
                                           FormHeaderCase{"PostTrue", HttpMethod::post, true, false, true},
                                           FormHeaderCase{"PostFalse", HttpMethod::post, false, false, false},
                                           FormHeaderCase{"GetLeftOut", HttpMethod::get, true, true, false},
                                           FormHeaderCase{"GetTrue", HttpMethod::get, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpRequestTest, PostWithoutBodySendsAnEmptyBody) {
  LoopbackServer server(reply_with(200, "ok"));
  HttpRequest request;
  request.open(HttpMethod::post, server.base_url() + "/empty");
  request.send();
  ASSERT_EQ(server.request_count(), 1u);
  const LoopbackRequest seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Content-Length"), "0");
  EXPECT_EQ(seen.body, "");
}

TEST(HttpRequestTest, BodiesWithZeroBytesPassWhole) {
  const Bytes sent("a\0b\0\0c\xff", 7);
  const Bytes answer("\0\x1f\x8bZ\0", 5);
  LoopbackServer server(reply_with(200, answer));
  HttpRequest request;
  request.open(HttpMethod::post, server.base_url() + "/bin", false);
  request.send(sent);
  EXPECT_EQ(request.response_body(), answer);
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].body, sent);
}

TEST(HttpRequestTest, ErrorStatusBodiesComeBackLikeAnyOther) {
  for (int status : {404, 500, 503}) {
    LoopbackServer server(reply_with(status, "error page " + std::to_string(status)));
    EXPECT_EQ(get(server.base_url() + "/missing"), "error page " + std::to_string(status));
  }
}

TEST(HttpRequestTest, RedirectsAreFollowedAndCanBeForbidden) {
  LoopbackServer server([](const LoopbackRequest& r) {
    if (r.path == "/old") return LoopbackReply(302, "moved", {{"Location", "/new?x=1"}});
    if (r.path == "/post") return LoopbackReply(303, "see other", {{"Location", "/result"}});
    return LoopbackReply(200, r.method + " " + r.target);
  });
  EXPECT_EQ(get(server.base_url() + "/old"), "GET /new?x=1");

  HttpRequest request;
  request.open(HttpMethod::post, server.base_url() + "/post");
  request.send("a=1");
  EXPECT_EQ(request.response_body(), "GET /result");

  request.forbid_redirects(true);
  request.open(HttpMethod::get, server.base_url() + "/old");
  request.send();
  EXPECT_EQ(request.response_body(), "moved");
  EXPECT_EQ(request.redirect_location(), "/new?x=1");

  // The setting belongs to the object and holds for later requests too;
  // option 6 switches following back on.
  request.open(HttpMethod::get, server.base_url() + "/old");
  request.send();
  EXPECT_EQ(request.response_body(), "moved");
  request.set_option(6, 1);
  request.open(HttpMethod::get, server.base_url() + "/old");
  request.send();
  EXPECT_EQ(request.response_body(), "GET /new?x=1");
}

TEST(HttpRequestTest, EndlessRedirectsGiveAnEmptyBody) {
  LoopbackServer server([](const LoopbackRequest&) { return LoopbackReply(302, "again", {{"Location", "/loop"}}); });
  EXPECT_EQ(get(server.base_url() + "/loop"), "");
}

TEST(HttpRequestTest, FailuresGiveAnEmptyBodyAndTheObjectStaysUsable) {
  LoopbackServer server(reply_with(200, "first"));
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/");
  request.send();
  ASSERT_EQ(request.response_body(), "first");

  // The next request fails: nothing of the first answer is returned.
  request.open(HttpMethod::get, "http://127.0.0.1:" + std::to_string(closed_port()) + "/");
  request.send();
  EXPECT_EQ(request.response_body(), "");
  EXPECT_EQ(request.all_response_headers(), "");

  for (const char* bad : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://"}) {
    request.open(HttpMethod::get, bad);
    request.send();
    EXPECT_EQ(request.response_body(), "") << bad;
  }

  request.open(HttpMethod::get, server.base_url() + "/again");
  request.send();
  EXPECT_EQ(request.response_body(), "first");
}

TEST(HttpRequestTest, CallsBeforeOpenDoNothing) {
  HttpRequest never_opened;
  never_opened.set_referer("x");
  never_opened.send();
  EXPECT_EQ(never_opened.response_body(), "");
  EXPECT_EQ(never_opened.all_response_headers(), "");
  EXPECT_EQ(never_opened.response_header("Location"), "");
}

TEST(HttpRequestTest, EachOpenStartsAFreshRequestOnTheSameConnection) {
  LoopbackServer server([](const LoopbackRequest& r) { return LoopbackReply(200, r.target); });
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/one");
  request.set_referer("http://first/");
  request.send();
  EXPECT_EQ(request.response_body(), "/one");
  request.open(HttpMethod::get, server.base_url() + "/two");
  request.send();
  EXPECT_EQ(request.response_body(), "/two");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].has_header("Referer"));
  EXPECT_EQ(seen[0].client_port, seen[1].client_port);
}

TEST(HttpRequestTest, TimeoutsEndAWaitForAServerThatNeverAnswers) {
  LoopbackServer server([](const LoopbackRequest&) {
    LoopbackReply reply;
    reply.never_answer = true;
    return reply;
  });
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/hang");
  request.set_timeouts(3000);
  const auto start = Clock::now();
  request.send();
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(request.response_body(), "");
  EXPECT_GE(elapsed, 2s);
  EXPECT_LE(elapsed, 10s);
}

// The time-out bounds each wait for data, not the whole exchange.
TEST(HttpRequestTest, TimeoutsAllowSlowAnswersThatKeepMoving) {
  LoopbackServer late([](const LoopbackRequest&) {
    LoopbackReply reply(200, "late but whole");
    reply.delay = 1s;
    return reply;
  });
  HttpRequest request;
  request.set_timeouts(3000);
  request.open(HttpMethod::get, late.base_url() + "/late");
  request.send();
  EXPECT_EQ(request.response_body(), "late but whole");

  // Five pieces, each after a pause of a second.
  const std::string body = "piece 0;piece 1;piece 2;piece 3;piece 4;";
  LoopbackServer trickle([&body](const LoopbackRequest&) {
    LoopbackReply reply(200, body);
    reply.trickle_pause = 1s;
    reply.trickle_piece = body.size() / 5;
    return reply;
  });
  request.open(HttpMethod::get, trickle.base_url() + "/slow");
  const auto start = Clock::now();
  request.send();
  EXPECT_EQ(request.response_body(), body);
  // The premise: the exchange as a whole outlasted the time-out (a lower
  // bound, which a busy machine can only make longer).
  EXPECT_GE(Clock::now() - start, 3s);
}

TEST(HttpRequestTest, TimeoutsOfZeroOrLessLeaveTheDefaultsInForce) {
  // An answer 300 ms late, which a limit of a millisecond cuts off.
  LoopbackServer server([](const LoopbackRequest&) {
    LoopbackReply reply(200, "answer");
    reply.delay = 300ms;
    return reply;
  });
  struct Case {
    const char* name;
    std::vector<int> calls;
    const char* body;
  };
  const Case cases[] = {
      {"one millisecond", {1}, ""},
      {"zero", {0}, "answer"},
      {"negative", {-1}, "answer"},
      {"lowest", {INT_MIN}, "answer"},
      {"zero after a limit", {1, 0}, "answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    for (int ms : c.calls) request.set_timeouts(ms);
    request.open(HttpMethod::get, server.base_url() + "/");
    request.send();
    EXPECT_EQ(request.response_body(), c.body);
  }
}

TEST(HttpRequestTest, AbortFlagCutsATransferShort) {
  LoopbackServer server([](const LoopbackRequest&) {
    LoopbackReply reply;
    reply.never_answer = true;
    return reply;
  });
  std::atomic<bool> abort{false};
  HttpRequest request;
  request.set_abort_flag(&abort);
  request.open(HttpMethod::get, server.base_url() + "/hang");
  std::thread setter([&] {
    server.wait_for_requests(1, 5s);
    abort = true;
  });
  const auto start = Clock::now();
  request.send();
  const auto elapsed = Clock::now() - start;
  setter.join();
  EXPECT_EQ(request.response_body(), "");
  // Far below the 20 s the object would otherwise wait.
  EXPECT_LE(elapsed, 8s);

  // A request made while the flag is set ends at once, too.
  request.open(HttpMethod::get, server.base_url() + "/hang");
  request.send();
  EXPECT_EQ(request.response_body(), "");
}

// Runs send() on its own thread; should it outlast the safety limit, the
// server is stopped so that the test ends (and fails) instead of hanging.
HttpOutcome send_guarded(HttpRequest& request, LoopbackServer& server) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread sender([&] {
    request.send();
    {
      std::lock_guard hold(mutex);
      done = true;
    }
    ended.notify_all();
  });
  bool in_time = false;
  {
    std::unique_lock hold(mutex);
    in_time = ended.wait_for(hold, 60s, [&] { return done; });
  }
  if (!in_time) {
    ADD_FAILURE() << "the request went on until the server was stopped";
    server.stop();
  }
  sender.join();
  return request.last_outcome();
}

// An answer that never stalls (a byte every 50 ms, for ever) ends at the
// deadline: reported as a time-out, nothing kept, the connection closed.
// Zero or less brings back the default, which a short trickle stays within;
// every later exchange of the object gets a deadline of its own.
TEST(HttpRequestTest, DeadlineEndsAnAnswerThatTricklesOnAndOn) {
  LoopbackServer server([](const LoopbackRequest& request) {
    LoopbackReply reply(200, "abcdefghij");
    reply.trickle_pause = 50ms;
    reply.trickle_piece = 1;
    reply.trickle_endless = request.path == "/endless";
    return reply;
  });
  struct Case {
    const char* name;
    std::vector<int> deadlines;
    const char* path;
    HttpFailure failure;
    const char* body;
  };
  const Case cases[] = {
      {"endless trickle", {300}, "/endless", HttpFailure::timed_out, ""},
      {"short trickle under the default again", {300, 0}, "/short", HttpFailure::none, "abcdefghij"},
      {"negative brings back the default", {300, -7}, "/short", HttpFailure::none, "abcdefghij"},
  };
  std::size_t departures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    for (int ms : c.deadlines) request.set_deadline(ms);
    request.open(HttpMethod::get, server.base_url() + c.path);
    const HttpOutcome outcome = send_guarded(request, server);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(request.response_body(), c.body);
    if (c.failure == HttpFailure::timed_out) {
      ++departures;
      EXPECT_TRUE(server.wait_for_departures(departures, 30s)) << "the server still sends";
    }
  }

  // The deadline holds for each exchange, not for the object: after one
  // cut off, the next quick answer comes whole.
  HttpRequest request;
  request.set_deadline(300);
  request.open(HttpMethod::get, server.base_url() + "/endless");
  EXPECT_EQ(send_guarded(request, server).failure, HttpFailure::timed_out);
  request.open(HttpMethod::get, server.base_url() + "/quick");
  request.set_deadline(5000);
  EXPECT_EQ(send_guarded(request, server).failure, HttpFailure::none);
  EXPECT_EQ(request.response_body(), "abcdefghij");
}

// The cut-off flag works as the abort flag does: a transfer under way
// ends, reported as cut off, and no further one starts while it is set.
TEST(HttpRequestTest, CutFlagEndsATransferAndStartsNoMore) {
  LoopbackServer server([](const LoopbackRequest&) {
    LoopbackReply reply;
    reply.never_answer = true;
    return reply;
  });
  std::atomic<bool> cut{false};
  HttpRequest request;
  request.set_cut_flag(&cut);
  request.open(HttpMethod::get, server.base_url() + "/hang");
  std::thread setter([&] {
    server.wait_for_requests(1, 30s);
    cut = true;
  });
  const HttpOutcome outcome = send_guarded(request, server);
  setter.join();
  EXPECT_EQ(outcome.failure, HttpFailure::aborted);
  EXPECT_EQ(request.response_body(), "");

  request.open(HttpMethod::get, server.base_url() + "/hang");
  EXPECT_EQ(send_guarded(request, server).failure, HttpFailure::aborted);
  EXPECT_EQ(server.request_count(), 1u);

  // Taken away, the flag no longer counts.
  request.set_cut_flag(nullptr);
  server.set_handler(reply_with(200, "answer"));
  request.open(HttpMethod::get, server.base_url() + "/after");
  EXPECT_EQ(send_guarded(request, server).failure, HttpFailure::none);
}

TEST(HttpRequestTest, AnswersLargerThanSixteenMebibytesAreDropped) {
  const std::size_t cap = std::size_t{16} << 20;
  LoopbackServer server([cap](const LoopbackRequest& r) {
    if (r.path == "/exact") return LoopbackReply(200, std::string(cap, 'a'));
    if (r.path == "/over") return LoopbackReply(200, std::string(cap + 1, 'a'));
    // Small on the wire, too large once inflated.
    return LoopbackReply(200, test::gzip_bytes(std::string(cap + 1, 'a')), {{"Content-Encoding", "gzip"}});
  });
  EXPECT_EQ(get(server.base_url() + "/exact").size(), cap);
  EXPECT_EQ(get(server.base_url() + "/over"), "");
  EXPECT_EQ(get(server.base_url() + "/gzip-bomb"), "");
}

TEST(HttpRequestTest, CompressedAnswersAreInflated) {
  const Bytes plain = "window.baidu.sug({q:\"x\",s:[\"a\",\"b\"]});" + std::string(5000, 'z');
  LoopbackServer server([plain](const LoopbackRequest& r) {
    if (r.header("Accept-Encoding").find("gzip") == std::string::npos) return LoopbackReply(406, "no gzip");
    return LoopbackReply(200, test::gzip_bytes(plain), {{"Content-Encoding", "gzip"}});
  });
  EXPECT_EQ(get(server.base_url() + "/su"), plain);
}

TEST(HttpRequestTest, ABodyThatBreaksOffIsAFailure) {
  LoopbackServer server([](const LoopbackRequest&) {
    LoopbackReply reply(200, std::string(100000, 'x'));
    reply.break_off_after = 5000;
    return reply;
  });
  EXPECT_EQ(get(server.base_url() + "/file"), "");
}

TEST(HttpRequestTest, ResponseHeadersAndCookies) {
  LoopbackServer server([](const LoopbackRequest& r) {
    if (r.path == "/go") return LoopbackReply(302, "", {{"Location", "/landing"}, {"Set-Cookie", "early=1"}});
    return LoopbackReply(200, "body",
                         {{"X-Answer", "  forty two "},
                          {"Set-Cookie", "BAIDUID=ABC:FG=1; expires=Thu, 31-Dec-37 23:55:55 GMT; path=/"},
                          {"Set-Cookie", "H_PS=\"q\"; domain=.example.com"},
                          {"Set-Cookie", "gone=-"}});
  });
  HttpRequest request;
  request.open(HttpMethod::get, server.base_url() + "/go");
  request.send();
  ASSERT_EQ(request.response_body(), "body");

  const Text all = request.all_response_headers();
  // Only the last response of a redirect chain, without its status line.
  EXPECT_EQ(all.find("early=1"), Text::npos);
  EXPECT_EQ(all.find("HTTP/"), Text::npos);
  EXPECT_NE(all.find("X-Answer:   forty two \r\n"), Text::npos);
  EXPECT_EQ(request.response_header("x-answer"), "forty two");
  EXPECT_EQ(request.response_header("Missing"), "");
  EXPECT_EQ(request.redirect_location(), "");
  EXPECT_EQ(request.response_cookies(),
            "BAIDUID=ABC:FG=1; expires=Thu, 31-Dec-37 23:55:55 GMT; path=/; H_PS='q'; domain=.example.com");
}

TEST(HttpRequestTest, CertificatesAreCheckedUnlessTheirErrorsAreIgnored) {
  LoopbackServer server(reply_with(200, "secret"), test::LoopbackTls::self_signed);
  ASSERT_EQ(server.base_url().rfind("https://", 0), 0u);
  HttpRequest request;
  auto fetch = [&] {
    request.open(HttpMethod::get, server.base_url() + "/");
    request.send();
    return request.response_body();
  };
  EXPECT_EQ(fetch(), "");
  request.set_option(4, 0x1000);  // a wrong name only: the unknown signer still fails
  EXPECT_EQ(fetch(), "");
  request.ignore_certificate_errors(false);
  EXPECT_EQ(fetch(), "");
  request.ignore_certificate_errors(true);
  EXPECT_EQ(fetch(), "secret");
  request.set_option(4, 0);
  EXPECT_EQ(fetch(), "");
}

struct SeamCase {
  const char* name;
  const char* url;
  const char* target;
  const char* host;
};

class RedirectSeamTest : public ::testing::TestWithParam<SeamCase> {};

TEST_P(RedirectSeamTest, RequestsGoToTheBaseWithTheOriginalHost) {
  const SeamCase& c = GetParam();
  LoopbackServer server([](const LoopbackRequest& r) { return LoopbackReply(200, r.header("Host") + r.target); });
  test::ScopedRedirect redirect(server.base_url() + "/");
  HttpRequest request;
  request.open(HttpMethod::post, c.url);
  request.set_referer("http://ref.example/");
  request.send("k=v");
  EXPECT_EQ(request.response_body(), std::string(c.host) + c.target);
  ASSERT_EQ(server.request_count(), 1u);
  const LoopbackRequest seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, c.target);
  EXPECT_EQ(seen.header_count("Host"), 1u);
  EXPECT_EQ(seen.header("Host"), c.host);
  EXPECT_EQ(seen.header("Referer"), "http://ref.example/");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.body, "k=v");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectSeamTest,
    ::testing::Values(SeamCase{"Https", "https://sug.so.360.cn/suggest?word=%E4%B8%AD&encodein=utf-8",
                               "/suggest?word=%E4%B8%AD&encodein=utf-8", "sug.so.360.cn"},
                      SeamCase{"HttpWithPort", "http://update.example.com:8080/gx1.txt", "/gx1.txt",
                               "update.example.com:8080"},
                      SeamCase{"NoPath", "http://www.example.com", "/", "www.example.com"},
                      SeamCase{"QueryWithoutPath", "http://www.example.com?a=1", "/?a=1", "www.example.com"},
                      SeamCase{"UserInfoAndFragment", "http://u:p@h.example/p?q=1#frag", "/p?q=1", "h.example"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedirectSeamTest, RedirectsStayBehindTheSeam) {
  LoopbackServer server([](const LoopbackRequest& r) {
    if (r.path == "/a") return LoopbackReply(302, "", {{"Location", "/b"}});
    if (r.path == "/b") return LoopbackReply(301, "", {{"Location", "https://other.example/c?z=9"}});
    return LoopbackReply(200, r.method + " " + r.header("Host") + r.target);
  });
  test::ScopedRedirect redirect(server.base_url());
  HttpRequest request;
  request.open(HttpMethod::post, "https://first.example/a");
  request.send("x=1");
  EXPECT_EQ(request.response_body(), "GET other.example/c?z=9");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Host"), "first.example");
  EXPECT_EQ(seen[1].header("Host"), "first.example");
  EXPECT_EQ(seen[1].target, "/b");
  EXPECT_EQ(seen[1].body, "");

  request.forbid_redirects(true);
  request.open(HttpMethod::get, "http://first.example/a");
  request.send();
  EXPECT_EQ(request.redirect_location(), "/b");
  EXPECT_EQ(server.request_count(), 4u);
}

TEST(RedirectSeamTest, NoSeamWithoutTheVariable) {
  LoopbackServer server(reply_with(200, "seam"));
  {
    test::ScopedRedirect redirect(server.base_url());
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(closed_port()) + "/x"), "seam");
  }
  EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(closed_port()) + "/x"), "");
}

}  // namespace
}  // namespace vennorick
