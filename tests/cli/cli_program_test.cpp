// vennorick-cli as a program: help, version, the source listing, and what it
// links.

#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"

namespace vennorick::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

TEST(CliProgram, HelpAndVersionGoToStandardOutputWithZero) {
  CliResult version = run_cli({"--version"});
  EXPECT_EQ(version.exit.status, 0);
  EXPECT_EQ(version.out, "vennorick-cli 1.1\n");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"collect", "--help"}, {"combine", "-h", "a"}}) {
    CliResult help = run_cli(args);
    EXPECT_EQ(help.exit.status, 0) << args[0];
    EXPECT_EQ(help.out.rfind("usage: vennorick-cli collect", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
}

TEST(CliProgram, SourcesListsEveryRowWithNameLabelCaptionMethodAndScheme) {
  CliResult result = run_cli({"sources"});
  ASSERT_EQ(result.exit.status, 0) << result.err;
  std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 22u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> fields = tab_fields(lines[i]);
    ASSERT_EQ(fields.size(), 6u) << lines[i];
    EXPECT_EQ(fields[0], std::to_string(i + 1));
    names.insert(fields[1]);
    EXPECT_TRUE(fields[4] == "GET" || fields[4] == "POST") << lines[i];
    EXPECT_TRUE(fields[5] == "http" || fields[5] == "https") << lines[i];
  }
  EXPECT_EQ(names.size(), 22u);
  // The rows whose label and caption differ, a POST row, an https row.
  EXPECT_EQ(lines[12], "13\tsuning\t苏宁易购\t苏宁\tGET\thttp");
  EXPECT_EQ(lines[15], "16\tnuomi\t百度糯米\t糯米\tGET\thttp");
  EXPECT_EQ(lines[9], "10\tmogujie\t蘑菇街\t蘑菇街\tPOST\thttp");
  EXPECT_EQ(lines[0], "1\tbaidu\t百度\t百度\tGET\thttps");
}

TEST(CliProgram, LinksNoPartOfQt) {
  FILE* pipe = ::popen(("ldd '" + cli_path() + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, n);
  int status = ::pclose(pipe);
  if (status != 0) GTEST_SKIP() << "ldd is not available: " << listing;
  EXPECT_NE(listing.find("libc.so"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("libQt"), std::string::npos) << listing;
}

}  // namespace
}  // namespace vennorick::test
