// The catalogue as data: the built-in file gives the 22 rows exactly as
// they were and the pack after them; a user's file adds sources and changes
// rows; a bad file is refused with its file, line and field, and changes
// nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/source_catalogue.h"
#include "collect/source_file.h"
#include "collect/suggestion_extraction.h"
#include "tests/support/scratch_dir.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

// Each test starts and ends with the built-in catalogue.
class SourceFile : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown means a test that loads a user file cannot leave its rows
  // behind for the next test, in whatever order the tests run.
  void SetUp() override { reset_source_catalogue(); }
  void TearDown() override { reset_source_catalogue(); }
  // Each test gets its own directory for the .toml files it writes; write returns the path that
  // load_user_sources then reads.
  test::ScratchDir scratch;
};

// The 22 check-box rows come first, so the 42 sources hold 20 pack sources after them, at orders
// 23 to 42.
TEST_F(SourceFile, TheBuiltInFileGivesTheRowsThenThePack) {
  ASSERT_EQ(source_catalogue().size(), 22u);
  ASSERT_EQ(all_sources().size(), 42u);
  for (const SuggestionSource& s : all_sources()) {
    SCOPED_TRACE(s.name);
    // Comparing addresses shows that source_row hands back the very element held in all_sources,
    // not a copy, for every order.
    EXPECT_EQ(&source_row(s.order), &s);
    // has_check_box is true for orders 1 to 22 and false for every pack source.
    EXPECT_EQ(s.has_check_box(), s.order <= 22);
    if (s.order <= 22) {
      EXPECT_EQ(s.check_box, source_box(s.order));
      EXPECT_EQ(s.group, "all");
      EXPECT_EQ(s.user_agent, suggestion_user_agent);
      EXPECT_EQ(s.rule.kind, ExtractionKind::markers);
    } else {
      EXPECT_EQ(s.group, "pack");
      // Pack sources carry their own user agent instead of the shared one, and its text must hold
      // "Chrome/1".
      EXPECT_NE(s.user_agent, suggestion_user_agent);
      EXPECT_NE(s.user_agent.find("Chrome/1"), std::string::npos) << s.user_agent;
      EXPECT_EQ(s.rule.kind, ExtractionKind::json);
      EXPECT_EQ(s.scheme, "https");
    }
  }
  // A few fields in full, as the old table had them.
  const SuggestionSource& bing = source_row(4);
  // Row 4 starts each item at its sa_tm div; the third of its four clean-up steps keeps the text
  // before the first "<div", so a nested div after a suggestion is cut off.
  EXPECT_EQ(bing.rule.item_start, "<div class=\"sa_tm\">");
  ASSERT_EQ(bing.rule.cleanup.size(), 4u);
  EXPECT_EQ(bing.rule.cleanup[2].kind, CleanupKind::keep_before_first);
  EXPECT_EQ(bing.rule.cleanup[2].literal, "<div");
  // Row 19's first step replaces every escaped slash "\/" with "/", as JSON text may write it.
  EXPECT_EQ(source_row(19).rule.cleanup[0].kind, CleanupKind::replace_all);
  EXPECT_EQ(source_row(19).rule.cleanup[0].literal, "\\/");
  EXPECT_EQ(source_row(19).rule.cleanup[0].replacement, "/");
  EXPECT_EQ(source_row(1).rule.narrow_start_alt, ",\"s\":[");
  EXPECT_EQ(source_row(13).path_prefix, "/ds/his/-");
  // Row 22 carries the keyword in a body after "kw=" and takes its Referer from the request URL
  // itself.
  EXPECT_EQ(source_row(22).body_prefix, "kw=");
  EXPECT_EQ(source_row(22).referer, RefererRule::request_url);
  // This pack source is the only one with a fixed referer_url; the pack test expects every other
  // source to send no Referer.
  const SuggestionSource* douyin = source_by_name("douyin");
  ASSERT_NE(douyin, nullptr);
  EXPECT_EQ(douyin->referer_url, "https://www.douyin.com/");
  // source_label gives GBK text, so it is compared with gbk() of the UTF-8 literal.
  EXPECT_EQ(source_label(*source_by_name("wechat")), gbk("微信"));
}

