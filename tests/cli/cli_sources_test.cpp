// vennorick-cli and the source catalogue, run as a process against the
// loopback services: sources --check, the per-source counts of a run
// (--stats, --stats-json), the source pack and a user's source file.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/suggestion_fixture.h"

namespace vennorick::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

class CliSources : public ::testing::Test {
 protected:
  CliOptions options() const {
    CliOptions o;
    o.env["TMPDIR"] = tmp.path();
    o.env["XDG_CONFIG_HOME"] = config.path();  // no user file unless a test writes one
    return o;
  }
  ScratchDir tmp;
  ScratchDir config;
  ScratchDir scratch;
  SuggestionFixture services;
};

TEST_F(CliSources, CheckAsksEachSourceOnceAndSaysHowItWent) {
  const std::map<std::string, std::pair<int, ServiceMode>> modes = {
      {"quark", {30, ServiceMode::normal}},       {"baidu", {1, ServiceMode::normal}},
      {"zhihu", {35, ServiceMode::captcha}},      {"bilibili", {34, ServiceMode::server_error}},
      {"google", {38, ServiceMode::no_marker}},   {"douyin", {37, ServiceMode::never}},
      {"tmall-json", {32, ServiceMode::captcha}},
  };
  for (const auto& [name, row_mode] : modes) services.set_mode(row_mode.first, row_mode.second);
  services.set_suggester([](int row, const std::string& seed, int) {
    if (row == 42) return std::vector<std::string>{};
    return SuggestionFixture::default_suggestions(row, seed);
  });
  // yandex answers JSON without suggestions: "empty".
  CliResult result = run_cli({"sources", "--check", "-k", "手机", "--timeout", "500", "-s",
                              "zhihu,baidu,quark,bilibili,yandex,google,douyin,tmall-json"},
                             options());
  ASSERT_TRUE(result.exit.exited) << result.err;
  EXPECT_EQ(result.exit.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  // Catalogue order: baidu, then the pack in its order.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"baidu", "ok"},      {"tmall-json", "blocked"},    {"bilibili", "failed:http-500"},
      {"zhihu", "blocked"}, {"douyin", "failed:timeout"}, {"google", "failed:unusable"},
      {"quark", "ok"},      {"yandex", "empty"},
  };
  ASSERT_EQ(lines.size(), expected.size()) << result.out;
  std::map<std::string, std::vector<std::string>> by_name;
  for (const std::string& line : lines) {
    std::vector<std::string> fields = tab_fields(line);
    ASSERT_EQ(fields.size(), 5u) << line;
    by_name[fields[0]] = fields;
    EXPECT_EQ(fields[4].find_first_not_of("0123456789"), std::string::npos) << line;
  }
  for (const auto& [name, status] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(by_name.count(name), 1u);
    EXPECT_EQ(by_name[name][2], status);
    EXPECT_EQ(by_name[name][3], status == "ok" ? "4" : "0");
  }
  EXPECT_EQ(by_name["quark"][1], "夸克");
  EXPECT_EQ(by_name["baidu"][1], "百度");
  // Once each: no second attempt in a check.
  EXPECT_EQ(services.request_count(38), 1);
  EXPECT_EQ(services.request_count(30), 1);
}

TEST_F(CliSources, CheckExitsWithThreeWhenNoSourceGaveSuggestions) {
  CliOptions o = options();
  o.env["VENNORICK_REDIRECT"] = "http://127.0.0.1:1";  // nothing listens on port 1
  CliResult refused = run_cli({"sources", "--check", "-s", "pack"}, o);
  ASSERT_TRUE(refused.exit.exited);
  EXPECT_EQ(refused.exit.status, 3) << refused.err;
  const std::vector<std::string> lines = lines_of(refused.out);
  ASSERT_EQ(lines.size(), 20u);
  for (const std::string& line : lines) EXPECT_EQ(tab_fields(line)[2], "failed:no-connection") << line;

  services.set_mode(0, ServiceMode::captcha);
  CliResult blocked = run_cli({"sources", "--check", "-s", "baidu,zhihu"}, options());
  EXPECT_EQ(blocked.exit.status, 3) << blocked.err;
  EXPECT_EQ(lines_of(blocked.out).size(), 2u);
}

