/*
 * Tests the start-up branding reader and its decoding pieces by building branding files inside the
 * test itself. Plain GBK entries are turned to UTF-8 and percent-encoded, scrambled and written as
 * hex with an inner key, Base64-encoded, then scrambled and written as hex again with an outer
 * key. The style structs choose hex case, comma spacing, Base64 line breaks and blanks, so the
 * reader tests can check that every spelling decodes the same. The fixture writes the file into a
 * scratch directory, runs a fresh BrandingReader against a MemoryWindow and keeps the official
 * name it found.
 */
#include "shell/branding_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_window.h"
#include "tests/support/scratch_dir.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

// --- the maker's side: a branding file made by running the layers in reverse ---

struct HexStyle {
  // Picks the digit table in hex_of; false gives the upper-case digits that the key-stream cases
  // expect.
  bool lower_case = false;
  // Counted over digits, not bytes: bytes AB CD with 3 give "ABC,D", so a comma can fall inside a
  // pair.
  std::size_t comma_every = 0;  // a "," after every n digits; 0: none
};

// Breaks and blanks go only between output characters, never before the first one, so a decoder
// must skip them anywhere in the text.
struct Base64Style {
  // With 4, "QUJDREVG" becomes "QUJD\r\nREVG"; no break follows the last character.
  std::size_t line_length = 0;  // CR LF after every n characters; 0: one line
  bool blanks = false;          // a blank and an ideographic blank between groups
};

// Two digits per byte, high nibble first, so byte 0x1F gives "1F"; the comma count runs across the
// whole output.
std::string hex_of(std::string_view bytes, HexStyle style) {
  const char* digits = style.lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  std::size_t written = 0;
  for (unsigned char c : bytes) {
    for (unsigned char nibble : {static_cast<unsigned char>(c >> 4), static_cast<unsigned char>(c & 15)}) {
      out.push_back(digits[nibble]);
      // The short-circuit means written only advances when commas are asked for.
      if (style.comma_every != 0 && ++written % style.comma_every == 0) out.push_back(',');
    }
  }
  return out;
}

// One maker layer: the text XORed with the branding key stream for the key, then written as hex;
// unscramble_hex_rc4 reverses it.
std::string scramble(std::string_view text, std::string_view key, HexStyle style) {
  return hex_of(branding_key_stream_xor(text, key), style);
}

// Standard alphabet with '=' padding, three bytes to four characters: "AB" gives v = 0x414200,
// read as 16, 20 and 8, which is "QUI=" plus one pad.
std::string base64_of(std::string_view bytes, Base64Style style) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The first byte of a group always exists because i < size.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    plain.push_back(alphabet[(v >> 18) & 63]);
    plain.push_back(alphabet[(v >> 12) & 63]);
    plain.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
    plain.push_back(i + 2 < bytes.size() ? alphabet[v & 63] : '=');
  }
  std::string out;
  // Formatting is laid over the finished plain string, so line length and the groups of 4 count
  // Base64 characters.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i != 0 && style.line_length != 0 && i % style.line_length == 0) out += "\r\n";
    // When a line break and a group boundary fall together, the CR LF comes before the blanks.
    if (i != 0 && style.blanks && i % 4 == 0) out += " \xA1\xA1";
    out.push_back(plain[i]);
  }
  return out;
}

// Escapes every byte, ASCII letters included, as "%" and two upper-case digits: "a" gives "%61".
std::string percent_encoded(std::string_view utf8) {
  std::string out;
  for (unsigned char c : utf8) out += hex_of(std::string(1, static_cast<char>(c)), {}).insert(0, "%");
  return out;
}

// The default keys are the ones the reader expects; the tests replace them to show that other keys
// give no name.
struct FileStyle {
  HexStyle outer;
  Base64Style base64;
  HexStyle inner;
  const char* outer_key = "PLwand7";
  const char* inner_key = "PLwand4";
};

// inner: the plain GBK text with the entries.
std::string branding_file(const Text& inner, FileStyle style = {}) {
  // Layers are built from the inside out; the reader undoes them from the file inward.
  const std::string layer4 = percent_encoded(utf8_from_gbk(inner));
  const std::string layer3 = scramble(layer4, style.inner_key, style.inner);
  const std::string layer2 = base64_of(layer3, style.base64);
  // The outer layer is what lands in the file: hex digits, plus commas when the style asks for
  // them.
  return scramble(layer2, style.outer_key, style.outer);
}

// --- the pieces ---