TEST_F(SourceFile, ARandomTokenIsNewAtEveryRequest) {
  const SuggestionSource* bing = source_by_name("bing-as");
  ASSERT_NE(bing, nullptr);
  const Text a = build_source_request(*bing, "k", "k").url;
  const Text b = build_source_request(*bing, "k", "k").url;
  const std::string stem = "https://cn.bing.com/AS/Suggestions?pt=page.home&mkt=zh-cn&qry=k&cp=0&csr=1&cvid=";
  ASSERT_EQ(a.substr(0, stem.size()), stem);
  // Exactly 32 characters follow "cvid=", and the next check allows only ASCII letters and digits
  // in them.
  ASSERT_EQ(a.size(), stem.size() + 32);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", stem.size()),
            Text::npos);
  // With 62 symbols in 32 places a chance match is negligible, so two different URLs show that
  // each call draws a fresh token.
  EXPECT_NE(a, b);
}

TEST_F(SourceFile, AUserFileAddsASourceAndChangesARow) {
  // The first table names a built-in source, so it changes only the fields it gives; the second
  // names a new one, which must bring url, label and a rule of its own.
  const std::string file = scratch.write("sources.toml", R"(
# A mirror for Baidu, a header, and a service of my own.
[[source]]
name = "baidu"
host = "127.0.0.9:8080"
headers = { Cookie = "BAIDUID=1" }
markers = { item_start = "'", item_end = "'" }

[[source]]
name = "mine"
label = "我的"
url = "http://suggest.example.com/q?term={kw}&lang=zh"
referer = "http://suggest.example.com/"
decoding = "gbk"
json = { path = "data.items[].text", remove = ["★"] }
)");
  std::string error;
  // On success the built-in 42 stand with one source added.
  ASSERT_TRUE(load_user_sources(file, error)) << error;
  ASSERT_EQ(all_sources().size(), 43u);
  // New sources never join the check-box rows.
  EXPECT_EQ(source_catalogue().size(), 22u);

  const SuggestionSource& baidu = source_row(1);
  EXPECT_EQ(baidu.request_host, "127.0.0.9:8080");
  // Fields the file leaves out keep their built-in values; only the host, the header and the two
  // markers changed.
  EXPECT_EQ(baidu.path_prefix, "/5a1Fazu8AA54nxGko9WTAnF6hhy/su?wd=");  // unchanged
  EXPECT_EQ(baidu.rule.narrow_start, ",s:[");                           // unchanged
  EXPECT_EQ(baidu.rule.item_start, "'");
  EXPECT_EQ(baidu.check_box, source_box(1));
  ASSERT_EQ(baidu.headers.size(), 1u);
  EXPECT_EQ(baidu.headers[0].first, "Cookie");
  // The new host goes in with its port; the scheme, the path prefix, the keyword and the trailing
  // "&json=1" are unchanged.
  EXPECT_EQ(build_source_request(baidu, "k", "k").url,
            "https://127.0.0.9:8080/5a1Fazu8AA54nxGko9WTAnF6hhy/su?wd=k&json=1");
  // The row still narrows at ",s:[" and now cuts single-quoted items: 'a','b' gives a and b.
  EXPECT_EQ(suggestions_from_answer(baidu, "window.baidu.sug({q:'k',s:['a','b']});"), (std::vector<Text>{"a", "b"}));

  const SuggestionSource* mine = source_by_name("mine");
  ASSERT_NE(mine, nullptr);
  // A new source is appended after the 42 built-in ones, so it takes order 43 and group "user",
  // and it has no check box.
  EXPECT_EQ(mine->order, 43);
  EXPECT_EQ(mine->group, "user");
  EXPECT_FALSE(mine->has_check_box());
  EXPECT_EQ(mine->user_agent, suggestion_user_agent);
  // {kw} is filled with the UTF-8 encoding, even though this source decodes its answers as GBK.
  const SourceRequest request = build_source_request(*mine, "%E6%89%8B", "%CA%D6");
  EXPECT_EQ(request.url, "http://suggest.example.com/q?term=%E6%89%8B&lang=zh");
  EXPECT_EQ(request.referer, "http://suggest.example.com/");
  // A GBK JSON answer.
  const Text answer = decode_answer(*mine, gbk(R"({"data":{"items":[{"text":"★手机壳"},{"text":"手机膜"}]}})"));
  EXPECT_EQ(suggestions_from_answer(*mine, answer), (std::vector<Text>{gbk("手机壳"), gbk("手机膜")}));

  // A reset goes back to the built-in file, so row 1's host is the built-in one again.
  reset_source_catalogue();
  EXPECT_EQ(all_sources().size(), 42u);
  EXPECT_EQ(source_row(1).request_host, "sp0.baidu.com");
}