TEST_F(CliSources, ThePackIsListedAndChosenByNameOrGroup) {
  CliResult pack = run_cli({"sources", "-s", "pack"}, options());
  ASSERT_EQ(pack.exit.status, 0) << pack.err;
  const std::vector<std::string> lines = lines_of(pack.out);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "23\tbaidu-pc\t百度PC\t-\tGET\thttps");
  EXPECT_EQ(lines[19], "42\tyandex\tYandex\t-\tGET\thttps");
  EXPECT_EQ(lines_of(run_cli({"sources", "-s", "everything"}, options()).out).size(), 42u);

  struct Case {
    std::vector<std::string> select;
    int requests;
  };
  const Case cases[] = {
      {{"-s", "pack"}, 20},         {{"-s", "everything"}, 42},  {{"-s", "all"}, 22},
      {{"-s", "quark,BING-AS"}, 2}, {{"--select", "douyin"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select[1]);
    services.clear();
    std::vector<std::string> args = {"collect", "-q"};
    args.insert(args.end(), c.select.begin(), c.select.end());
    args.push_back("手机");
    CliResult result = run_cli(args, options());
    ASSERT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(services.total_requests(), c.requests);
    EXPECT_EQ(services.unmatched_requests(), 0);
  }
}

TEST_F(CliSources, ARunWritesItsCountsPerSource) {
  services.set_mode(34, ServiceMode::server_error);  // bilibili
  services.set_mode(35, ServiceMode::captcha);       // zhihu
  const std::string json_file = scratch.file("stats.json");
  // One worker, and no wait in the pauses after zhihu's captcha answers:
  // three pauses, then zhihu is given up and its remaining requests skipped.
  CliResult result = run_cli({"collect", "--stats", "--stats-json", json_file, "-w", "1", "--pause", "0", "-s",
                              "baidu,quark,bilibili,zhihu", "手机", "电脑"},
                             options());
  ASSERT_TRUE(result.exit.exited);
  ASSERT_EQ(result.exit.status, 0) << result.err;

  const nlohmann::json stats = nlohmann::json::parse(read_file(json_file));
  EXPECT_EQ(stats["seeds_done"], 2);
  EXPECT_EQ(stats["found"], 2 * (4 + 1));  // baidu's four, quark's own one
  ASSERT_EQ(stats["sources"].size(), 4u);
  struct Expected {
    const char* name;
    const char* label;
    int requests, usable, suggestions, recorded, http_errors, blocked, last_status, pauses, skipped;
    bool given_up;
  };
  const Expected expected[] = {
      {"baidu", "百度", 2, 2, 8, 8, 0, 0, 200, 0, 0, false},
      {"quark", "夸克", 2, 2, 8, 2, 0, 0, 200, 0, 0, false},
      {"bilibili", "哔哩哔哩", 4, 0, 0, 0, 4, 0, 500, 0, 0, false},
      {"zhihu", "知乎", 3, 0, 0, 0, 0, 3, 200, 3, 2, true},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const Expected& e = expected[i];
    const nlohmann::json& s = stats["sources"][i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(s["name"], e.name);
    EXPECT_EQ(s["label"], e.label);
    EXPECT_EQ(s["requests"], e.requests);
    EXPECT_EQ(s["answers"], e.requests);
    EXPECT_EQ(s["usable"], e.usable);
    EXPECT_EQ(s["suggestions"], e.suggestions);
    EXPECT_EQ(s["recorded"], e.recorded);
    EXPECT_EQ(s["http_errors"], e.http_errors);
    EXPECT_EQ(s["blocked"], e.blocked);
    EXPECT_EQ(s["no_connection"], 0);
    EXPECT_EQ(s["timed_out"], 0);
    EXPECT_EQ(s["last_status"], e.last_status);
    EXPECT_EQ(s["pauses"], e.pauses);
    EXPECT_EQ(s["skipped"], e.skipped);
    EXPECT_EQ(s["given_up"], e.given_up);
    EXPECT_EQ(s["paused"], false);
    EXPECT_GE(s["milliseconds"].get<long long>(), 0);
  }
  // The same on standard error as a table: a header, then a line per source.
  const std::vector<std::string> err = lines_of(result.err);
  ASSERT_GE(err.size(), 6u) << result.err;
  EXPECT_EQ(err[0].rfind("source", 0), 0u) << result.err;
  EXPECT_NE(err[0].find("blocked"), std::string::npos);
  EXPECT_EQ(err[1].rfind("baidu ", 0), 0u) << err[1];
  EXPECT_NE(err[1].find(" 200"), std::string::npos) << err[1];
  EXPECT_EQ(err[4].rfind("zhihu ", 0), 0u) << err[4];
  EXPECT_NE(err[0].find("pauses  skipped"), std::string::npos) << err[0];
  EXPECT_NE(err[4].find(" given-up"), std::string::npos) << err[4];
  EXPECT_NE(result.err.find("seeds 2/2, keywords 10, blocked 3, pauses 3, given up 1, skipped 2, time"),
            std::string::npos)
      << result.err;

  // Quiet: no table, but still the JSON file.
  std::remove(json_file.c_str());
  CliResult quiet = run_cli({"collect", "-q", "--stats", "--stats-json", json_file, "手机"}, options());
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(nlohmann::json::parse(read_file(json_file))["sources"][0]["name"], "baidu");
}

TEST_F(CliSources, AUserSourceFileAddsAndChangesSourcesAndABadOneChangesNothing) {
  // A source of one's own (served here by the quark service) and a changed
  // label for a row, from the configuration folder.
  std::filesystem::create_directories(config.file("vennorick"));
  config.write("vennorick/sources.toml", R"(
[[source]]
name = "mine"
label = "我的"
url = "https://sugs.m.sm.cn/web?q={kw}"
json = { path = "r[].w" }

[[source]]
name = "baidu"
label = "百度搜索"
)");
  CliResult mine = run_cli({"collect", "-f", "csv", "-q", "-s", "mine,baidu", "手机"}, options());
  ASSERT_EQ(mine.exit.status, 0) << mine.err;
  EXPECT_NE(mine.out.find(",手机 价格,百度搜索,手机"), std::string::npos) << mine.out;
  EXPECT_NE(mine.out.find(",手机 quark,我的,手机"), std::string::npos) << mine.out;
  EXPECT_EQ(lines_of(run_cli({"sources", "-s", "user"}, options()).out),
            std::vector<std::string>{"43\tmine\t我的\t-\tGET\thttps"});

  // --sources names another file; a bad one is reported by file, line and
  // field, and the built-in sources are used.
  const std::string bad =
      scratch.write("bad.toml", "[[source]]\nname = \"baidu\"\nlabel = \"x\"\nitem_start = \"<\"\n");
  CliResult result = run_cli({"collect", "-f", "csv", "--sources", bad, "-s", "baidu", "手机"}, options());
  ASSERT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(
      lines_of(result.err)[0],
      "vennorick-cli: " + bad + ":4: source 'baidu': field 'item_start' is unknown (the built-in sources are used)");
  EXPECT_NE(result.out.find(",手机 价格,百度,手机"), std::string::npos) << result.out;
  // Sources of the user's other file are not there either.
  CliResult unknown = run_cli({"collect", "--sources", bad, "-s", "mine", "手机"}, options());
  EXPECT_EQ(unknown.exit.status, 2);
}

}  // namespace
}  // namespace vennorick::test
