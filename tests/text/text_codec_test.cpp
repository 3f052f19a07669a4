#include "text/text_codec.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vennorick {
namespace {

// name labels the gtest case; input goes to the function under test and expected is compared byte
// for byte with its result.
struct CodecCase {
  const char* name;
  std::string input;
  std::string expected;
};

// gtest finds this overload by argument-dependent lookup and prints it for a failing parameter, so
// reports show the case name rather than raw GB18030 bytes.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// gtest accepts only letters, digits and underscores in parameter names, and each name must be
// unique within a suite; every CodecCase name below keeps to that.
std::string case_name(const testing::TestParamInfo<CodecCase>& info) { return info.param.name; }

// gbk converts a UTF-8 literal to GB18030 bytes, e.g. 连 to C1 AC; ASCII passes byte for byte and
// the empty string stays empty.
TEST(Gbk, ConvertsLiteralsBothWays) {
  EXPECT_EQ(gbk("连衣裙"), "\xC1\xAC\xD2\xC2\xC8\xB9");
  EXPECT_EQ(gbk("导入完毕！"), "\xB5\xBC\xC8\xEB\xCD\xEA\xB1\xCF\xA3\xA1");
  EXPECT_EQ(gbk("€"), "\xA2\xE3");  // GB18030's euro sign; code page 936 had 0x80
  EXPECT_EQ(gbk("abc"), "abc");
  EXPECT_EQ(gbk(""), "");
  EXPECT_EQ(utf8_from_gbk(gbk("长尾关键字.txt")), "长尾关键字.txt");
}

// A character and its GB18030 bytes: every one survives every road into a
// text and out of it again.
struct CharacterCase {
  const char* name;
  std::string utf8;
  std::string gb18030;
  // Code units rather than code points, so a character above U+FFFF is a surrogate pair and
  // escaped writes it as two escapes.
  std::u16string utf16;
};

void PrintTo(const CharacterCase& c, std::ostream* os) { *os << c.name; }

// "\uXXXX" escapes of UTF-16 code units, lower-case hex.
std::string escaped(const std::u16string& units) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char16_t unit : units) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
  }
  return out;
}

// The percent form of every byte (what a service's "%F0%9F%98%80" looks like).
std::string percent_form(const std::string& bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // The cast keeps a byte such as 0xF0 from being a negative char, so byte >> 4 is 15 and
    // indexes 'F', giving "%F0".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  return out;
}