// A built-in JSON row given markers is switched to the markers kind of rule.
TEST_F(SourceFile, ARowCanChangeItsKindOfRule) {
  std::string error;
  ASSERT_TRUE(
      load_user_sources_text("[[source]]\nname = \"so360-json\"\nmarkers = { item_start = '\"word\":\"', "
                             "item_end = '\"', cleanup = [\"skip_empty\"] }\nvalid_marker = \"result\"\n",
                             "mine.toml", error))
      << error;
  const SuggestionSource& so = *source_by_name("so360-json");
  EXPECT_EQ(so.rule.kind, ExtractionKind::markers);
  // The new markers cut the text between "\"word\":\"" and the next quote.
  EXPECT_EQ(suggestions_from_answer(so, R"({"result":[{"word":"a"}]})"), std::vector<Text>{"a"});
}

TEST_F(SourceFile, BadFilesNameFileLineAndFieldAndChangeNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // the part after "bad.toml:"
  };
  const Case cases[] = {
      {"TOML syntax", "[[source]]\nname = \"baidu\"\nhost = \"x\n", "3: not TOML"},
      {"an unknown field", "[[source]]\nname = \"baidu\"\n\nhots = \"x\"\n",
       "4: source 'baidu': field 'hots' is unknown"},
      {"an unknown markers field", "[[source]]\nname = \"sogou\"\n[source.markers]\nitem_ende = \"x\"\n",
       "4: source 'sogou': field 'markers.item_ende' is unknown"},
      {"a rule missing its end marker",
       "[[source]]\nname = \"new\"\nlabel = \"新\"\nurl = \"http://a.example/?q={kw}\"\nvalid_marker = \"x\"\n"
       "[source.markers]\nitem_start = \"<li>\"\n",
       "6: source 'new': field 'markers.item_end' is missing"},
      {"a rule emptied", "[[source]]\nname = \"baidu\"\nmarkers = { item_start = \"\" }\n",
       "3: source 'baidu': field 'markers.item_start' is missing or empty"},
      {"a new source without a rule",
       "[[source]]\nname = \"new\"\nlabel = \"新\"\nurl = \"http://a.example/?q={kw}\"\n",
       "1: source 'new': field 'markers' or json is missing"},
      {"a new source without url", "[[source]]\nname = \"new\"\nlabel = \"x\"\njson = { path = \"[1][]\" }\n",
       "1: source 'new': field 'url' is missing"},
      {"a url without the seed", "[[source]]\nname = \"baidu\"\nurl = \"https://x.example/su\"\n",
       "3: source 'baidu': field 'url' must hold {kw} exactly once for GET"},
      {"a bad JSON path", "[[source]]\nname = \"quark\"\n\n\njson = { path = \"r[.w\" }\n",
       "5: source 'quark': field 'json.path' is no path"},
      {"a wrong type", "[[source]]\nname = \"quark\"\nblocked_urls = \"x\"\n",
       "3: source 'quark': field 'blocked_urls' must be a list of texts"},
      {"a wrong word", "[[source]]\nname = \"quark\"\nmethod = \"PUT\"\n",
       "3: source 'quark': field 'method' must be one of"},
      {"an unknown clean-up step", "[[source]]\nname = \"sogou\"\nmarkers = { cleanup = [\"shout\"] }\n",
       "3: source 'sogou': field 'markers.cleanup' has an unknown step \"shout\""},
      {"replace without its text", "[[source]]\nname = \"sogou\"\nmarkers = { cleanup = [{ replace = \"a\" }] }\n",
       "3: source 'sogou': field 'markers.cleanup.with' is missing"},
      {"a new source in the box group", "[[source]]\nname = \"x\"\ngroup = \"all\"\n",
       "3: source 'x': field 'group' \"all\" holds only the 22 built-in rows"},
      {"an unknown table", "[sources]\nname = \"x\"\n", "1: field 'sources' is unknown"},
      {"no name", "[[source]]\nlabel = \"x\"\n", "1: field 'name' is missing"},
      {"a bad name", "[[source]]\nname = \"a b\"\n", "2: source 'a b': field 'name' must be letters"},
      {"a label without quotes", "[[source]]\nname = \"baidu\"\nlabel = 百度、\n", "3: not TOML"},
      {"a key of other letters", "[[source]]\nname = \"baidu\"\né = \"x\"\n", "3: not TOML"},
      {"no request at a time", "[[source]]\nname = \"baidu\"\nper_host = 0\n",
       "3: source 'baidu': field 'per_host' must be a whole number from 1 to 1000"},
      {"a per-host limit in quotes", "[[source]]\nname = \"baidu\"\nper_host = \"2\"\n",
       "3: source 'baidu': field 'per_host' must be a whole number"},
      {"a negative interval", "[[source]]\nname = \"baidu\"\ninterval_ms = -1\n",
       "3: source 'baidu': field 'interval_ms' must be a whole number from 0 to 3600000"},
      {"an interval in seconds", "[[source]]\nname = \"baidu\"\ninterval_ms = 1.5\n",
       "3: source 'baidu': field 'interval_ms' must be a whole number"},
      {"a jitter beyond an hour", "[[source]]\nname = \"baidu\"\njitter_ms = 3600001\n",
       "3: source 'baidu': field 'jitter_ms' must be a whole number from 0 to 3600000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same file, and the message must begin with that path.
    const std::string file = scratch.write("bad.toml", c.text);
    std::string error;
    EXPECT_FALSE(load_user_sources(file, error));
    // rfind at position 0 tests only for a prefix, so text after the expected part, such as the
    // list of allowed words after "must be one of", is allowed.
    EXPECT_EQ(error.rfind(file + ":" + c.message, 0), 0u) << error;
    // The built-in catalogue stays in force.
    EXPECT_EQ(all_sources().size(), 42u);
    EXPECT_EQ(source_row(1).request_host, "sp0.baidu.com");
    EXPECT_EQ(source_row(2).rule.item_end, "\"");
    EXPECT_EQ(source_by_name("quark")->rule.json_path, "r[].w");
  }
  std::string error;
  EXPECT_FALSE(load_user_sources(scratch.file("absent.toml"), error));
  EXPECT_EQ(error, scratch.file("absent.toml") + ":0: cannot read the file");
}

