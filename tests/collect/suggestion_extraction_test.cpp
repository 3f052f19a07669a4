// Cutting and cleaning every service's answers: one table of answers (as
// the program holds them once decoded) and the suggestions they must give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

struct AnswerCase {
  int row;
  const char* what;
  std::string answer;                 // UTF-8; held by the program as GBK
  std::vector<std::string> expected;  // UTF-8
};

std::vector<Text> as_gbk(const std::vector<std::string>& texts) {
  std::vector<Text> out;
  for (const std::string& t : texts) out.push_back(gbk(t));
  return out;
}

const std::vector<AnswerCase>& answer_cases() {
  static const std::vector<AnswerCase> cases = {
      {1,
       "unquoted key",
       R"(window.baidu.sug({q:"连衣裙",p:false,s:["连衣裙夏","连衣裙 长款"]});)",
       {"连衣裙夏", "连衣裙 长款"}},
      {1,
       "quoted key",
       R"(window.baidu.sug({"q":"连衣裙","p":false,"s":["连衣裙夏","连衣裙冬"]});)",
       {"连衣裙夏", "连衣裙冬"}},
      {1, "neither key form", R"(window.baidu.sug({q:"连衣裙",p:false});)", {}},
      // The unquoted form wins wherever it stands once it is present.
      {1, "both forms", R"(window.baidu.sug({q:"a","s":["quoted"]},{q:"b",s:["plain"]});)", {"plain"}},
      {1, "empty quoted string skipped", R"(window.baidu.sug({q:"a",p:false,s:["a1","","a2"]});)", {"a1", "a2"}},
      {1, "unclosed list", R"(window.baidu.sug({q:"a",s:["a1","a2")", {}},
      {2,
       "suggestion list only",
       R"(window.sogou.sug(["手机",["手机壳","手机 华为"],["0;0;0;0","0;0;0;0"],["",""]],-1);)",
       {"手机壳", "手机 华为"}},
      {3,
       "word objects",
       R"(suggest_so({"query":"a","result":[{"word":"a1","obdata":""},{"word":"a2"}],"version":""});)",
       {"a1", "a2"}},
      {3, "unclosed last piece", R"(suggest_so({"result":[{"word":"a1"},{"word":"a2)", {"a1"}},
      {4,
       "bold and a nested div",
       R"(<ul class="sa_drw"><li><div class="sa_tm"><strong>连衣裙</strong>夏<div class="sa_ad">广告</div></li><li><div class="sa_tm">连衣裙 女</div></li></ul>)",
       {"连衣裙夏", "连衣裙 女"}},
      {4, "candidate that is only tags", R"(<ul class="x"><div class="sa_tm"><strong></strong></div></ul>)", {}},
      {5,
       "escapes undone",
       R"([{"category":"1","curr":"\u8fde\u8863\u88d9"},{"category":"2","curr":"iphone\u624b\u673a"}])",
       {"连衣裙", "iphone手机"}},
      {5,
       "empty tested before escapes",
       R"([{"category":"1","curr":""},{"category":"2","curr":"\u0000"},{"c":"3","curr":"a"}])",
       {"a"}},
      {6,
       "suggestion list only",
       R"(completion = ["kw",["kw 1","kw 2"],[{"nodes":[]}],[]];String();)",
       {"kw 1", "kw 2"}},
      {7, "first key of each object", R"(var json = [{"连衣裙":"12"},{"连衣裙女":"7"}];)", {"连衣裙", "连衣裙女"}},
      {8,
       "title objects, escapes",
       R"({"data":{"prompt":[{"title":"\u8fde\u8863\u88d9"},{"title":"\u00"},{"title":"b"}],"total":3}})",
       {"连衣裙", "b"}},
      {9, "word objects", R"(jsonp([{"word":"z1","count":10},{"word":"z2","count":5}]))", {"z1", "z2"}},
      {10,
       "tips list, escapes",
       R"({"status":{"code":1001},"result":{"query":"q","tips":["\u8fde\u8863\u88d9","q 2"],"total":2}})",
       {"连衣裙", "q 2"}},
      {10, "no tips", R"({"status":{"code":1001},"result":{}})", {}},
      {11,
       "blank, bracket, blank, quote",
       R"(suggest({"s":[{"w" : [ "g1" ]},{"w":["not this"]},{"w" : [ "g2" ]}]}))",
       {"g1", "g2"}},
      {12,
       "q objects, escapes",
       R"(jQuery1112031943889474496245_1437402538778({"searchCallback":[{"q":"\u8fde","n":3},{"q":"j2"}]}))",
       {"连", "j2"}},
      {13,
       "bold removed",
       R"(autoComplateCallback({"words":[{"id":"1","keyname":"<b>连衣裙</b>夏"},{"keyname":"no comma"}]}))",
       {"连衣裙夏"}},
      {14, "first of each pair", R"(jsonp916({"result":[["t1","1000"],["t2","1001"]]}))", {"t1", "t2"}},
      {15, "key objects", R"(jQuery1121734([{"key":"d1","qre":""},{"key":"d2"}]))", {"d1", "d2"}},
      {16,
       "relword, escapes",
       R"(jQuery({"data":[{"id":1,"relword":"\u8fde\u8863\u88d9"},{"id":2,"relword":""}]}))",
       {"连衣裙"}},
      {17, "word objects, escapes", R"({"data":[{"word":"\u7f8e\u56e2","type":1},{"word":"m2"}]})", {"美团", "m2"}},
      {18, "suggest values", R"([{"suggest":"y1","count":12},{"suggest":"y2","count":3}])", {"y1", "y2"}},
      {19, "escaped slashes", R"(jsonp749({"result":[["a\/b\/c","1000"],["t2","1001"]]}))", {"a/b/c", "t2"}},
      // 乗 is 0x81 0x5C in GBK: the "\" inside it never starts "\/".
      {19, "backslash inside a character", "jsonp749({\"result\":[[\"乗/x\",\"1\"]]})", {"乗/x"}},
      {20,
       "suggester list, escapes",
       R"(jQuery1640585263584041968_1437404543131({"suggester":["\u978b","p2"]}))",
       {"鞋", "p2"}},
      {21,
       "red font removed",
       R"(<html><td><a href="/x/" target="_blank" rel="nofollow"><font color="#FF0000">连衣裙</font>夏</a></td><td><a href="/y/" target="_blank" rel="nofollow">y</a></td></html>)",
       {"连衣裙夏", "y"}},
      {22,
       "behind the last span, em removed",
       R"(<html><td class="kw"><a href="words.aspx?kw=a" target="_blank"><span >a<em>b</em></span></a></td></html>)",
       {"ab"}},
      {22, "no span", R"(<html><td class="kw"><a href="words.aspx?kw=z">z</span></a></td></html>)", {}},
  };
  return cases;
}

