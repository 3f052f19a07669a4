/*
 * Checks the GBK and GB18030 aware text search and cutting functions, and the boundary scanner
 * they share, using texts in which a marker byte also occurs inside a multi-byte character. Fixed
 * byte samples, whose trailing bytes equal ASCII markers or digits, are first checked against the
 * gbk() converter. Table-driven parameterized suites then pin down each operation's result, with a
 * match counting only where it starts on a character boundary. A randomized test then compares
 * every operation with a reference implementation that walks from the start of the text, on
 * thousands of generated texts.
 */
#include "text/text_cutter.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/reference_text_cutter.h"
#include "text/gbk_boundary_scanner.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

// GBK characters whose second byte is an ASCII marker byte.
const std::string kHigashi = "\x96\x7C";  // 東: second byte "|"
// Each of these three pairs has a second byte below 0x80, so a byte-wise search would wrongly find
// the ASCII marker inside it.
const std::string kNori = "\x81\x5C";     // 乗: second byte "\"
const std::string kKyo = "\x81\x40";      // 丂: second byte "@"

// GB18030 four-byte characters: their second and fourth bytes are digits,
// and the back half of one and the front half of the next may look like a
// third character.
const std::string kOe = "\x81\x30\x8B\x32";       // ö: "0" and "2" inside
const std::string kGrin = "\x94\x39\xFC\x36";     // U+1F600: "9" and "6" inside
const std::string kAfghani = "\x81\x31\x81\x31";  // U+060B: twice is 81 31 [81 31 81 31] 81 31

// The later cases depend on these exact bytes, so this confirms that gbk(), given UTF-8 input,
// produces the same sequences the constants hold.
TEST(GbkSamples, AreWhatTheyClaim) {
  EXPECT_EQ(gbk("東"), kHigashi);
  EXPECT_EQ(gbk("乗"), kNori);
  EXPECT_EQ(gbk("丂"), kKyo);
  EXPECT_EQ(gbk("ö"), kOe);
  EXPECT_EQ(gbk("\xF0\x9F\x98\x80"), kGrin);
  EXPECT_EQ(gbk("\xD8\x8B"), kAfghani);
}

// start is the 1-based position handed to locate_text, and expected is the 1-based position of the
// match, or -1 when there is none.
struct LocateCase {
  const char* name;
  std::string text;
  std::string needle;
  long long start;
  long long expected;
};

// GoogleTest uses this overload to print a parameter, so a failure shows the case name rather than
// raw non-ASCII bytes.
void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

class LocateText : public testing::TestWithParam<LocateCase> {};

// Positions are 1-based and counted in bytes. A start of zero or below acts like 1, and a start
// past the end gives -1. For example, "abcabc" with needle "c" gives 3 from start 1 and 6 from
// start 4.
TEST_P(LocateText, FindsOnlyBoundaryMatches) {
  const LocateCase& c = GetParam();
  EXPECT_EQ(locate_text(c.text, c.needle, c.start), c.expected);
  // Ties text_contains to a search from position 1, so both functions apply the same boundary
  // rule.
  EXPECT_EQ(text_contains(c.text, c.needle), locate_text(c.text, c.needle, 1) != -1);
}