// A source's own limits per host stand before the run's; a source without
// them leaves the run's (0 and -1).
TEST_F(SourceFile, ASourceMayLimitItsHostsPace) {
  // The built-in file sets no limits: per_host 0 and -1 for interval and jitter mean the run's
  // values apply.
  for (const SuggestionSource& s : all_sources()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.per_host, 0);
    EXPECT_EQ(s.interval_ms, -1);
    EXPECT_EQ(s.jitter_ms, -1);
  }
  std::string error;
  ASSERT_TRUE(
      load_user_sources_text("[[source]]\nname = \"baidu\"\nper_host = 2\ninterval_ms = 500\n"
                             "jitter_ms = 250\n"
                             "[[source]]\nname = \"sogou\"\ninterval_ms = 0\n",
                             "mine.toml", error))
      << error;
  // Row 1 sets all three limits; the allowed ranges are 1 to 1000 for per_host and 0 to 3600000 ms
  // for interval and jitter.
  EXPECT_EQ(source_row(1).per_host, 2);
  EXPECT_EQ(source_row(1).interval_ms, 500);
  EXPECT_EQ(source_row(1).jitter_ms, 250);
  EXPECT_EQ(source_row(2).per_host, 0);
  // An interval of 0 is a value of its own, not "unset": this source waits no interval whatever
  // the run sets, while its per_host and jitter stay unset.
  EXPECT_EQ(source_row(2).interval_ms, 0) << "none, whatever the run's";
  EXPECT_EQ(source_row(2).jitter_ms, -1);
}