TEST(SuggestionExtraction, EveryRowAnswerGivesItsSuggestions) {
  ASSERT_EQ(gbk("乗"), std::string("\x81\x5c")) << "the table's boundary case needs this character";
  bool rows_seen[source_count + 1] = {};
  for (const AnswerCase& c : answer_cases()) {
    SCOPED_TRACE("row " + std::to_string(c.row) + ": " + c.what);
    rows_seen[c.row] = true;
    EXPECT_EQ(suggestions_from_answer(source_row(c.row), gbk(c.answer)), as_gbk(c.expected));
  }
  for (int row = 1; row <= source_count; ++row) EXPECT_TRUE(rows_seen[row]) << "no case for row " << row;
}

// The raw candidates before clean-up keep their order and their empty
// pieces; cleaning decides what is dropped.
TEST(SuggestionExtraction, RawCandidatesKeepOrderAndEmptyPieces) {
  std::vector<Text> candidates{"left over"};
  const ExtractionRule& baidu = source_row(1).rule;
  EXPECT_EQ(extract_suggestions(baidu, R"(x({q:"a",s:["b","","c"]});)", candidates), 3);
  EXPECT_EQ(candidates, (std::vector<Text>{"b", "", "c"}));

  Text empty;
  EXPECT_FALSE(clean_suggestion(baidu, empty));
  // Row 5 tests before undoing escapes, so an escape that undoes to nothing
  // passes that test; the last step still drops the empty text.
  Text zero = "\\u0000";
  EXPECT_FALSE(clean_suggestion(source_row(5).rule, zero));
  EXPECT_EQ(zero, "");
  Text zero8 = "\\u0000";
  EXPECT_FALSE(clean_suggestion(source_row(8).rule, zero8));
}

