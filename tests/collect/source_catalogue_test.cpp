// The exchange with each service, against the loopback services: what is
// sent (target, keyword form, headers, body), how the answer is decoded,
// and the two-attempt rule.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"
#include "net/http_request.h"
#include "tests/support/suggestion_fixture.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using test::ServiceMode;
using test::ServiceRequest;
using test::SuggestionFixture;

// The site pages each service's requests name as their Referer (as the
// fixture sees it: percent escapes undone).
std::string expected_referer(int row, const std::string& request_target) {
  static const char* const homes[] = {
      "",
      "https://www.baidu.com/",
      "http://www.sogou.com/",
      "http://www.so.com/",
      "http://cn.bing.com/",
      "http://www.feiniu.com/?utm_source=Baidu&utm_medium=Brand&utm_content=I10&utm_campaign=15w19&ref=mk_Baidu_Brand",
      "http://www.amazon.cn/",
      "http://www.dangdang.com/",
      "http://www.meilishuo.com/",
      "http://www.zhe800.com/",
      "http://www.mogujie.com/",
      "http://www.gome.com.cn/",
      "http://www.jumei.com/",
      "http://www.suning.com/",
      "https://www.taobao.com/",
      "http://www.jd.com/",
      "http://www.nuomi.com/",
      "http://www.meituan.com/?utm_campaign=baidu&utm_medium=brand&utm_source=baidu&utm_content=1&utm_term=&_rdt=1",
      "http://www.yougou.com/",
      "https://www.taobao.com/",
      "http://www.paixie.net/",
  };
  if (row == 21) return "http://ci.aizhan.com" + SuggestionFixture::percent_decode(request_target);
  if (row == 22) return "http://tool.chinaz.com/baidu/words.aspx";
  return homes[row];
}

std::vector<Text> as_gbk(const std::vector<std::string>& texts) {
  std::vector<Text> out;
  for (const std::string& t : texts) out.push_back(gbk(t));
  return out;
}

TEST(SourceCatalogue, EveryServiceIsAskedTheWayItExpects) {
  SuggestionFixture services;
  // encodeURI keeps "&" and "=", the GBK form keeps "&" only.
  const std::string seed = "连衣裙 a&b=c";
  const Text kw_utf8 = url_encode(gbk(seed), true);
  const Text kw_gbk = url_encode(gbk(seed), false);
  ASSERT_EQ(kw_utf8, "%E8%BF%9E%E8%A1%A3%E8%A3%99%20a&b=c");
  ASSERT_EQ(kw_gbk, "%C1%AC%D2%C2%C8%B9%20a&b%3Dc");

  for (const SuggestionSource& source : source_catalogue()) {
    SCOPED_TRACE("row " + std::to_string(source.order) + " " + std::string(source.name));
    services.clear();
    HttpRequest request;
    const Text answer = fetch_source_answer(source, kw_utf8, kw_gbk, request);

    ASSERT_EQ(services.unmatched_requests(), 0) << "a request no service understands";
    std::vector<ServiceRequest> seen = services.requests_for(source.order);
    ASSERT_EQ(seen.size(), 1u);
    const ServiceRequest& r = seen[0];
    EXPECT_EQ(r.seed, seed);
    EXPECT_EQ(r.keyword, source.order == 7 ? kw_gbk : kw_utf8);
    EXPECT_EQ(r.user_agent, std::string(suggestion_user_agent));
    EXPECT_EQ(r.referer, expected_referer(source.order, r.target));
    const bool post = source.order == 10 || source.order == 22;
    EXPECT_EQ(r.method, post ? "POST" : "GET");
    EXPECT_EQ(r.content_type, post ? "application/x-www-form-urlencoded" : "");
    if (!post) {
      EXPECT_EQ(r.body, "");
    }

    EXPECT_EQ(suggestions_from_answer(source, answer),
              as_gbk(SuggestionFixture::default_suggestions(source.order, seed)));
  }
}

TEST(SourceCatalogue, LabelsAndShortNames) {
  // Two labels differ from their check box captions.
  EXPECT_EQ(source_label(source_row(13)), gbk("苏宁易购"));
  EXPECT_EQ(source_label(source_row(16)), gbk("百度糯米"));
  EXPECT_EQ(source_by_name("suning"), &source_row(13));
  EXPECT_EQ(source_by_name("nope"), nullptr);
}

struct AttemptCase {
  ServiceMode mode;
  const char* what;
  int requests;
  // Suggestions the last answer gives; row 17's marker is part of its item
  // marker, so its answer without the marker gives nothing.
  std::vector<std::string> expected;
};

TEST(SourceCatalogue, AtMostTwoAttemptsDecidedByTheMarker) {
  SuggestionFixture services;
  services.set_suggester([](int, const std::string&, int attempt) {
    return std::vector<std::string>{"attempt " + std::to_string(attempt)};
  });
  const std::vector<AttemptCase> cases = {
      {ServiceMode::normal, "marker in the first answer", 1, {"attempt 1"}},
      {ServiceMode::no_marker_once, "marker only in the second", 2, {"attempt 2"}},
      {ServiceMode::no_marker, "marker in neither: the second is used", 2, {"attempt 2"}},
      {ServiceMode::empty, "empty answers", 2, {}},
  };
  const Text kw = url_encode("s", true);
  for (const AttemptCase& c : cases) {
    services.set_mode(0, c.mode);
    for (const SuggestionSource& source : source_catalogue()) {
      SCOPED_TRACE(std::string(c.what) + ", row " + std::to_string(source.order));
      services.clear();
      HttpRequest request;
      const Text answer = fetch_source_answer(source, kw, url_encode("s", false), request);
      std::vector<ServiceRequest> seen = services.requests_for(source.order);
      ASSERT_EQ(static_cast<int>(seen.size()), c.requests);
      for (const ServiceRequest& r : seen) {
        EXPECT_EQ(r.user_agent, std::string(suggestion_user_agent));
        EXPECT_EQ(r.referer, expected_referer(source.order, r.target));
      }
      std::vector<std::string> expected = c.expected;
      if (c.mode == ServiceMode::no_marker && source.order == 17) expected.clear();
      EXPECT_EQ(suggestions_from_answer(source, answer), as_gbk(expected));
    }
  }
}

TEST(SourceCatalogue, AbortCutsARequestShortAndStartsNoOther) {
  SuggestionFixture services;
  services.set_mode(2, ServiceMode::never);
  std::atomic<bool> abort{false};
  Text answer = "unset";
  std::thread asker([&] {
    HttpRequest request;
    // Longer than the test harness lets a test run: only the abort can end
    // this request, so a missing cut shows as a hang the harness reports.
    request.set_timeouts(3600 * 1000);
    request.set_abort_flag(&abort);
    answer = fetch_source_answer(source_row(2), "kw", "kw", request, &abort);
  });
  EXPECT_TRUE(services.wait_for_requests(1, std::chrono::hours(1)));
  abort = true;
  asker.join();  // the service still holds its answer
  EXPECT_EQ(answer, "");
  EXPECT_EQ(services.request_count(2), 1) << "no second attempt after an abort";

  HttpRequest request;
  EXPECT_EQ(fetch_source_answer(source_row(1), "kw", "kw", request, &abort), "");
  EXPECT_EQ(services.request_count(1), 0);
}

}  // namespace
}  // namespace vennorick
