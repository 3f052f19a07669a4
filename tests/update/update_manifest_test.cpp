// The release manifest the updater trusts: its format, version order and
// the checks it is compared by.

#include <gtest/gtest.h>

#include <string>

#include "update/updater/manifest.h"
#include "update/updater/program_version.h"

namespace vennorick::updater {
namespace {

// This is the SHA-256 digest of "abc", as the first assertion below confirms.
const std::string hash_of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Hex, IsTheStandardDigestInLowercase) {
  EXPECT_EQ(sha256_hex("abc"), hash_of_abc);
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// CRLF line ends are accepted and the keys may come in any order. The size is read as an unsigned
// number.
TEST(ParseManifest, ReadsTheFourLinesInAnyOrder) {
  std::string error;
  const auto manifest =
      parse_manifest("size=123\r\nfile=vennorick\r\nsha256=" + hash_of_abc + "\r\nversion=1.2.3\r\n", error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_EQ(manifest->version, "1.2.3");
  EXPECT_EQ(manifest->file, "vennorick");
  EXPECT_EQ(manifest->sha256, hash_of_abc);
  EXPECT_EQ(manifest->size, 123u);

  // An upper-case digest is accepted and stored in lower case, and a last line without a newline
  // is still read.
  std::string upper = hash_of_abc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto shouted = parse_manifest("version=2\nfile=v\nsha256=" + upper + "\nsize=1", error);
  ASSERT_TRUE(shouted) << error;
  EXPECT_EQ(shouted->sha256, hash_of_abc);
}

TEST(ParseManifest, RefusesAnythingElseAndSaysWhy) {
  const std::string good_hash = "sha256=" + hash_of_abc + "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // Each case names a phrase that the error text must contain. The "too long" case pads a valid
  // manifest with 5000 newlines to exceed the length limit.
  const Case cases[] = {
      {"empty", "", "names no version"},
      {"no size", "version=1.2\nfile=v\n" + good_hash, "names no size"},
      {"twice", "version=1.2\nversion=1.3\nfile=v\nsize=1\n" + good_hash, "version twice"},
      {"unknown key", "version=1.2\nfile=v\nsize=1\nurl=x\n" + good_hash, "unknown key \"url\""},
      {"no equals sign", "version 1.2\nfile=v\nsize=1\n" + good_hash, "not key=value"},
      {"version with letters", "version=1.2b\nfile=v\nsize=1\n" + good_hash, "not digits separated by dots"},
      {"version with empty part", "version=1..2\nfile=v\nsize=1\n" + good_hash, "not digits separated by dots"},
      {"empty version", "version=\nfile=v\nsize=1\n" + good_hash, "not digits separated by dots"},
      {"file in a folder", "version=1.2\nfile=a/v\nsize=1\n" + good_hash, "not a file name"},
      {"file ..", "version=1.2\nfile=..\nsize=1\n" + good_hash, "not a file name"},
      {"short hash", "version=1.2\nfile=v\nsize=1\nsha256=" + hash_of_abc.substr(1) + "\n", "64 hexadecimal"},
      {"hash not hex", "version=1.2\nfile=v\nsize=1\nsha256=" + std::string(64, 'g') + "\n", "64 hexadecimal"},
      {"negative size", "version=1.2\nfile=v\nsize=-1\n" + good_hash, "not a number of bytes"},
      {"huge size", "version=1.2\nfile=v\nsize=9999999999999999\n" + good_hash, "not a number of bytes"},
      {"too long", "version=1.2\nfile=v\nsize=1\n" + good_hash + std::string(5000, '\n'), "longer than"},
  };
  for (const Case& c : cases) {
    std::string error;
    // A refusal must both return no manifest and set an error message.
    EXPECT_FALSE(parse_manifest(c.text, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

// Versions are compared part by part as numbers. A missing part counts as zero, leading zeros are
// ignored, and a part too large for 64 bits still compares by value, so "1.100000000000000000001"
// is newer than "1.99".
TEST(CompareVersions, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.2", "1.1", 1},
      {"1.1", "1.2", -1},
      {"1.10", "1.9", 1},
      {"1.1", "1.1.0", 0},
      {"1.1.1", "1.1", 1},
      {"2", "1.99", 1},
      {"01.02", "1.2", 0},
      {"1.100000000000000000001", "1.99", 1},
      {"0.9", current_version.data(), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result, so the order is antisymmetric.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // A malformed version on either side yields no answer, which tests false. This includes
  // full-width digits and a comma as separator.
  for (const char* bad : {"", "1.", ".1", "1.2a", "v1.2", "１．２", "1,2"}) {
    EXPECT_FALSE(compare_versions(bad, "1.1")) << bad;
  }
}

TEST(FileNameOfAddress, IsTheLastPathSegment) {
  struct Case {
    const char* address;
    const char* name;
  };
  // The query string and fragment are dropped first, and commas and a port stay harmless. An
  // address with no path, or ending in "/", gives an empty name.
  const Case cases[] = {
      {"http://h/a/vennorick", "vennorick"},
      {"https://h:8080/v1,2/vennorick?x=/y", "vennorick"},
      {"http://h/a/vennorick#part", "vennorick"},
      {"http://h", ""},
      {"http://h/", ""},
      {"/u", "u"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name_of_address(c.address), c.name) << c.address;
}

}  // namespace
}  // namespace vennorick::updater