class EveryCharacter : public testing::TestWithParam<CharacterCase> {};
TEST_P(EveryCharacter, SurvivesEveryRoad) {
  const CharacterCase& c = GetParam();
  // Both UTF-8 entry points must give the table's bytes.
  EXPECT_EQ(gbk_from_utf8(c.utf8), c.gb18030);
  EXPECT_EQ(gbk(c.utf8), c.gb18030);
  EXPECT_EQ(utf8_from_gbk(c.gb18030), c.utf8);
  // With no charset, decode_bytes reads UTF-8; the bracketed form checks the character also
  // converts among ASCII bytes.
  EXPECT_EQ(decode_bytes(c.utf8), c.gb18030);
  EXPECT_EQ(decode_bytes("[\"" + c.utf8 + "\"]"), "[\"" + c.gb18030 + "\"]");
  // Named GB18030 input is already text, so it must come back untouched.
  EXPECT_EQ(decode_bytes(c.gb18030, "GB18030"), c.gb18030);
  // "\u" escapes, surrogate pairs included.
  Text text = "<" + escaped(c.utf16) + ">";
  // unescape_unicode rewrites text in place; the angle brackets show it neither drops nor shifts
  // the bytes around the escapes.
  unescape_unicode(text);
  EXPECT_EQ(text, "<" + c.gb18030 + ">") << escaped(c.utf16);
  // Percent forms: encodeURI and back, a service's UTF-8 percent form, the GB18030 percent form.
  EXPECT_EQ(url_decode(url_encode(c.gb18030, true), true), c.gb18030);
  // The UTF-8 percent form is built here independently of url_encode, so an encoder and decoder
  // that are wrong in the same way cannot pass together.
  EXPECT_EQ(url_decode(percent_form(c.utf8), true), c.gb18030);
  // The byte-wise mode must also round trip, digits inside four-byte characters included.
  EXPECT_EQ(url_decode(url_encode(c.gb18030, false), false), c.gb18030);
  // Files: read as UTF-8, read as GB18030 bytes, written GBK-compatible.
  EXPECT_EQ(text_from_cp936(c.gb18030), c.gb18030);
  // The euro case passes through 0x80 on the way: cp936_from_text writes A2 E3 as 0x80 and
  // text_from_cp936 reads it back.
  EXPECT_EQ(text_from_cp936(cp936_from_text(c.gb18030)), c.gb18030);
}
// The name lambda takes a CharacterCase, so case_name, which takes a CodecCase, cannot serve here.
INSTANTIATE_TEST_SUITE_P(
    Cases, EveryCharacter,
    testing::Values(CharacterCase{"plain_gbk", "连衣裙", "\xC1\xAC\xD2\xC2\xC8\xB9", u"连衣裙"},
                    CharacterCase{"ascii", "iphone 12", "iphone 12", u"iphone 12"},
                    // ö is no GBK character: four bytes in GB18030.
                    CharacterCase{"hoerbuch", "hörbuch",
                                  "h\x81\x30\x8B\x32"
                                  "rbuch",
                                  u"hörbuch"},
                    CharacterCase{"hangul", "한", "\x83\x36\x84\x33", u"한"},
                    CharacterCase{"emoji", "\xF0\x9F\x98\x80", "\x94\x39\xFC\x36", u"\U0001F600"},
                    CharacterCase{"emoji_in_text", "手机\xF0\x9F\x98\x80壳", "\xCA\xD6\xBB\xFA\x94\x39\xFC\x36\xBF\xC7",
                                  u"手机\U0001F600壳"},
                    // CJK Extension B: U+20000 and U+2A6A5.
                    CharacterCase{"extension_b", "\xF0\xA0\x80\x80\xF0\xAA\x9A\xA5", "\x95\x32\x82\x36\x98\x35\xEE\x37",
                                  u"\U00020000\U0002A6A5"},
                    CharacterCase{"euro", "€", "\xA2\xE3", u"€"},
                    CharacterCase{"highest", "\xF4\x8F\xBF\xBF", "\xE3\x32\x9A\x35", u"\U0010FFFF"}),
    [](const testing::TestParamInfo<CharacterCase>& info) { return std::string(info.param.name); });

class Utf8FromGbk : public testing::TestWithParam<CodecCase> {};
// Each byte or sequence that cannot be read becomes a "?", and reading goes on with the next byte.
TEST_P(Utf8FromGbk, MarksWhatCannotBeRead) { EXPECT_EQ(utf8_from_gbk(GetParam().input), GetParam().expected); }
// In lead_before_ascii, 0x31 can only be a digit of a four-byte sequence, so 81 31 D6 D0 gives
// "?", "1", 中. In four_bytes_cut_at_end, 81 30 81 has no fourth byte: 81 gives "?", 30 stays "0",
// and the last 81 gives "?". beyond_unicode is one past the highest case E3 32 9A 35.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8FromGbk,
                         testing::Values(CodecCase{"plain",
                                                   "\xD6\xD0"
                                                   "a",
                                                   "中a"},
                                         CodecCase{"euro", "\xA2\xE3", "€"},
                                         CodecCase{"four_bytes", "\x94\x39\xFC\x36", "\xF0\x9F\x98\x80"},
                                         // 0x80 is no GB18030 character (files and answers read as GBK
                                         // turn code page 936's euro sign into 0xA2E3 first).
                                         CodecCase{"byte_80",
                                                   "a\x80"
                                                   "b",
                                                   "a?b"},
                                         CodecCase{"byte_ff",
                                                   "a\xFF"
                                                   "b",
                                                   "a?b"},
                                         // A lead byte before an ASCII byte leaves the ASCII byte alone.
                                         CodecCase{"lead_before_ascii",
                                                   "\x81"
                                                   "1\xD6\xD0",
                                                   "?1中"},
                                         // A four-byte sequence that names no character is one "?".
                                         CodecCase{"unassigned_four_bytes", "\x84\x31\xA5\x30x", "?x"},
                                         CodecCase{"beyond_unicode", "\xE3\x32\x9A\x36", "?"},
                                         // A four-byte sequence cut short: its digits survive.
                                         CodecCase{"lead_digit_then_ascii", "\x81\x30x", "?0x"},
                                         CodecCase{"four_bytes_cut_at_end", "a\x81\x30\x81", "a?0?"},
                                         CodecCase{"lead_at_end", "ab\xD6", "ab?"}),
                         case_name);