TEST(BrandingKeyStream, MatchesTheMakersStreamNotTextbookRc4) {
  // Worked out independently from the maker's index rules; textbook RC4
  // with PLwand7 begins 65 5B 4D E1.
  struct Case {
    const char* key;
    std::string plain;
    const char* scrambled_hex;
  };
  // The same text under both keys gives different streams, which shows the key is used.
  const Case cases[] = {
      {"PLwand7", "Vennorick branding 0123456789", "C2A43D120B765213FED9878A5999DA6A7ACCF5A110E05B41EA1433255C"},
      {"PLwand4", "Vennorick branding 0123456789", "3C6EED8F62A5CA8AA6055CB3499B3F59F6CE9EC3764AA1F41C210F41BA"},
  };
  for (const Case& c : cases) {
    // Both directions are checked: the stream gives the expected hex, and unscrambling that hex
    // gives the text back.
    EXPECT_EQ(hex_of(branding_key_stream_xor(c.plain, c.key), {}), c.scrambled_hex) << c.key;
    EXPECT_EQ(unscramble_hex_rc4(c.scrambled_hex, c.key), c.plain) << c.key;
  }
  // Past the 128th byte the odd-only index wraps round: 510 bytes 01..FF twice.
  std::string long_plain;
  // 2 × 255 = 510 bytes with no zero byte among them.
  for (int round = 0; round < 2; ++round) {
    for (int b = 1; b < 256; ++b) long_plain.push_back(static_cast<char>(b));
  }
  const std::string scrambled = hex_of(branding_key_stream_xor(long_plain, "PLwand7"), {});
  // The last 32 hex digits are the last 16 bytes, taken from after the index has wrapped.
  EXPECT_EQ(scrambled.substr(scrambled.size() - 32), "A4141DFBCAC526EA98DABE12C45336CB");
}

TEST(UnscrambleHexRc4, ReadsHexInEitherCaseWithCommasAndALoneLastDigit) {
  const std::string plain = "official details";
  // The default spelling, upper case with no commas, is the reference the variants must match.
  const std::string upper = scramble(plain, "PLwand7", {});
  struct Case {
    const char* name;
    std::string hex;
  };
  const Case same[] = {
      {"lower case", scramble(plain, "PLwand7", {true, 0})},
      {"commas between pairs", scramble(plain, "PLwand7", {false, 2})},
      {"commas inside pairs", scramble(plain, "PLwand7", {true, 3})},
      {"leading and doubled commas", ",," + upper.substr(0, 6) + ",," + upper.substr(6) + ","},
  };
  // Asserted first, so that a failing variant points at its spelling rather than at the stream.
  ASSERT_EQ(unscramble_hex_rc4(upper, "PLwand7"), plain);
  for (const Case& c : same) EXPECT_EQ(unscramble_hex_rc4(c.hex, "PLwand7"), plain) << c.name;

  // A lone last digit is a byte of its own value: "12345" reads as 12 34 05.
  const Text lone = unscramble_hex_rc4("12345", "PLwand4");
  // Pairs 12 and 34, then the lone 5 read as 05, give three bytes.
  EXPECT_EQ(lone.size(), 3u);
  EXPECT_EQ(lone, unscramble_hex_rc4("123405", "PLwand4"));
  // The lone digit is the low nibble, not the high one.
  EXPECT_NE(lone, unscramble_hex_rc4("123450", "PLwand4"));
}

TEST(UnscrambleHexRc4, TwiceWithTheSameKeyGivesTheTextBack) {
  std::string long_text;
  while (long_text.size() < 520) long_text += "Vennorick ";  // past two rounds of the index
  for (const std::string& text : {std::string("官方名称"), std::string("a"), long_text}) {
    // Unscrambling the raw text's hex scrambles it once, because the layer is an XOR.
    const Text once = unscramble_hex_rc4(hex_of(text, {}), "PLwand4");
    // Unscrambling stops at a zero byte, so this check keeps the second pass from being cut short.
    ASSERT_EQ(once.size(), text.size()) << "the scrambled text holds a zero byte";
    EXPECT_EQ(unscramble_hex_rc4(hex_of(once, {}), "PLwand4"), text);
  }
}

TEST(UnscrambleHexRc4, GivesNothingForNonHexAndStopsAtAZeroByte) {
  // 'G' is no hex digit, and a blank is rejected too, although commas are skipped.
  EXPECT_EQ(unscramble_hex_rc4("41G2", "PLwand7"), "");
  EXPECT_EQ(unscramble_hex_rc4("41 42", "PLwand7"), "");
  EXPECT_EQ(unscramble_hex_rc4("", "PLwand7"), "");
  // The unscrambled bytes are text up to their first zero byte.
  EXPECT_EQ(unscramble_hex_rc4(scramble(std::string("ab\0cd", 5), "PLwand7", {}), "PLwand7"), "ab");
}