// Texts of every kind of TOML string come through as written, whatever
// characters they hold.
TEST_F(SourceFile, EveryKindOfStringKeepsItsCharacters) {
  std::string error;
  // The text holds comments with non-ASCII characters, a literal string where backslash and quotes
  // stay, a multi-line basic string with escapes and a character outside the BMP, a multi-line
  // literal string, and a line-ending backslash.
  ASSERT_TRUE(
      load_user_sources_text("# 注释：百度、搜狗。\n"
                             "[[source]]\n"
                             "name = \"baidu\"  # 行尾注释 é\n"
                             "label = '百度 \"x\" \\d 、。'\n"
                             "valid_marker = \"\"\"窗口\\\"\\u0041😀\"\"\"\n"
                             "markers = { item_start = '''《''\\''', item_end = \"\\u300B\" }\n"
                             "[[source]]\n"
                             "name = \"sogou\"\n"
                             "label = \"\"\"\\\n   搜狗 \\\n  移动\"\"\"\n",
                             "mine.toml", error))
      << error;
  const SuggestionSource& baidu = source_row(1);
  // The label is compared in UTF-8 as written, while the marker texts below are compared in GBK.
  EXPECT_EQ(baidu.label, "百度 \"x\" \\d 、。");
  EXPECT_EQ(baidu.validity_marker, gbk("窗口\"A😀"));
  // In a multi-line literal string the two single quotes and the backslash stay exactly as
  // written.
  EXPECT_EQ(baidu.rule.item_start, gbk("《''\\"));
  EXPECT_EQ(baidu.rule.item_end, gbk("》"));
  // A backslash at a line end in a multi-line basic string drops the break and the blanks after
  // it, so the leading break and indent vanish and "搜狗 " meets "移动" with its one blank.
  EXPECT_EQ(source_row(2).label, "搜狗 移动");
}

// A good file over a catalogue that a bad one left: the good one still
// starts from the built-in rows.
TEST_F(SourceFile, ReadingStartsFromTheBuiltInRowsEveryTime) {
  std::vector<SuggestionSource> catalogue;
  std::string error;
  // Reading the built-in text into an empty vector gives all 42 sources.
  ASSERT_TRUE(read_source_file(builtin_source_file(), "built-in", catalogue, true, error)) << error;
  ASSERT_EQ(catalogue.size(), 42u);
  // A second table for a name that vector already holds is refused, so each read needs a fresh
  // start from the built-in rows.
  EXPECT_FALSE(read_source_file("[[source]]\nname = \"baidu\"\n", "twice", catalogue, true, error));
  EXPECT_EQ(error, "twice:2: source 'baidu': field 'name' is given twice");
  // Two loads in turn: the second again starts from the built-in rows, so row 15 gets its built-in
  // host back while row 11 has the second file's host.
  ASSERT_TRUE(load_user_sources_text("[[source]]\nname = \"jd\"\nhost = \"a.example\"\n", "one.toml", error)) << error;
  ASSERT_TRUE(load_user_sources_text("[[source]]\nname = \"gome\"\nhost = \"b.example\"\n", "two.toml", error))
      << error;
  EXPECT_EQ(source_row(15).request_host, "dd-search.jd.com");
  EXPECT_EQ(source_row(11).request_host, "b.example");
}

}  // namespace
}  // namespace vennorick