// A suggestion is one line, however the service wrote it: raw or escaped
// line breaks and other control characters become blanks, blanks at both
// ends go, and what is left empty is dropped. Every other byte stays.
TEST(SuggestionExtraction, SuggestionsAreSingleLinesWithoutControlCharacters) {
  struct Case {
    int row;
    const char* what;
    std::string answer;                 // UTF-8
    std::vector<std::string> expected;  // UTF-8
  };
  const Case cases[] = {
      {5, "escaped line feed", R"([{"c":1,"curr":"a\u000ab"},{"c":2,"curr":"c"}])", {"a b", "c"}},
      {5, "escaped CR LF forging a line", R"([{"c":1,"curr":"x\u000d\u000a3,\u5047,y"}])", {"x  3,假,y"}},
      {5,
       "only a line break is dropped",
       R"([{"c":1,"curr":"\u000a"},{"c":2,"curr":"\u000d\u000a \u0009"},{"c":2,"curr":"k"}])",
       {"k"}},
      {5,
       "escape, bell, delete",
       R"([{"c":1,"curr":"\u001b]0;title\u0007t"},{"c":2,"curr":"d\u007fe"}])",
       {"]0;title t", "d e"}},
      {5, "blanks trimmed at both ends only", R"([{"c":1,"curr":"  连 衣裙\u000a"}])", {"连 衣裙"}},
      {1, "raw CR LF and tab", "x({q:\"a\",s:[\"a\r\nb\",\"\tc\t\",\"\r\n\"]});", {"a  b", "c"}},
      {1, "raw escape character", "x({q:\"a\",s:[\"\x1b[2Jz\"]});", {"[2Jz"}},
      // 丂 is 0x81 0x40, 乗 0x81 0x5C, 亊 0x81 0x7E: second bytes that
      // are printable ASCII stay as they are.
      {1, "GBK second bytes kept", "x({q:\"a\",s:[\" 丂乗亊 \"]});", {"丂乗亊"}},
  };
  ASSERT_EQ(gbk("丂乗亊"), std::string("\x81\x40\x81\x5c\x81\x7e"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("row ") + std::to_string(c.row) + ": " + c.what);
    EXPECT_EQ(suggestions_from_answer(source_row(c.row), gbk(c.answer)), as_gbk(c.expected));
  }
}

// An answer of many megabytes cannot fill memory with millions of tiny
// candidates: the first ones are taken, in order, up to the bound.
TEST(SuggestionExtraction, CandidatesOfOneAnswerAreBounded) {
  const ExtractionRule& baidu = source_row(1).rule;
  std::string answer = "x({q:\"a\",s:[";
  const std::size_t offered = most_candidates_per_answer * 3;
  for (std::size_t i = 0; i < offered; ++i) answer += "\"k" + std::to_string(i) + "\",";
  answer += "\"end\"]});";
  std::vector<Text> candidates;
  EXPECT_EQ(extract_suggestions(baidu, answer, candidates), static_cast<int>(most_candidates_per_answer));
  ASSERT_EQ(candidates.size(), most_candidates_per_answer);
  EXPECT_EQ(candidates.front(), "k0");
  EXPECT_EQ(candidates.back(), "k" + std::to_string(most_candidates_per_answer - 1));
  EXPECT_EQ(suggestions_from_answer(source_row(1), answer).size(), most_candidates_per_answer);
  // Without narrowing (row 3) the same bound holds.
  std::string words;
  for (std::size_t i = 0; i < offered; ++i) words += "{\"word\":\"w\"},";
  EXPECT_EQ(extract_suggestions(source_row(3).rule, "suggest_so({\"result\":[" + words + "]})", candidates),
            static_cast<int>(most_candidates_per_answer));
}

}  // namespace
}  // namespace vennorick
