#include "text/text_codec.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vennorick {
namespace {

struct CodecCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<CodecCase>& info) { return info.param.name; }

TEST(Gbk, ConvertsLiteralsBothWays) {
  EXPECT_EQ(gbk("连衣裙"), "\xC1\xAC\xD2\xC2\xC8\xB9");
  EXPECT_EQ(gbk("导入完毕！"), "\xB5\xBC\xC8\xEB\xCD\xEA\xB1\xCF\xA3\xA1");
  EXPECT_EQ(gbk("€"), "\x80");
  EXPECT_EQ(gbk("abc"), "abc");
  EXPECT_EQ(gbk(""), "");
  EXPECT_EQ(utf8_from_gbk(gbk("长尾关键字.txt")), "长尾关键字.txt");
}

class Utf8FromGbk : public testing::TestWithParam<CodecCase> {};
TEST_P(Utf8FromGbk, MarksWhatCannotBeRead) { EXPECT_EQ(utf8_from_gbk(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, Utf8FromGbk,
                         testing::Values(CodecCase{"plain",
                                                   "\xD6\xD0"
                                                   "a",
                                                   "中a"},
                                         CodecCase{"euro", "\x80", "€"},
                                         CodecCase{"byte_ff",
                                                   "a\xFF"
                                                   "b",
                                                   "a?b"},
                                         // A lead byte before an ASCII byte leaves the ASCII byte alone.
                                         CodecCase{"lead_before_ascii",
                                                   "\x81"
                                                   "1\xD6\xD0",
                                                   "?1中"},
                                         CodecCase{"unassigned_pair", "\xA2\xA0x", "?x"},
                                         CodecCase{"lead_at_end", "ab\xD6", "ab?"}),
                         case_name);

class GbkFromUtf8 : public testing::TestWithParam<CodecCase> {};
TEST_P(GbkFromUtf8, MarksWhatCannotBeWritten) { EXPECT_EQ(gbk_from_utf8(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, GbkFromUtf8,
                         testing::Values(CodecCase{"hangul", "a한b", "a?b"},
                                         CodecCase{"outside_bmp", "x\xF0\x9F\x98\x80y", "x?y"},
                                         CodecCase{"lone_continuation",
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
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

class DecodeBytes : public testing::TestWithParam<CodecCase> {};
TEST_P(DecodeBytes, GivesGbkText) { EXPECT_EQ(decode_bytes(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, DecodeBytes,
                         testing::Values(CodecCase{"chinese", "连衣裙", "\xC1\xAC\xD2\xC2\xC8\xB9"},
                                         CodecCase{"empty", "", ""}, CodecCase{"lacking_in_gbk", "[\"한\"]", "[\"?\"]"},
                                         CodecCase{"bom_dropped",
                                                   "\xEF\xBB\xBF"
                                                   "ab",
                                                   "ab"},
                                         CodecCase{"only_first_bom_dropped",
                                                   "\xEF\xBB\xBF\xEF\xBB\xBF"
                                                   "a",
                                                   "?a"},
                                         CodecCase{"invalid_byte_goes_on",
                                                   "[\"a\xFF"
                                                   "b\",\"中\"]",
                                                   "[\"a?b\",\"\xD6\xD0\"]"},
                                         CodecCase{"zero_bytes_dropped", std::string("a\0b", 3), "ab"}),
                         case_name);

TEST(DecodeBytes, ReadsTheNamedCharset) {
  EXPECT_EQ(decode_bytes("连衣裙", "UTF-8"), gbk("连衣裙"));
  EXPECT_EQ(decode_bytes("连衣裙", ""), gbk("连衣裙"));
  EXPECT_EQ(decode_bytes(gbk("连衣裙"), "gbk"), gbk("连衣裙"));
  EXPECT_EQ(decode_bytes(std::string("\x2D\x4E\x87\x65", 4), "UTF-16LE"), gbk("中文"));
  EXPECT_EQ(decode_bytes("abc", "no-such-charset"), "");
}

TEST(DecodeBytes, IsSafeFromManyThreads) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "连衣裙\xFF한";
  const Text expected = decode_bytes(body);
  ASSERT_EQ(expected.size(), 200u * 8u);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (decode_bytes(body) != expected) ++mismatches[t];
        if (utf8_from_gbk(gbk("导入完毕！")) != "导入完毕！") ++mismatches[t];
      }
    });
  }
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
    EXPECT_EQ(gbk("中"), "\xD6\xD0");
  }).join();
  EXPECT_EQ(result, "\xC1\xAC\xD2\xC2\xC8\xB9");
}

class UrlEncodeUtf8 : public testing::TestWithParam<CodecCase> {};
TEST_P(UrlEncodeUtf8, IsEncodeUri) { EXPECT_EQ(url_encode(GetParam().input, true), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeUtf8,
    testing::Values(CodecCase{"chinese", gbk("连衣裙"), "%E8%BF%9E%E8%A1%A3%E8%A3%99"},
                    CodecCase{"query_kept", "a&b=c", "a&b=c"}, CodecCase{"blank", " ", "%20"},
                    CodecCase{"all_kept", "AZaz09-_.!~*'();/?:@&=+$,#", "AZaz09-_.!~*'();/?:@&=+$,#"},
                    CodecCase{"escaped_ascii", "%\"<>[]\\^`{|}", "%25%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
                    CodecCase{"control", "\x01\x7F", "%01%7F"}, CodecCase{"euro", "\x80", "%E2%82%AC"},
                    CodecCase{"mixed", "iphone " + gbk("手机"), "iphone%20%E6%89%8B%E6%9C%BA"}),
    case_name);

class UrlEncodeGbk : public testing::TestWithParam<CodecCase> {};
TEST_P(UrlEncodeGbk, IsGbkPercentForm) { EXPECT_EQ(url_encode(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, UrlEncodeGbk,
                         testing::Values(CodecCase{"chinese", gbk("连衣裙"), "%C1%AC%D2%C2%C8%B9"},
                                         CodecCase{"four_replacements", "a+b=c@d/e", "a%2Bb%3Dc%40d%2Fe"},
                                         CodecCase{"tilde", "~", "%7E"},
                                         CodecCase{"example", "a b/" + gbk("中"), "a%20b%2F%D6%D0"},
                                         CodecCase{"left_alone", "&%?#'\"!z", "&%?#'\"!z"},
                                         CodecCase{"above_z", "{|}\x7F", "%7B%7C%7D%7F"},
                                         CodecCase{"control", "\t\x01", "%09%01"}, CodecCase{"empty", "", ""}),
                         case_name);

class UrlDecodeUtf8 : public testing::TestWithParam<CodecCase> {};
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
                    CodecCase{"lacking_in_gbk", "%ED%95%9C", "?"}, CodecCase{"zero_character_dropped", "a%00b", "ab"},
                    CodecCase{"empty", "", ""}),
    case_name);

class UrlDecodeBytes : public testing::TestWithParam<CodecCase> {};
TEST_P(UrlDecodeBytes, DecodesByteWise) { EXPECT_EQ(url_decode(GetParam().input), GetParam().expected); }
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
                                         CodecCase{"zero_byte_ends_text", "a%00b", "a"}, CodecCase{"empty", "", ""}),
                         case_name);

class UnescapeUnicode : public testing::TestWithParam<CodecCase> {};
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
                    CodecCase{"surrogate_pair", "\\ud83d\\ude00", "??"}, CodecCase{"lacking_in_gbk", "\\ud55c", "?"},
                    CodecCase{"euro", "\\u20ac", "\x80"}, CodecCase{"chinese_rest", "\\u4e2d" + gbk("文"), gbk("中文")},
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

}  // namespace
}  // namespace vennorick
