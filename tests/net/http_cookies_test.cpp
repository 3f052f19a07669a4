#include <gtest/gtest.h>

#include "net/http_request.h"

namespace vennorick {
namespace {

struct ParseCase {
  const char* name;
  std::vector<Cookie> before;
  const char* block;
  std::vector<Cookie> after;
};

class ParseSetCookiesTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSetCookiesTest, UpdatesTheList) {
  const ParseCase& c = GetParam();
  std::vector<Cookie> cookies = c.before;
  parse_set_cookies(c.block, cookies);
  EXPECT_EQ(cookies, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSetCookiesTest,
    ::testing::Values(
        ParseCase{"AttributesCountAsCookies", {}, "Set-Cookie: a=1; path=/\r\n", {{"a", "1"}, {"path", "/"}}},
        ParseCase{"LinesInOrder",
                  {},
                  "Date: x\r\nSet-Cookie:b=2\r\nServer: y\r\nSet-Cookie:c=3; Domain=.e.com\r\n",
                  {{"b", "2"}, {"c", "3"}, {"Domain", ".e.com"}}},
        ParseCase{"KnownNameAnyCaseGetsTheNewValue", {{"SID", "old"}}, "Set-Cookie:sid=new\r\n", {{"SID", "new"}}},
        ParseCase{"EmptyValueNeitherReplacesNorAdds", {{"a", "keep"}}, "Set-Cookie:a=; b=\r\n", {{"a", "keep"}}},
        ParseCase{"SecondOfTheSameNameInOneBlockReplaces", {}, "Set-Cookie:a=1; A=2\r\n", {{"a", "2"}}},
        ParseCase{"ValueBehindTheLastNameAndEquals", {}, "Set-Cookie:k=xk=2\r\n", {{"k", "2"}}},
        ParseCase{"DoubleQuotesBecomeSingle", {}, "Set-Cookie:q=\"v w\"\r\n", {{"q", "'v w'"}}},
        ParseCase{
            "BlanksTrimmedPartsWithoutEqualsIgnored", {}, "Set-Cookie:  n  =  v  ; HttpOnly; Secure\r\n", {{"n", "v"}}},
        ParseCase{"ExpiresKeepsItsComma",
                  {},
                  "Set-Cookie:e=1; expires=Thu, 01-Jan-70 00:00:01 GMT\r\n",
                  {{"e", "1"}, {"expires", "Thu, 01-Jan-70 00:00:01 GMT"}}},
        ParseCase{"NoLineEndNoPiece", {}, "Set-Cookie:a=1", {}},
        ParseCase{"NoSetCookie", {{"x", "1"}}, "Content-Type: text/html\r\n", {{"x", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinCookiesTest, SkipsDashAndEmptyQuotes) {
  EXPECT_EQ(join_cookies({}), "");
  EXPECT_EQ(join_cookies({{"a", "1"}, {"b", "-"}, {"c", "''"}, {"d", "x y"}}), "a=1; d=x y");
  EXPECT_EQ(join_cookies({{"b", "-"}}), "");
}

TEST(MergeCookiesTest, LaterPairsReplaceEarlierOnesByName) {
  const struct {
    const char* old_cookies;
    const char* new_cookies;
    const char* merged;
  } cases[] = {
      {"a=1; b=2", "b=3; c=; d=4", "a=1; b=3; d=4"},
      {"", "x=1", "x=1"},
      {"a=1; a=2", "", "a=2"},
      {"a=; b=1", "a=", "a=; b=1"},  // an old empty value is kept, a new one is not taken
      {"tok=a=b", "", "tok=a=b"},    // the value runs from the first "="
      {"A=1", "a=2", "A=1; a=2"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_cookies(c.old_cookies, c.new_cookies), c.merged) << c.old_cookies << " + " << c.new_cookies;
}

}  // namespace
}  // namespace vennorick
