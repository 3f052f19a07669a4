// No character lost: suggestions with characters GBK lacks (an emoji, the
// ö of "hörbuch", CJK Extension B) and the euro sign, answered by loopback
// services in each of their forms (UTF-8 JSON, "\u" escapes with surrogate
// pairs, GBK bodies), collected by vennorick-cli and written in each output
// encoding: UTF-8 and GB18030 keep every character, -e gbk writes GBK's
// bytes and GB18030's for the rest.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/suggestion_fixture.h"

namespace vennorick::test {
namespace {

const std::string kGrinUtf8 = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kGrin18030 = "\x94\x39\xFC\x36";
const std::string kExtBUtf8 = "\xF0\xA0\x80\x80";  // U+20000
const std::string kExtB18030 = "\x95\x32\x82\x36";

// The suggestions every service offers for a seed, as UTF-8.
std::vector<std::string> unusual_suggestions(const std::string& seed) {
  return {seed + " " + kGrinUtf8, seed + " hörbuch", seed + " €100", seed + " " + kExtBUtf8};
}

// Those rows as txt output in each encoding, for the seed 手机 (GBK: CA D6 BB FA).
const std::string kTxtUtf8 = "手机 " + kGrinUtf8 + "\r\n手机 hörbuch\r\n手机 €100\r\n手机 " + kExtBUtf8 + "\r\n";
const std::string kPhone = "\xCA\xD6\xBB\xFA";
const std::string kTxtGb18030 = kPhone + " " + kGrin18030 + "\r\n" + kPhone + " h\x81\x30\x8B\x32rbuch\r\n" + kPhone +
                                " \xA2\xE3" + "100\r\n" + kPhone + " " + kExtB18030 + "\r\n";
// -e gbk: the euro sign as code page 936 has it, the rest as in GB18030.
const std::string kTxtGbk = kPhone + " " + kGrin18030 + "\r\n" + kPhone + " h\x81\x30\x8B\x32rbuch\r\n" + kPhone +
                            " \x80" + "100\r\n" + kPhone + " " + kExtB18030 + "\r\n";

class CliEncoding : public ::testing::Test {
 protected:
  CliOptions options() const {
    CliOptions o;
    o.env["TMPDIR"] = tmp.path();
    o.env["XDG_CONFIG_HOME"] = config.path();
    return o;
  }
  ScratchDir tmp;
  ScratchDir config;
};

struct SourceCase {
  const char* source;
  const char* form;  // how its answer carries the characters
};

class EveryAnswerForm : public CliEncoding, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(EveryAnswerForm, KeepsEveryCharacterInEachOutputEncoding) {
  SuggestionFixture services;
  services.set_suggester([](int, const std::string& seed, int) { return unusual_suggestions(seed); });
  struct Output {
    std::vector<std::string> args;
    std::string expected;
  };
  const Output outputs[] = {
      {{}, kTxtUtf8},
      {{"-e", "utf-8"}, kTxtUtf8},
      {{"-e", "gb18030"}, kTxtGb18030},
      {{"-e", "GB18030"}, kTxtGb18030},
      {{"-e", "gbk"}, kTxtGbk},
  };
  for (const Output& output : outputs) {
    SCOPED_TRACE(::testing::PrintToString(output.args));
    services.clear();
    std::vector<std::string> args = {"collect", "-s", GetParam().source, "-w", "1"};
    args.insert(args.end(), output.args.begin(), output.args.end());
    args.push_back("手机");
    const CliResult result = run_cli(args, options());
    ASSERT_TRUE(result.exit.exited) << result.err;
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(result.out, output.expected) << ::testing::PrintToString(result.out);
    EXPECT_EQ(services.total_requests(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, EveryAnswerForm,
                         ::testing::Values(SourceCase{"baidu-pc", "UTF-8 JSON"},
                                           SourceCase{"zhihu", "JSON with \\u escapes and surrogate pairs"},
                                           SourceCase{"bing-as", "JSON escapes between U+E000 and U+E001"},
                                           SourceCase{"wechat", "GBK JSON"},
                                           SourceCase{"feiniu", "markers, then the unescape step"},
                                           SourceCase{"haosou", "UTF-8 JSONP cut by markers"},
                                           SourceCase{"baidu", "GBK JSONP cut by markers"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                           std::string name = info.param.source;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The other formats carry the characters too: jsonl (always UTF-8) and csv.
TEST_F(CliEncoding, JsonlAndCsvKeepThemToo) {
  SuggestionFixture services;
  services.set_suggester([](int, const std::string& seed, int) { return unusual_suggestions(seed); });
  CliResult jsonl = run_cli({"collect", "-s", "zhihu", "-f", "jsonl", "手机"}, options());
  ASSERT_TRUE(jsonl.exit.exited) << jsonl.err;
  EXPECT_EQ(jsonl.exit.status, 0) << jsonl.err;
  EXPECT_NE(jsonl.out.find("{\"number\":1,\"keyword\":\"手机 " + kGrinUtf8 + "\",\"source\":"), std::string::npos)
      << jsonl.out;
  EXPECT_NE(jsonl.out.find("\"keyword\":\"手机 " + kExtBUtf8 + "\""), std::string::npos) << jsonl.out;

  CliResult csv = run_cli({"collect", "-s", "zhihu", "-f", "csv", "-e", "gb18030", "手机"}, options());
  ASSERT_TRUE(csv.exit.exited) << csv.err;
  EXPECT_EQ(csv.exit.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("1," + kPhone + " " + kGrin18030 + ","), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("3," + kPhone + " \xA2\xE3" + "100,"), std::string::npos) << csv.out;

  CliResult refused = run_cli({"collect", "-f", "jsonl", "-e", "gb18030", "手机"}, options());
  ASSERT_TRUE(refused.exit.exited);
  EXPECT_EQ(refused.exit.status, 2);
}

// A seed GBK lacks is asked as it is: the service sees the emoji.
TEST_F(CliEncoding, SeedsKeepTheirCharactersOnTheWayOut) {
  SuggestionFixture services;
  services.set_suggester([](int, const std::string& seed, int) { return std::vector<std::string>{seed + " x"}; });
  const std::string seed = "表情" + kGrinUtf8;
  CliResult result = run_cli({"collect", "-s", "baidu-pc,dangdang", "-w", "1", seed}, options());
  ASSERT_TRUE(result.exit.exited) << result.err;
  EXPECT_EQ(result.exit.status, 0) << result.err;
  EXPECT_EQ(result.out, seed + " x\r\n");
  const std::vector<ServiceRequest> utf8_asked = services.requests_for(23);
  ASSERT_EQ(utf8_asked.size(), 1u);
  EXPECT_EQ(utf8_asked[0].seed, seed);
  EXPECT_EQ(utf8_asked[0].keyword, "%E8%A1%A8%E6%83%85%F0%9F%98%80");
  // Dangdang takes the GBK percent form: GB18030's four bytes for the emoji.
  const std::vector<ServiceRequest> gbk_asked = services.requests_for(7);
  ASSERT_EQ(gbk_asked.size(), 1u);
  EXPECT_EQ(gbk_asked[0].seed, seed);
  EXPECT_EQ(gbk_asked[0].keyword, "%B1%ED%C7%E9%949%FC6");
}

// A GBK service as code page 936 writes it: the euro sign is the byte 0x80,
// read as the euro sign and written as such.
TEST_F(CliEncoding, CodePage936EuroSignInAGbkAnswer) {
  LoopbackServer baidu([](const LoopbackRequest&) {
    const std::string phone = "\xCA\xD6\xBB\xFA";
    return LoopbackReply(200,
                         "window.baidu.sug({q:\"" + phone + "\",p:false,s:[\"" + phone + " \x80" + "100\",\"" + phone +
                             " \x94\x39\xFC\x36\"]});",
                         {{"Content-Type", "text/javascript; charset=gbk"}});
  });
  CliOptions o = options();
  o.env["VENNORICK_REDIRECT"] = baidu.base_url();
  struct Case {
    const char* encoding;
    std::string expected;
  };
  const Case cases[] = {
      {"utf-8", "手机 €100\r\n手机 " + kGrinUtf8 + "\r\n"},
      {"gb18030", kPhone + " \xA2\xE3" + "100\r\n" + kPhone + " " + kGrin18030 + "\r\n"},
      {"gbk", kPhone + " \x80" + "100\r\n" + kPhone + " " + kGrin18030 + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    CliResult result = run_cli({"collect", "-s", "baidu", "-e", c.encoding, "手机"}, o);
    ASSERT_TRUE(result.exit.exited) << result.err;
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(result.out, c.expected) << ::testing::PrintToString(result.out);
  }
}

// combine writes the same three encodings; a GBK list file's 0x80 is the euro sign.
TEST_F(CliEncoding, CombineWritesEachEncoding) {
  ScratchDir scratch;
  const std::string first = scratch.write("a.txt", "手机\n€\n");
  const std::string second = scratch.write("b.txt", "\x80\r\n\x94\x39\xFC\x36\r\n");  // GBK/GB18030 bytes
  struct Case {
    const char* encoding;
    std::string expected;
  };
  const Case cases[] = {
      {"utf-8", "手机€\r\n手机" + kGrinUtf8 + "\r\n€€\r\n€" + kGrinUtf8 + "\r\n"},
      {"gb18030",
       kPhone + "\xA2\xE3\r\n" + kPhone + kGrin18030 + "\r\n\xA2\xE3\xA2\xE3\r\n\xA2\xE3" + kGrin18030 + "\r\n"},
      {"gbk", kPhone + "\x80\r\n" + kPhone + kGrin18030 + "\r\n\x80\x80\r\n\x80" + kGrin18030 + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    CliResult result = run_cli({"combine", "-e", c.encoding, "-q", first, second}, options());
    ASSERT_TRUE(result.exit.exited) << result.err;
    EXPECT_EQ(result.exit.status, 0) << result.err;
    EXPECT_EQ(result.out, c.expected) << ::testing::PrintToString(result.out);
  }
}

}  // namespace
}  // namespace vennorick::test