class GbkFromUtf8 : public testing::TestWithParam<CodecCase> {};
// A valid prefix cut short is one "?" (E4 B8 gives one), but bytes that can begin no valid
// sequence are marked one by one: C0 80 gives two and the surrogate ED A0 80 three.
TEST_P(GbkFromUtf8, MarksWhatCannotBeWritten) { EXPECT_EQ(gbk_from_utf8(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, GbkFromUtf8,
                         testing::Values(CodecCase{"lone_continuation",
                                                   "a\x80"
                                                   "b",
                                                   "a?b"},
                                         CodecCase{"overlong_zero", "\xC0\x80", "??"},
                                         CodecCase{"surrogate", "\xED\xA0\x80", "???"},
                                         CodecCase{"cut_sequence_mid_text",
                                                   "\xE4\xB8"
                                                   "a",
                                                   "?a"},
                                         CodecCase{"cut_sequence_at_end", "a\xE4\xB8", "a?"},
                                         CodecCase{"invalid_then_valid",
                                                   "\xFF"
                                                   "中",
                                                   "?\xD6\xD0"}),
                         case_name);

struct ValidityCase {
  const char* name;
  std::string bytes;
  bool valid;
};

// Cases sit on both sides of each limit: F4 8F BF BF (U+10FFFF) passes and F4 90 80 80 fails; C1
// BF and E0 9F BF are overlong. GBK bytes D6 D0 fail because D6 needs a continuation byte from 80
// to BF.
TEST(IsValidUtf8, JudgesSequences) {
  const ValidityCase cases[] = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"chinese", "连衣裙", true},
      {"four_bytes", "\xF0\x9F\x98\x80", true},
      {"highest", "\xF4\x8F\xBF\xBF", true},
      {"above_highest", "\xF4\x90\x80\x80", false},
      {"overlong_two", "\xC1\xBF", false},
      {"overlong_three", "\xE0\x9F\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"lone_continuation", "\x80", false},
      {"cut_off", "\xE4\xB8", false},
      {"gbk_text", "\xD6\xD0\xCE\xC4", false},
  };
  // The name is streamed because a plain loop, unlike a parameterized suite, would otherwise not
  // say which entry failed.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

class DecodeBytes : public testing::TestWithParam<CodecCase> {};
// The default charset is UTF-8. Only the first BOM is dropped, since a later one is the character
// U+FEFF. An invalid byte becomes "?" and decoding continues, and zero bytes are left out.
TEST_P(DecodeBytes, GivesGbkText) { EXPECT_EQ(decode_bytes(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, DecodeBytes,
                         testing::Values(CodecCase{"chinese", "连衣裙", "\xC1\xAC\xD2\xC2\xC8\xB9"},
                                         CodecCase{"empty", "", ""},
                                         CodecCase{"lacking_in_gbk", "[\"한\"]", "[\"\x83\x36\x84\x33\"]"},
                                         CodecCase{"bom_dropped",
                                                   "\xEF\xBB\xBF"
                                                   "ab",
                                                   "ab"},
                                         // The second one is a character (U+FEFF), kept.
                                         CodecCase{"only_first_bom_dropped",
                                                   "\xEF\xBB\xBF\xEF\xBB\xBF"
                                                   "a",
                                                   "\x84\x31\x95\x33"
                                                   "a"},
                                         CodecCase{"invalid_byte_goes_on",
                                                   "[\"a\xFF"
                                                   "b\",\"中\"]",
                                                   "[\"a?b\",\"\xD6\xD0\"]"},
                                         CodecCase{"zero_bytes_dropped", std::string("a\0b", 3), "ab"}),
                         case_name);

// An empty charset name reads as UTF-8, and the names are matched without regard to case.
TEST(DecodeBytes, ReadsTheNamedCharset) {
  EXPECT_EQ(decode_bytes("连衣裙", "UTF-8"), gbk("连衣裙"));
  EXPECT_EQ(decode_bytes("连衣裙", ""), gbk("连衣裙"));
  EXPECT_EQ(decode_bytes(gbk("连衣裙"), "gbk"), gbk("连衣裙"));
  // GBK and GB18030 by any of their names: GB18030, with 0x80 as code page 936's euro sign.
  EXPECT_EQ(decode_bytes("\x80\xD6\xD0", "GBK"), "\xA2\xE3\xD6\xD0");
  EXPECT_EQ(decode_bytes("\x80\x94\x39\xFC\x36", "gb18030"), "\xA2\xE3\x94\x39\xFC\x36");
  // The gb2312 name reads the full GBK range: 81 40 is kept.
  EXPECT_EQ(decode_bytes("\x81\x40\xD6\xD0", "gb2312"), "\x81\x40\xD6\xD0");  // 丂 is GBK's, not GB2312's
  EXPECT_EQ(decode_bytes("\x94\x39\xFC\x36", "cp936"), "\x94\x39\xFC\x36");
  EXPECT_EQ(decode_bytes("a\xFF\x81\x30"
                         "b",
                         "gbk"),
            "a??0b");
  // Little-endian units 0x4E2D and 0x6587.
  EXPECT_EQ(decode_bytes(std::string("\x2D\x4E\x87\x65", 4), "UTF-16LE"), gbk("中文"));
  // An unknown charset name yields empty text rather than a guess.
  EXPECT_EQ(decode_bytes("abc", "no-such-charset"), "");
}

TEST(DecodeBytes, IsSafeFromManyThreads) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "连衣裙\xFF한\xF0\x9F\x98\x80";
  const Text expected = decode_bytes(body);
  // One repetition decodes to 15 bytes: 连衣裙 6, "?" for 0xFF 1, 한 4 and the emoji 4.
  ASSERT_EQ(expected.size(), 200u * 15u);
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same int and the test itself stays free of
  // data races.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop variable keeps changing while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (decode_bytes(body) != expected) ++mismatches[t];
        if (utf8_from_gbk(gbk("导入完毕！")) != "导入完毕！") ++mismatches[t];
      }
    });
  }
  // Every thread is joined before the counters are read.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// A conversion from a thread's last destructors, after the thread's own
