// vennorick-cli collect --proxies FILE, run as a process: a bad list stops
// it before anything is asked; a run goes through the listed proxies
// (tinyproxy on loopback), sets a dead one aside and says so, writes the
// per-proxy counts into --stats-json, and never shows a password.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tinyproxy.h"

namespace vennorick::test {
namespace {

// For ?q=KW, ["KW",["KW a","KW b"]].
LoopbackReply suggest(const LoopbackRequest& request) {
  const std::string kw = request.query.substr(request.query.find('=') + 1);
  return LoopbackReply(200, "[\"" + kw + "\",[\"" + kw + " a\",\"" + kw + " b\"]]");
}

class CliProxies : public ::testing::Test {
 protected:
  CliOptions options() const {
    CliOptions o;
    o.env["TMPDIR"] = tmp.path();
    o.env["XDG_CONFIG_HOME"] = config.path();
    o.env["VENNORICK_REDIRECT"] = "";  // requests go where their address says
    return o;
  }
  // The source "proxied", asking service at its 127.0.0.1 address.
  std::string source_file() const {
    return scratch.write("proxied.toml", "[[source]]\nname = \"proxied\"\nlabel = \"proxied\"\nurl = \"" +
                                             service.base_url() + "/s?q={kw}\"\njson = { path = \"[1][]\" }\n");
  }
  std::vector<std::string> collect(const std::string& proxies, std::vector<std::string> more) const {
    std::vector<std::string> args = {"collect", "--sources", source_file(), "-s", "proxied", "--proxies", proxies};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  ScratchDir tmp;
  ScratchDir config;
  ScratchDir scratch;
  LoopbackServer service{suggest};
};

TEST_F(CliProxies, ABadListStopsTheRunBeforeAnythingIsAsked) {
  const std::string bad = scratch.write("bad.txt", "# proxies\nhttp://a:1\n\nhttp://user:s3cret@host\n");
  CliResult result = run_cli(collect(bad, {"seed"}), options());
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 2);
  EXPECT_EQ(result.err, "vennorick-cli: " + bad + ":4: no port (TYPE://HOST:PORT)\n");
  EXPECT_EQ(result.out, "");

  const std::string unknown = scratch.write("unknown.txt", "socks4://u:s3cret@host:1080\n");
  result = run_cli(collect(unknown, {"seed"}), options());
  EXPECT_EQ(result.exit.status, 2);
  EXPECT_EQ(result.err,
            "vennorick-cli: " + unknown + ":1: unknown proxy type 'socks4' (http://, socks5:// or socks5h://)\n");

  const std::string empty = scratch.write("empty.txt", "# none yet\n\n");
  result = run_cli(collect(empty, {"seed"}), options());
  EXPECT_EQ(result.exit.status, 2);
  EXPECT_EQ(result.err,
            "vennorick-cli: " + empty + ": no proxy in the file (one a line: TYPE://[USER:PASSWORD@]HOST:PORT)\n");

  result = run_cli(collect(scratch.file("missing.txt"), {"seed"}), options());
  EXPECT_EQ(result.exit.status, 1);
  EXPECT_EQ(result.err,
            "vennorick-cli: cannot read '" + scratch.file("missing.txt") + "': No such file or directory\n");

  result = run_cli(collect(scratch.path(), {"seed"}), options());
  EXPECT_EQ(result.exit.status, 1);
  EXPECT_EQ(result.err, "vennorick-cli: cannot read '" + scratch.path() + "': it is a folder\n");

  result = run_cli({"collect", "seed", "--proxies"}, options());
  EXPECT_EQ(result.exit.status, 2);
  EXPECT_EQ(result.err.rfind("vennorick-cli: option --proxies needs a value\n", 0), 0u) << result.err;