TEST(DecodeBase64Text, FollowsTheGroupRules) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The A1 A1 byte pair counts as a blank just like a space, missing padding is accepted, and a
  // break may split a group.
  const Case cases[] = {
      {"three whole groups", "QUJD", "ABC"},
      {"one pad", "QUI=", "AB"},
      {"two pads", "QQ==", "A"},
      {"no padding", "QUI", "AB"},
      {"several groups", "VmVubm9yaWNr", "Vennorick"},
      {"blanks and ideographic blanks", " VmVu \xA1\xA1 bm9y aWNr ", "Vennorick"},
      {"lines ending in CR LF", "VmVu\r\nbm9y\r\naWNr\r\n", "Vennorick"},
      {"a line break inside a group", "Vm\r\nVubm9yaWNr", "Vennorick"},
      {"empty", "", ""},
      {"only blanks", "  \xA1\xA1\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64_text(c.input), c.expected) << c.name;
}

// --- the reader at start-up ---

class BrandingReaderTest : public ::testing::Test {
 protected:
  // A new reader is made on each call, so nothing carries over between cases; it returns whether a
  // branding file was found.
  bool apply() {
    BrandingReader reader(window_, ProgramPaths{dir_.path(), "vennorick", dir_.path()});
    const bool found = reader.apply();
    official_name_ = reader.official_name();
    return found;
  }
  // The branding file is VXsoft.dll in the program directory.
  void write_branding(const std::string& bytes) { test::write_file(dir_ / "VXsoft.dll", bytes); }

  test::ScratchDir dir_;
  MemoryWindow window_;
  Text official_name_;
};

TEST_F(BrandingReaderTest, TheOfficialNameBecomesTheCaptionPrefix) {
  // The entries use the full-width equals sign; an ASCII one makes the name unreadable, as a later
  // case shows.
  const Text entries = gbk("官方名称＝\"维诺软件\"官方网址＝\"http://vn.example/?a=1&b=2\"官方电话＝\"12345\"");
  struct Case {
    const char* name;
    FileStyle style;
  };
  // The {true, 1} inner style puts a comma after every single digit.
  const Case cases[] = {
      {"plain layers", {}},
      {"lower-case outer hex with commas", {{true, 2}, {}, {}}},
      {"lower-case inner hex with commas", {{}, {}, {true, 7}}},
      {"Base64 over lines", {{}, {76, false}, {}}},
      {"Base64 with blanks", {{}, {0, true}, {}}},
      {"everything at once", {{true, 5}, {60, true}, {true, 1}}},
  };
  for (const Case& c : cases) {
    // The caption is reset for each case because apply puts the name in front of whatever caption
    // is there.
    window_.set_caption("Vennorick");
    write_branding(branding_file(entries, c.style));
    EXPECT_TRUE(apply()) << c.name;
    // The name, one blank, then the earlier caption.
    EXPECT_EQ(window_.caption(), gbk("维诺软件 Vennorick")) << c.name;
    EXPECT_EQ(official_name_, gbk("维诺软件")) << c.name;
  }
}

TEST_F(BrandingReaderTest, OnlyTheFirstNameEntryCountsAndOtherEntriesAreIgnored) {
  write_branding(branding_file(gbk("官方网址＝\"http://x\"官方名称＝\"第一\"官方名称＝\"第二\"")));
  apply();
  EXPECT_EQ(window_.caption(), gbk("第一 Vennorick"));
}

TEST_F(BrandingReaderTest, TheFileEndsAtItsFirstZeroByte) {
  // The 14 bytes are a zero byte and 13 characters of junk, all ignored.
  write_branding(branding_file(gbk("官方名称＝\"维诺\"")) + std::string("\0trailing junk", 14));
  apply();
  EXPECT_EQ(window_.caption(), gbk("维诺 Vennorick"));
}

TEST_F(BrandingReaderTest, FilesWithoutANameLeaveTheCaptionAlone) {
  const std::string good = branding_file(gbk("官方名称＝\"维诺软件\""));
  struct Case {
    const char* name;
    std::string file;
  };
  // "one digit changed" swaps the first hex digit for 'A' or 'B', whichever differs from it.
  const Case cases[] = {
      {"empty name", branding_file(gbk("官方名称＝\"\"官方网址＝\"http://x\""))},
      {"no name entry", branding_file(gbk("官方网址＝\"http://x\""))},
      {"name without closing quote", branding_file(gbk("官方名称＝\"维诺软件"))},
      {"ASCII equals sign", branding_file(gbk("官方名称=\"维诺软件\""))},
      {"empty file", ""},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"one digit changed", std::string(1, good[0] == 'A' ? 'B' : 'A') + good.substr(1)},
      {"not hex", "this is not a branding file"},
      {"other keys", branding_file(gbk("官方名称＝\"维诺软件\""), {{}, {}, {}, "PLwand6", "PLwand5"})},
      {"keys swapped", branding_file(gbk("官方名称＝\"维诺软件\""), {{}, {}, {}, "PLwand4", "PLwand7"})},
  };
  for (const Case& c : cases) {
    window_.set_caption("Vennorick");
    write_branding(c.file);
    // Still true: a file was found, even though it gave no name.
    EXPECT_TRUE(apply()) << c.name;
    EXPECT_EQ(window_.caption(), "Vennorick") << c.name;
    EXPECT_EQ(official_name_, "") << c.name;
  }
}

// False both without a file and when the path is a directory, and no message is shown in either
// case.
TEST_F(BrandingReaderTest, NoFileNoChange) {
  EXPECT_FALSE(apply());
  EXPECT_EQ(window_.caption(), "Vennorick");
  ::mkdir((dir_ / "VXsoft.dll").c_str(), 0700);  // a directory of that name is no branding file
  EXPECT_FALSE(apply());
  EXPECT_EQ(window_.caption(), "Vennorick");
  EXPECT_TRUE(window_.messages().empty());
}

}  // namespace
}  // namespace vennorick
