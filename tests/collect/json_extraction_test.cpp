// Suggestions from JSON and JSONP answers: the path language, the answers
// services really send (callbacks, top-level arrays, nested arrays) and the
// hard cases a marker cut gets wrong (escaped quotes, \u pairs, truncation).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/json_extraction.h"
#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using Strings = std::vector<std::string>;

Strings at(const std::string& path, const std::string& answer, const Strings& remove = {}) {
  Strings out{"left over"};
  json_strings_at(path, answer, remove, out, 1000);
  return out;
}

TEST(JsonExtraction, PathsReachTheStringsOfEveryServiceShape) {
  struct Case {
    const char* what;
    std::string path;
    std::string answer;
    Strings expected;
  };
  const Case cases[] = {
      {"member of each element",
       "g[].q",
       R"({"q":"a","g":[{"type":"sug","q":"a1"},{"q":"a2"},{"type":"x"}]})",
       {"a1", "a2"}},
      {"array inside an array", "result[][0]", R"({"result":[["t1","1000"],["t2","999"]],"magic":[]})", {"t1", "t2"}},
      {"second element of a top-level array", "[1][]", R"(["手机",["a","b",3,null,"c"]])", {"a", "b", "c"}},
      {"top-level array of objects", "[].key", R"([{"key":"k1","qre":""},{"key":"k2"},{"version":"1"}])", {"k1", "k2"}},
      {"nested arrays and members",
       "AS.Results[].Suggests[].Txt",
       R"({"AS":{"Query":"q","Results":[{"Suggests":[{"Txt":"x1"},{"Txt":"x2"}]},{"Suggests":[{"Txt":"x3"}]}]}})",
       {"x1", "x2", "x3"}},
      {"member of a member",
       "result.tag[].value",
       R"({"code":0,"result":{"tag":[{"value":"v1"},{"value":"v2"}]}})",
       {"v1", "v2"}},
      {"an index out of range", "[5][]", R"(["a",["b"]])", {}},
      {"a member missing", "g[].q", R"({"q":"a"})", {}},
      {"the wrong kind on the way", "g[].q", R"({"g":{"q":"not in an array"}})", {}},
      {"numbers and objects passed over", "[]", R"(["s",1,true,{"a":"b"},["c"],"t"])", {"s", "t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(at(c.path, c.answer), c.expected);
  }
}

TEST(JsonExtraction, EscapesComeOutAsTheCharactersTheyStandFor) {
  struct Case {
    const char* what;
    std::string answer;
    Strings expected;
  };
  const Case cases[] = {
      {"escaped quotes and backslashes", R"(["q",["say \"hi\"","a\\b","c\/d"]])", {"say \"hi\"", "a\\b", "c/d"}},
      {"\\u escapes", R"(["q",["\u624b\u673a \u4ef7\u683c"]])", {"手机 价格"}},
      {"a surrogate pair", R"(["q",["\ud83d\ude00 smile","\uD840\uDC00"]])", {"😀 smile", "𠀀"}},
      {"a lone surrogate makes the answer no JSON", R"(["q",["\ud83d x"]])", {}},
      {"raw UTF-8", R"(["q",["连衣裙"]])", {"连衣裙"}},
      {"a marker-like text inside a string", R"(["q",["],[\"x\"","y"]])", {"],[\"x\"", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(at("[1][]", c.answer), c.expected);
  }
}

TEST(JsonExtraction, CallbacksAroundTheJsonAreTakenOff) {
  struct Case {
    const char* what;
    std::string answer;
    Strings expected;
  };
  const Case cases[] = {
      {"plain JSON with blanks and a byte-order mark", "\xEF\xBB\xBF  [\"q\",[\"a\"]]\r\n", {"a"}},
      {"a named callback", R"(jsonp916(["q",["a","b"]]);)", {"a", "b"}},
      {"a comment before the callback", R"(/**/ cb (["q",["a"]]) ;)", {"a"}},
      {"a dotted callback with a second argument", R"(window.sogou.sug(["q",["a","b"],["0;0"]],-1);)", {"a", "b"}},
      {"a guarded call", R"(if(typeof cb == 'function') cb(["q",["a"]]);)", {"a"}},
      {"parentheses inside strings", R"j(cb(["q(",["a)","(b"]]))j", {"a)", "(b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(at("[1][]", c.answer), c.expected);
  }
}

TEST(JsonExtraction, BrokenAnswersGiveNothing) {
  const std::string whole = R"({"g":[{"q":"a1"},{"q":"a2"},{"q":"a3"}]})";
  // Every cut of a whole answer is no JSON: nothing, not the first pieces.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(at("g[].q", whole.substr(0, size)), Strings{});
    EXPECT_TRUE(json_in_answer(whole.substr(0, size)).empty());
  }
  EXPECT_EQ(at("g[].q", whole), (Strings{"a1", "a2", "a3"}));
  const std::string broken[] = {
      "", "<html>busy</html>", "cb(", "cb({\"g\":[)", "window.x = {g:[{q:'a'}]};", "[\"q\",[\"a\"]] trailing"};
  for (const std::string& answer : broken) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(at("[1][]", answer), Strings{});
  }
}

TEST(JsonExtraction, MalformedPathsAreRefusedWithAReason) {
  const char* bad[] = {"", "g[", "g[x]", "g..q", "g.", "[1]x", "g[]q", "]"};
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    std::vector<JsonStep> steps;
    std::string why;
    EXPECT_FALSE(parse_json_path(path, steps, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(at(path, R"({"g":[{"q":"a"}]})"), Strings{});
  }
  std::vector<JsonStep> steps;
  ASSERT_TRUE(parse_json_path("AS.Results[2][].Txt", steps));
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].key, "AS");
  EXPECT_EQ(steps[2].kind, JsonStep::index);
  EXPECT_EQ(steps[2].place, 2u);
  EXPECT_EQ(steps[3].kind, JsonStep::each);
  EXPECT_EQ(steps[4].key, "Txt");
}

TEST(JsonExtraction, GivenCharactersAreRemovedAndTheLimitHolds) {
  EXPECT_EQ(
      at("s[].q", R"({"s":[{"q":"\ue000手机\ue001 价格"},{"q":"\ue000x\ue001"}]})", {"\xEE\x80\x80", "\xEE\x80\x81"}),
      (Strings{"手机 价格", "x"}));
  std::string many = "[\"q\",[";
  for (int i = 0; i < 50; ++i) many += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\"";
  many += "]]";
  Strings out;
  EXPECT_EQ(json_strings_at("[1][]", many, {}, out, 7), 7);
  EXPECT_EQ(out.front(), "s0");
  EXPECT_EQ(out.back(), "s6");
}

// Through a source's rule: text out (GB18030: an emoji kept), one line each.
TEST(JsonExtraction, ASourceRuleGivesGbkSingleLineSuggestions) {
  const SuggestionSource* bing = source_by_name("bing-as");
  ASSERT_NE(bing, nullptr);
  const std::string answer =
      R"({"s":[{"q":"\ue000手机\ue001 壳"},{"q":"a\u000ab"},{"q":"😀 x"},{"q":"  "},{"q":"\u00e9t\u00e9"}]})";
  ASSERT_TRUE(answer_usable(*bing, answer));
  const std::vector<Text> expected = {gbk("手机 壳"), gbk("a b"), gbk("😀 x"), gbk("été")};
  EXPECT_EQ(suggestions_from_answer(*bing, answer), expected);
  EXPECT_FALSE(answer_usable(*bing, R"({"s":[{"q":"x"})"));
}

}  // namespace
}  // namespace vennorick