// In the second_byte_then_real case, kHigashi + "a|b" is 96 7C 61 7C 62. The 7C at index 1 is a
// second byte, so the answer is index 3, which is position 4. In lead_digit_pair, 81 30 is
// followed by no lead byte and so stays a two-byte pair, which puts "0" at position 4. In
// four_bytes_cut_short, the trailing 81 lies after that pair and counts as a boundary.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateText,
    testing::Values(
        LocateCase{"first", "abcabc", "c", 1, 3}, LocateCase{"from_start", "abcabc", "c", 4, 6},
        LocateCase{"start_on_match", "abcabc", "c", 6, 6}, LocateCase{"start_zero", "abcabc", "c", 0, 3},
        LocateCase{"start_negative", "abcabc", "c", -7, 3}, LocateCase{"start_past_end", "abcabc", "c", 7, -1},
        LocateCase{"start_far_past_end", "abcabc", "a", 1LL << 62, -1}, LocateCase{"absent", "abcabc", "d", 1, -1},
        LocateCase{"empty_text", "", "a", 1, -1}, LocateCase{"empty_needle", "abc", "", 1, -1},
        LocateCase{"needle_longer", "ab", "abc", 1, -1}, LocateCase{"needle_fits_at_end", "xxab", "ab", 3, 3},
        LocateCase{"needle_no_longer_fits", "xxab", "ab", 4, -1},
        LocateCase{"multi_byte_needle", "a" + gbk("连衣裙连衣裙"), gbk("衣"), 1, 4},
        LocateCase{"second_byte_only", "a" + kHigashi + "b", "|", 1, -1},
        LocateCase{"second_byte_then_real", kHigashi + "a|b", "|", 1, 4},
        LocateCase{"needle_across_characters", "\xB0\xA1\xB0\xA1", "\xA1\xB0", 1, -1},
        LocateCase{"start_inside_character", kHigashi + "|", "|", 2, 3},
        // 0x80 stands alone (it is no GB18030 character), it is no lead byte.
        LocateCase{"byte_0x80_single", "\x80|", "|", 1, 2}, LocateCase{"byte_0x81_lead", "\x81|", "|", 1, -1},
        LocateCase{"lead_at_end", "ab\x81", "\x81", 1, 3},
        // A marker "0" never matches the digit bytes inside a four-byte character.
        LocateCase{"digit_inside_four_bytes", "h" + kOe + "rbuch0", "0", 1, 11},
        LocateCase{"digits_only_inside", kGrin + kOe, "9", 1, -1},
        LocateCase{"digit_pair_inside", kOe + "02", "02", 1, 5},
        // Nor a marker made of the back half of one and the front half of the next.
        LocateCase{"halves_of_two_characters", kOe + kOe, "\x8B\x32\x81\x30", 1, -1},
        LocateCase{"character_across_two", kAfghani + kAfghani, kAfghani, 2, 5},
        LocateCase{"character_across_two_only", "a" + kAfghani + kAfghani, kAfghani, 3, 6},
        LocateCase{"four_byte_needle", "a" + kGrin + kGrin, kGrin, 3, 6},
        LocateCase{"after_four_bytes", kGrin + "|", "|", 1, 5},
        // A lead byte, a digit and no second lead byte: a pair as before.
        LocateCase{"lead_digit_pair", "\x81\x30|0", "0", 1, 4},
        LocateCase{"four_bytes_cut_short", "\x81\x30\x81", "\x81", 2, 3}),
    [](const testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

// The same struct serves all three suites below. second is read only by cut_between, and an empty
// expected string also stands for "nothing found".
struct CutCase {
  const char* name;
  std::string text;
  std::string first;   // marker, or start marker
  std::string second;  // end marker (cut_between only)
  std::string expected;
};

// Printing only the name keeps binary case data out of test output.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutBeforeFirst : public testing::TestWithParam<CutCase> {};
// Returns the bytes before the first boundary match. An absent marker and an empty marker both
// give an empty result, the same as a marker at the very front.
TEST_P(CutBeforeFirst, Cuts) { EXPECT_EQ(cut_before_first(GetParam().text, GetParam().first), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, CutBeforeFirst,
                         testing::Values(CutCase{"front", "1.5|http://x|y", "|", "", "1.5"},
                                         CutCase{"marker_first", "|b", "|", "", ""},
                                         CutCase{"absent_gives_empty", "abc", "|", "", ""},
                                         CutCase{"second_byte_only", "a" + kHigashi + "b", "|", "", ""},
                                         CutCase{"skips_second_byte", kHigashi + "a|b", "|", "", kHigashi + "a"},
                                         CutCase{"empty_marker", "abc", "", "", ""}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

class CutAfterLast : public testing::TestWithParam<CutCase> {};
// Returns the bytes after the last boundary match. An absent marker gives an empty result, while
// an empty marker gives the whole text. In overlapping_occurrences, "aa" in "xaaay" is last found
// at index 2, so only "y" remains.
TEST_P(CutAfterLast, Cuts) { EXPECT_EQ(cut_after_last(GetParam().text, GetParam().first), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(
    Cases, CutAfterLast,
    testing::Values(CutCase{"three_parts", "a|b|c", "|", "", "c"}, CutCase{"absent_gives_empty", "abc", "|", "", ""},
                    CutCase{"marker_ends_text", "a|", "|", "", ""},
                    CutCase{"empty_marker_whole_text", "abc", "", "", "abc"},
                    CutCase{"overlapping_occurrences", "xaaay", "aa", "", "y"},
                    CutCase{"last_is_second_byte", "a|" + kHigashi + "b", "|", "", kHigashi + "b"},
                    CutCase{"second_byte_only", "a" + kHigashi + "b", "|", "", ""},
                    CutCase{"multi_byte_marker", gbk("甲乙甲丙"), gbk("甲"), "", gbk("丙")},
                    CutCase{"digit_inside_last", "a0b" + kOe, "0", "", "b" + kOe},
                    CutCase{"halves_are_no_marker", "a" + kOe + kOe + "b", "\x8B\x32\x81\x30", "", ""}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

class CutBetween : public testing::TestWithParam<CutCase> {};
TEST_P(CutBetween, Cuts) {
  // The end marker is searched only after the start marker ends. In "aXa" with the markers "aX"
  // and "Xa", the only "Xa" overlaps the start, so the result is empty.
  EXPECT_EQ(cut_between(GetParam().text, GetParam().first, GetParam().second), GetParam().expected);
  // The view is the same piece, inside the text itself.
  const std::string& text = GetParam().text;
  // view_between must return a view into the argument itself, not into a copy. The pointer range
  // check below proves this.
  const std::string_view view = view_between(text, GetParam().first, GetParam().second);
  EXPECT_EQ(view, GetParam().expected);
  // The check is skipped for an empty view, whose data pointer the test does not pin down.
  if (!view.empty()) {
    EXPECT_GE(view.data(), text.data());
    EXPECT_LE(view.data() + view.size(), text.data() + text.size());
  }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CutBetween,
    testing::Values(CutCase{"json_list", "x({q:\"a\",s:[\"ab\",\"cd\"]});", ",s:[", "]}", "\"ab\",\"cd\""},
                    CutCase{"first_end_after_start", "<a>x</a>y</a>", "<a>", "</a>", "x"},
                    CutCase{"end_right_behind_start", "<a></a>", "<a>", "</a>", ""},
                    CutCase{"end_only_before_start", "</a>x<a>y", "<a>", "</a>", ""},
                    CutCase{"start_absent", "x</a>", "<a>", "</a>", ""},
                    CutCase{"end_overlapping_start_unseen", "aXa", "aX", "Xa", ""},
                    CutCase{"same_marker", "k=\"v\";", "\"", "\"", "v"},
                    CutCase{"end_as_second_byte_skipped", "[" + kHigashi + "|]|", "[", "|", kHigashi},
                    CutCase{"start_as_second_byte_only", kHigashi + "a]", "|", "]", ""},
                    CutCase{"digit_markers_around_four_bytes", "1" + kGrin + kOe + "2", "1", "2", kGrin + kOe},
                    CutCase{"empty_end_marker", "[a]", "[", "", ""}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// expected holds every piece in order, and its size is also the count that cut_all_between must
// return.
struct AllCase {
  const char* name;
  std::string text;
  std::string start;
  std::string end;
  std::vector<Text> expected;
};

void PrintTo(const AllCase& c, std::ostream* os) { *os << c.name; }

class CutAllBetween : public testing::TestWithParam<AllCase> {};

TEST_P(CutAllBetween, ReplacesListWithPieces) {
  const AllCase& c = GetParam();
  // The list starts with unrelated entries, so the expectations show that the call replaces the
  // list rather than appending to it.
  std::vector<Text> pieces = {"left", "over"};
  EXPECT_EQ(cut_all_between(c.text, c.start, c.end, pieces), static_cast<int>(c.expected.size()));
  EXPECT_EQ(pieces, c.expected);
}

// After each piece, the search resumes behind that piece's end marker. In resumes_behind_end, the
// b between the second and third quote is therefore skipped, giving {"a", "c"}. A start marker
// with no end after it adds nothing. In digit_markers, the digits inside kOe and kGrin are not
// markers, so the pieces are only {kOe}, and the last "0" opens a piece that never closes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutAllBetween,
    testing::Values(
        AllCase{"quoted_list", "[\"ab\",\"cd\"]", "\"", "\"", {"ab", "cd"}},
        AllCase{"unclosed_last", "[\"ab\",\"cd\",\"ef]", "\"", "\"", {"ab", "cd"}},
        AllCase{"no_start_clears_list", "[1,2]", "\"", "\"", {}}, AllCase{"empty_text", "", "\"", "\"", {}},
        AllCase{"empty_piece_counts", "[\"\",\"x\"]", "\"", "\"", {"", "x"}},
        AllCase{"resumes_behind_end", "\"a\"b\"c\"", "\"", "\"", {"a", "c"}},
        AllCase{"distinct_markers", "<i>1</i><i>2</i><i>3", "<i>", "</i>", {"1", "2"}},
        AllCase{"backslash_not_special", "\"a\\\"b\"", "\"", "\"", {"a\\"}},
        AllCase{"chinese_pieces",
                "[\"" + gbk("连衣裙") + "\",\"" + gbk("长裙") + "\"]",
                "\"",
                "\"",
                {gbk("连衣裙"), gbk("长裙")}},
        // By the boundary rule any byte after 0x81 belongs to it, even a quote.
        AllCase{"quote_as_second_byte", "\"a\x81\"b\"", "\"", "\"", {"a\x81\"b"}},
        AllCase{"marker_as_second_byte", "|" + kHigashi + "|x|", "|", "|", {kHigashi}},
        // JSON-like pieces with emoji and Latin letters GBK lacks.
        AllCase{
            "four_byte_pieces", "[\"" + kGrin + "\",\"h" + kOe + "rbuch\"]", "\"", "\"", {kGrin, "h" + kOe + "rbuch"}},
        AllCase{"digit_markers", "0" + kOe + "0" + kGrin + "0", "0", "0", {kOe}},
        AllCase{"empty_start_marker", "\"a\"", "", "\"", {}}, AllCase{"empty_end_marker", "\"a\"", "\"", "", {}}),
    [](const testing::TestParamInfo<AllCase>& info) { return std::string(info.param.name); });

// The scanner answers in any order of questions, not only moving forward.
TEST(GbkBoundaryScanner, AnswersBackwardQuestionsToo) {
  // a 東 0x80 乗 b: boundaries at 0, 1, 3, 4, 6, 7 (the end).
  const std::string text = "a" + kHigashi + "\x80" + kNori + "b";
  // The text is a(0) 96(1) 7C(2) 80(3) 81(4) 5C(5) b(6), and the list covers positions 0 to 7. The
  // lone 0x80 forms its own character, while each 81 or 96 lead byte takes the next byte with it.
  const bool expected[] = {true, true, false, true, true, false, true, true};
  GbkBoundaryScanner scanner(text);
  // Asking forward and then backward shows that the answers do not depend on earlier calls.
  for (std::size_t pos = 0; pos < std::size(expected); ++pos) {
    EXPECT_EQ(scanner.is_boundary(pos), expected[pos]) << pos;
  }
  for (std::size_t pos = std::size(expected); pos-- > 0;) {
    EXPECT_EQ(scanner.is_boundary(pos), expected[pos]) << pos;
  }
  // find works in 0-based byte offsets and returns npos, unlike locate_text. Here "|" occurs only
  // as the second byte of 東.
  EXPECT_EQ(scanner.find("|", 0), GbkBoundaryScanner::npos);
  EXPECT_EQ(scanner.find("b", 0), 6u);
  EXPECT_EQ(scanner.find("\x80", 0), 3u);
}

TEST(GbkBoundaryScanner, KnowsFourByteCharacters) {
  // a ö 東 U+1F600 0: boundaries at 0, 1, 5, 7, 11, 12 (the end).
  const std::string text = "a" + kOe + kHigashi + kGrin + "0";
  // The text is a(0), kOe(1–4), kHigashi(5–6), kGrin(7–10) and "0"(11), so the only boundaries are
  // 0, 1, 5, 7, 11 and 12.
  const bool expected[] = {true, true, false, false, false, true, false, true, false, false, false, true, true};
  GbkBoundaryScanner scanner(text);
  for (std::size_t pos = 0; pos < std::size(expected); ++pos) {
    EXPECT_EQ(scanner.is_boundary(pos), expected[pos]) << pos;
  }
  for (std::size_t pos = std::size(expected); pos-- > 0;) {
    EXPECT_EQ(scanner.is_boundary(pos), expected[pos]) << pos;
  }
  EXPECT_EQ(scanner.find("0", 0), 11u);
  // These two bytes are the back half of kGrin at offset 9, which is no boundary.
  EXPECT_EQ(scanner.find("\xFC\x36", 0), GbkBoundaryScanner::npos);
  EXPECT_EQ(scanner.find(kGrin, 0), 7u);
  // A long ASCII run in front (the word-wise skip) changes nothing.
  const std::string longer = std::string(37, 'x') + text;
  // With 37 ASCII bytes in front, every offset shifts by 37. Offset 40 lies inside kOe, which
  // occupies 38–41.
  GbkBoundaryScanner far(longer);
  EXPECT_EQ(far.find("0", 0), 37u + 11u);
  EXPECT_FALSE(far.is_boundary(37 + 3));
}

// Every operation agrees with the plain walk-from-the-start reference on
// many small texts built from marker bytes, lead bytes and second bytes.
TEST(TextCutterReference, AgreesOnRandomTexts) {
  // Lone lead bytes, 0x80, trail-range bytes, digits and whole sample characters are mixed, so
  // that random concatenation creates pairs that swallow markers and four-byte runs that break
  // off.
  const std::string alphabet[] = {"a",    "|", "\"", "\\",   "u",    "\x80",   "\x81", "\xB0",   "\xA1",
                                  "\x7C", "0", "9",  "\xFE", "\xFF", kHigashi, kOe,    kAfghani, kGrin};
  const std::string needles[] = {"|",      "\"",   "a|",           "||", "\xA1\xB0", "\xB0\xA1", "\x81|",
                                 "aa",     "\xA1", "\x81\x81",     "0",  "9|",       "\x81\x30", "\x30\x81",
                                 kAfghani, kOe,    "\x81\x31\x81", kGrin};
  // The fixed seed makes every run produce the same texts, so a failure can be reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Mostly short texts; now and then a long one, where many false starts
    // hand the byte search over to its second method.
    const int length = static_cast<int>(round % 10 == 0 ? random() % 300 : random() % 16);
    for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
    const std::string& a = needles[random() % std::size(needles)];
    const std::string& b = needles[random() % std::size(needles)];
    // start ranges from -2 to 17, which covers zero, negative starts and starts past the end of
    // short texts.
    const long long start = static_cast<long long>(random() % 20) - 2;
    // Names the failing text, needles and start, since the inputs are random.
    SCOPED_TRACE(testing::PrintToString(text) + " " + testing::PrintToString(a) + " " + testing::PrintToString(b) +
                 " " + std::to_string(start));
    // ASSERT stops at the first mismatch, so only one failing input is reported.
    ASSERT_EQ(locate_text(text, a, start), reference::locate_text(text, a, start));
    ASSERT_EQ(cut_before_first(text, a), reference::cut_before_first(text, a));
    ASSERT_EQ(cut_after_last(text, a), reference::cut_after_last(text, a));
    ASSERT_EQ(cut_between(text, a, b), reference::cut_between(text, a, b));
    // Starts empty here, unlike the parameterized suite, so the comparison covers only what the
    // call produced.
    std::vector<Text> pieces;
    const int count = cut_all_between(text, a, b, pieces);
    ASSERT_EQ(pieces, reference::cut_all_between(text, a, b));
    ASSERT_EQ(count, static_cast<int>(pieces.size()));
  }
}

}  // namespace
}  // namespace vennorick