  EXPECT_EQ(service.request_count(), 0u);
  EXPECT_EQ(result.err.find("s3cret"), std::string::npos);
}

TEST_F(CliProxies, ARunGoesThroughTheProxiesAndTellsOfTheOneSetAsideWithoutPasswords) {
  REQUIRE_TINYPROXY();
  START_TINYPROXY(alpha, "alpha", "user", "s3cret");
  const std::string dead_port = std::to_string(closed_port());
  const std::string list =
      scratch.write("proxies.txt", "# the dead one first\r\nhttp://user:hunter2@127.0.0.1:" + dead_port + "\r\n\r\n" +
                                       alpha.address_with_login() + "\r\n");
  const std::string json_file = scratch.file("stats.json");
  CliResult result = run_cli(collect(list, {"--stats", "--stats-json", json_file, "-w", "2", "seed0", "seed1", "seed2",
                                            "seed3", "seed4", "seed5"}),
                             options());
  ASSERT_TRUE(result.exit.exited);
  ASSERT_EQ(result.exit.status, 0) << result.err;
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(result.out.find("seed" + std::to_string(i) + " a\r\n"), std::string::npos) << result.out;
  }
  ASSERT_EQ(service.request_count(), 6u);
  for (const LoopbackRequest& seen : service.requests()) EXPECT_EQ(via_name(seen), "alpha");

  const std::string dead_shown = "http://user:***@127.0.0.1:" + dead_port;
  const std::string alpha_shown = "http://user:***@127.0.0.1:" + std::to_string(alpha.port());
  EXPECT_NE(result.err.find("proxy " + dead_shown + " set aside 1 time ("), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("requests failed at the proxy), still set aside at the end\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("proxy " + alpha_shown + " set aside"), std::string::npos) << result.err;
  // The table of --stats has the proxies under the sources.
  EXPECT_NE(result.err.find("requests  failures  set-aside  state\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(alpha_shown + "         6         0          0  in turn\n"), std::string::npos)
      << result.err;

  const std::string json_text = read_file(json_file);
  const nlohmann::json stats = nlohmann::json::parse(json_text);
  ASSERT_EQ(stats["proxies"].size(), 2u) << json_text;
  const nlohmann::json& dead = stats["proxies"][0];
  EXPECT_EQ(dead["proxy"], dead_shown);
  EXPECT_GE(dead["requests"].get<int>(), 1);
  EXPECT_LE(dead["requests"].get<int>(), 2);  // one per worker at most
  EXPECT_EQ(dead["failures"], dead["requests"]);
  EXPECT_EQ(dead["set_aside"], 1);
  EXPECT_EQ(dead["aside"], true);
  const nlohmann::json& live = stats["proxies"][1];
  EXPECT_EQ(live["proxy"], alpha_shown);
  EXPECT_EQ(live["requests"], 6);
  EXPECT_EQ(live["failures"], 0);
  EXPECT_EQ(live["set_aside"], 0);
  EXPECT_EQ(live["aside"], false);
  EXPECT_EQ(stats["no_proxy_left"], 0);
  EXPECT_EQ(stats["requests"], 6);
  EXPECT_EQ(stats["sources"][0]["no_connection"], 0);

  for (const std::string& text : {result.out, result.err, json_text}) {
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  }
}

TEST_F(CliProxies, WhenEveryProxyIsSetAsideTheRunSaysSoAndNoSourceAnswered) {
  const std::string list =
      scratch.write("dead.txt", "http://127.0.0.1:" + std::to_string(closed_port()) +
                                    "\nsocks5://u:pw@127.0.0.1:" + std::to_string(closed_port()) + "\n");
  CliResult result = run_cli(collect(list, {"-w", "1", "seed0", "seed1", "seed2"}), options());
  ASSERT_TRUE(result.exit.exited);
  EXPECT_EQ(result.exit.status, 3) << result.err;
  EXPECT_NE(result.err.find("every proxy was set aside: 3 requests were not sent (counted as no connection)\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("no source answered: requests 3, no connection 3"), std::string::npos) << result.err;
  EXPECT_EQ(service.request_count(), 0u);

  // Quiet: only the error.
  result = run_cli(collect(list, {"-q", "seed0"}), options());
  EXPECT_EQ(result.exit.status, 3);
  EXPECT_EQ(result.err.find("every proxy"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("set aside"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vennorick::test