// converter state is gone, still works.
TEST(Gbk, WorksFromLateThreadDestructors) {
  struct LateConversion {
    Text* out;
    ~LateConversion() { *out = gbk("连衣裙"); }
  };
  Text result;
  std::thread([&result] {
    thread_local LateConversion late{&result};  // made before the converter state, so destroyed after it
    // This first conversion in the thread comes after late was made, so at thread exit the
    // thread_local objects are destroyed in reverse order and late's destructor runs last.
    EXPECT_EQ(gbk("中"), "\xD6\xD0");
  }).join();
  // join returns only after the thread's thread_local destructors have run, so result has been
  // written by then.
  EXPECT_EQ(result, "\xC1\xAC\xD2\xC2\xC8\xB9");
}

class UrlEncodeUtf8 : public testing::TestWithParam<CodecCase> {};
// encodeURI's reserved and unreserved characters are kept. Everything else is written as
// upper-case %XX of its UTF-8 bytes. A byte that is no character, such as a lone 0x80, is written
// as a literal "?" rather than as an escape.
TEST_P(UrlEncodeUtf8, IsEncodeUri) { EXPECT_EQ(url_encode(GetParam().input, true), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeUtf8,
    testing::Values(CodecCase{"chinese", gbk("连衣裙"), "%E8%BF%9E%E8%A1%A3%E8%A3%99"},
                    CodecCase{"query_kept", "a&b=c", "a&b=c"}, CodecCase{"blank", " ", "%20"},
                    CodecCase{"all_kept", "AZaz09-_.!~*'();/?:@&=+$,#", "AZaz09-_.!~*'();/?:@&=+$,#"},
                    CodecCase{"escaped_ascii", "%\"<>[]\\^`{|}", "%25%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
                    CodecCase{"control", "\x01\x7F", "%01%7F"}, CodecCase{"euro", "\xA2\xE3", "%E2%82%AC"},
                    CodecCase{"emoji", "\x94\x39\xFC\x36", "%F0%9F%98%80"},
                    CodecCase{"no_character_is_question_mark", "\x80", "?"},
                    CodecCase{"mixed", "iphone " + gbk("手机"), "iphone%20%E6%89%8B%E6%9C%BA"}),
    case_name);

class UrlEncodeGbk : public testing::TestWithParam<CodecCase> {};
// GB18030 bytes are escaped one by one; among ASCII punctuation only + = @ / and bytes from "{" up
// are escaped, along with controls. A byte that is an ASCII digit stays literal even inside a
// four-byte character, so 94 39 FC 36 gives "%949%FC6".
TEST_P(UrlEncodeGbk, IsGbkPercentForm) { EXPECT_EQ(url_encode(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeGbk,
    testing::Values(CodecCase{"chinese", gbk("连衣裙"), "%C1%AC%D2%C2%C8%B9"},
                    CodecCase{"four_replacements", "a+b=c@d/e", "a%2Bb%3Dc%40d%2Fe"}, CodecCase{"tilde", "~", "%7E"},
                    CodecCase{"example", "a b/" + gbk("中"), "a%20b%2F%D6%D0"},
                    CodecCase{"left_alone", "&%?#'\"!z", "&%?#'\"!z"}, CodecCase{"above_z", "{|}\x7F", "%7B%7C%7D%7F"},
                    CodecCase{"control", "\t\x01", "%09%01"}, CodecCase{"empty", "", ""},
                    // The text's own bytes: GB18030's for what GBK lacks.
                    CodecCase{"emoji", "\x94\x39\xFC\x36", "%949%FC6"}, CodecCase{"euro", "\xA2\xE3", "%A2%E3"}),
    case_name);

class UrlDecodeUtf8 : public testing::TestWithParam<CodecCase> {};
// Any malformed escape, whether incomplete, not hex, or an invalid or overlong UTF-8 sequence,
// makes the whole result empty. "+" stays "+", unescaped text passes through, and a decoded U+0000
// is dropped.
TEST_P(UrlDecodeUtf8, IsDecodeUriComponent) { EXPECT_EQ(url_decode(GetParam().input, true), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDecodeUtf8,
    testing::Values(CodecCase{"chinese", "%E4%B8%AD", "\xD6\xD0"}, CodecCase{"lower_case_hex", "%e4%b8%ad", "\xD6\xD0"},
                    CodecCase{"cut_sequence", "%E4%B8", ""}, CodecCase{"reserved_decoded", "%2F%3F%23%26", "/?#&"},
                    CodecCase{"plus_stays", "a+b", "a+b"},
                    CodecCase{"text_around", gbk("官方") + "%3D%22x%22", gbk("官方") + "=\"x\""},
                    CodecCase{"lone_percent", "100%", ""}, CodecCase{"one_digit", "%4", ""},
                    CodecCase{"not_hex", "%zz", ""}, CodecCase{"continuation_as_lead", "%80", ""},
                    CodecCase{"bad_continuation", "%E4%B8%41", ""},
                    CodecCase{"continuation_unescaped", "%E4%B8\xAD", ""}, CodecCase{"overlong", "%C0%80", ""},
                    CodecCase{"surrogate", "%ED%A0%80", ""}, CodecCase{"above_highest", "%F4%90%80%80", ""},
                    CodecCase{"lacking_in_gbk", "%ED%95%9C", "\x83\x36\x84\x33"},
                    CodecCase{"emoji", "%F0%9F%98%80", "\x94\x39\xFC\x36"},
                    CodecCase{"zero_character_dropped", "a%00b", "ab"}, CodecCase{"empty", "", ""}),
    case_name);

class UrlDecodeBytes : public testing::TestWithParam<CodecCase> {};
// Lenient by design: a pair's value comes from its leading hex digits, so "%4g" gives 0x04 and
// "%zz" gives 0. A zero byte ends the text, which is why "a%zzb" and "a%00b" both give "a".
TEST_P(UrlDecodeBytes, DecodesByteWise) { EXPECT_EQ(url_decode(GetParam().input), GetParam().expected); }
// The two characters after "%" are GB18030 characters: in "%1中x" they are "1" and 中, giving 0x01
// then "x". A "%" that is the second byte of 81 25 starts no escape.
INSTANTIATE_TEST_SUITE_P(Cases, UrlDecodeBytes,
                         testing::Values(CodecCase{"gbk_bytes", "%D6%D0a",
                                                   "\xD6\xD0"
                                                   "a"},
                                         CodecCase{"lower_case", "%d6%d0", "\xD6\xD0"},
                                         CodecCase{"plus_stays", "a+b", "a+b"},
                                         CodecCase{"chinese_stays", gbk("中文") + "%41", gbk("中文") + "A"},
                                         // A pair is read from its leading hexadecimal digits.
                                         CodecCase{"one_leading_digit", "%4gx",
                                                   "\x04"
                                                   "x"},
                                         CodecCase{"no_leading_digit_is_zero", "a%zzb", "a"},
                                         CodecCase{"digit_after_no_digit", "a%z4b", "a"},
                                         // The two characters after "%" may be Chinese ones.
                                         CodecCase{"chinese_second_character", "%1" + gbk("中") + "x",
                                                   "\x01"
                                                   "x"},
                                         CodecCase{"chinese_first_character", "a%" + gbk("中") + "1b", "a"},
                                         // A "%" that is the second byte of a character is no escape.
                                         CodecCase{"percent_as_second_byte", "\x81%41", "\x81%41"},
                                         CodecCase{"lead_byte_at_end", "%41\xD6", "A\xD6"},
                                         // Fewer than two characters after "%": kept as it stands.
                                         CodecCase{"short_tail_kept", "50%", "50%"},
                                         CodecCase{"one_digit_kept", "%4", "%4"},
                                         CodecCase{"one_chinese_character_kept", "%" + gbk("中"), "%" + gbk("中")},
                                         CodecCase{"zero_byte_ends_text", "a%00b", "a"}, CodecCase{"empty", "", ""},
                                         // A four-byte character is one of the two characters after "%".
                                         CodecCase{"four_byte_second_character", "%1\x81\x30\x8B\x32x",
                                                   "\x01"
                                                   "x"},
                                         CodecCase{"four_byte_character_stays", "\x94\x39\xFC\x36%41",
                                                   "\x94\x39\xFC\x36"
                                                   "A"}),
                         case_name);

class UnescapeUnicode : public testing::TestWithParam<CodecCase> {};
// An escape takes the next four GB18030 characters, reads each pair from its leading hex digits
// and pads a short piece with "0" on the right.
TEST_P(UnescapeUnicode, UndoesEscapes) {
  Text text = GetParam().input;
  unescape_unicode(text);
  EXPECT_EQ(text, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, UnescapeUnicode,
    testing::Values(CodecCase{"three", "\\u8fde\\u8863\\u88d9", gbk("连衣裙")},
                    CodecCase{"text_in_front", "iphone\\u624b\\u673a", "iphone" + gbk("手机")},
                    CodecCase{"no_escape", "iphone", "iphone"}, CodecCase{"empty", "", ""},
                    CodecCase{"rest_follows", "\\u0041bc", "Abc"}, CodecCase{"short_piece_padded", "ab\\u00", "ab"},
                    CodecCase{"upper_case_hex", "\\u4E2D", gbk("中")},
                    CodecCase{"escape_at_end_dropped", "ab\\u", "ab"}, CodecCase{"zero_unit", "a\\u0000b", "ab"},
                    CodecCase{"leading_digits", "\\u4g14", gbk("Д")},  // 0x04, 0x14 -> U+0414
                    CodecCase{"pair_without_digit", "\\uzz41", "A"},
                    CodecCase{"short_pad_low", "\\u4e", gbk("一")},  // "4e00" -> U+4E00
                    // A surrogate pair is one character; a lone half is "?".
                    CodecCase{"surrogate_pair", "\\ud83d\\ude00", "\x94\x39\xFC\x36"},
                    CodecCase{"upper_case_pair", "\\uD83D\\uDE00!", "\x94\x39\xFC\x36!"},
                    CodecCase{"two_pairs", "\\ud83d\\ude00\\ud840\\udc00", "\x94\x39\xFC\x36\x95\x32\x82\x36"},
                    CodecCase{"high_then_text", "\\ud83dx\\ude00", "?x?"}, CodecCase{"high_at_end", "a\\ud83d", "a?"},
                    CodecCase{"high_then_other_escape", "\\ud83d\\u0041", "?A"},
                    CodecCase{"high_high_low", "\\ud83d\\ud83d\\ude00", "?\x94\x39\xFC\x36"},
                    CodecCase{"low_alone", "\\ude00", "?"}, CodecCase{"low_then_high", "\\ude00\\ud83d", "??"},
                    CodecCase{"lacking_in_gbk", "\\ud55c", "\x83\x36\x84\x33"},
                    CodecCase{"hoerbuch", "h\\u00f6rbuch", "h\x81\x30\x8B\x32rbuch"},
                    CodecCase{"euro", "\\u20ac", "\xA2\xE3"},
                    CodecCase{"chinese_rest", "\\u4e2d" + gbk("文"), gbk("中文")},
                    // A four-byte character counts as one of the four too.
                    CodecCase{"four_byte_in_first_four",
                              "\\u4\x81\x30\x8B\x32"
                              "143",
                              gbk("Д") + "3"},
                    // A Chinese character counts as one of the four.
                    CodecCase{"chinese_in_first_four", "\\u4" + gbk("中") + "143", gbk("Д") + "3"},
                    CodecCase{"upper_u_no_escape", "\\U0041", "\\U0041"},
                    CodecCase{"double_backslash", "\\\\u0041", "\\A"},
                    // 乗 ends in "\": its second byte never starts an escape.
                    CodecCase{"second_byte_backslash",
                              "\x81\x5C"
                              "u0041",
                              "\x81\x5C"
                              "u0041"},
                    CodecCase{"second_byte_then_escape", "\x81\x5C\\u0041",
                              "\x81\x5C"
                              "A"}),
    case_name);

// Code page 936 has the euro sign at 0x80, GB18030 at 0xA2E3: bytes read as
// GBK turn a 0x80 standing alone into 0xA2E3, and what is written as GBK
// turns it back; nothing else changes either way.
class TextFromCp936 : public testing::TestWithParam<CodecCase> {};
// The walk is by character, so 0x80 becomes A2 E3 only where a character starts, not as a pair's
// second byte. Zero bytes pass through, unlike in decode_bytes.
TEST_P(TextFromCp936, ReadsTheEuroSign) { EXPECT_EQ(text_from_cp936(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFromCp936,
    testing::Values(CodecCase{"euro", "\x80", "\xA2\xE3"},
                    CodecCase{"euro_in_text", "1\x80\xD6\xD0\x80", "1\xA2\xE3\xD6\xD0\xA2\xE3"},
                    // 0x80 as the second byte of a pair is no euro sign.
                    CodecCase{"second_byte", "\x81\x80\x80", "\x81\x80\xA2\xE3"},
                    CodecCase{"behind_four_bytes", "\x81\x30\x8B\x32\x80", "\x81\x30\x8B\x32\xA2\xE3"},
                    CodecCase{"gb18030_stays", "\x94\x39\xFC\x36\xA2\xE3", "\x94\x39\xFC\x36\xA2\xE3"},
                    CodecCase{"zero_bytes_pass", std::string("\x80\0a", 3), std::string("\xA2\xE3\0a", 4)},
                    CodecCase{"empty", "", ""}),
    case_name);

class Cp936FromText : public testing::TestWithParam<CodecCase> {};
// A2 E3 becomes 0x80 only as one whole character; in across_characters the bytes A2 E3 belong to
// two characters and stay.
TEST_P(Cp936FromText, WritesGbkBytes) { EXPECT_EQ(cp936_from_text(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, Cp936FromText,
                         testing::Values(CodecCase{"euro", "\xA2\xE3", "\x80"},
                                         CodecCase{"euro_in_text",
                                                   "a\xA2\xE3"
                                                   "b",
                                                   "a\x80"
                                                   "b"},
                                         CodecCase{"gbk_stays", "\xC1\xAC\xD2\xC2\xC8\xB9", "\xC1\xAC\xD2\xC2\xC8\xB9"},
                                         // A2 E3 across two characters (阿 = B0 A2, then E3 B0) is no euro sign.
                                         CodecCase{"across_characters", "\xB0\xA2\xE3\xB0", "\xB0\xA2\xE3\xB0"},
                                         // A character outside GBK keeps its four GB18030 bytes.
                                         CodecCase{"emoji", "\x94\x39\xFC\x36\xA2\xE3", "\x94\x39\xFC\x36\x80"},
                                         CodecCase{"empty", "", ""}),
                         case_name);

TEST(Cp936FromText, ReadBackGivesTheText) {
  const Text text = gbk("价格€100，手机\xF0\x9F\x98\x80，hörbuch");
  const std::string file = cp936_from_text(text);
  // No A2 E3 is left in the file once the euro sign has been written as 0x80.
  EXPECT_EQ(file.find("\xA2\xE3"), std::string::npos);
  // Reading back restores the text exactly, four-byte characters included, so writing and reading
  // agree for this text.
  EXPECT_EQ(text_from_cp936(file), text);
}

// The character walk of text/text.h: a four-byte sequence is one character.
TEST(CharacterLength, WalksGb18030) {
  // at is a byte offset into text and length is the byte count character_length must give from
  // there.
  struct Case {
    std::string text;
    std::size_t at;
    std::size_t length;
  };
  // 81 30 FF 30 is a pair because FF is outside the lead range 81 to FE. A lone lead byte at the
  // end and 0x80 count as one byte each.
  const Case cases[] = {
      {"a", 0, 1},
      {"\xD6\xD0", 0, 2},
      {"\x94\x39\xFC\x36", 0, 4},
      {"\x94\x39\xFC\x36", 2, 2},  // from inside, its back half looks like a pair
      {"\x81\x30\x81", 0, 2},      // cut short: a pair
      {"\x81\x30"
       "a",
       0, 2},
      {"\xFF\x30\x81\x30", 0, 2},  // 0xFF begins no four-byte sequence
      {"\x81\x30\xFF\x30", 0, 2},
      {"\x81", 0, 1},  // a lead byte at the end
      {"\x80", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(character_length(c.text, c.at), c.length) << testing::PrintToString(c.text) << " at " << c.at;
  }
  // Walking a text of many kinds of characters finds as many characters as it has.
  const std::string utf8 = "a连€ö\xF0\x9F\x98\x80\xF0\xA0\x80\x80한0";
  const Text text = gbk(utf8);
  std::size_t count = 0;
  // Each step jumps by the length found, so one wrong length would land inside a character and
  // throw the count off.
  for (std::size_t i = 0; i < text.size(); i += character_length(text, i)) ++count;
  EXPECT_EQ(count, 8u);
}

}  // namespace
}  // namespace vennorick
