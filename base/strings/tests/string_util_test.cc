/*
 * Checks the text helpers mostly through tables of inputs and expected results. The codec cases
 * run as one parameterised test, each row going through decoding, encoding and the code page
 * route. Output strings often start as "stale", so a function that appended to them or left them
 * alone would fail. Some tests set the process locale to "C" and do not restore it.
 */
#include "base/strings/string_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The texts are std::string and std::wstring rather than pointers so that a row can hold an
// embedded NUL.
struct CodecCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
  // False when the UTF-8 side is malformed, so encoding the wide side gives other bytes.
  bool round_trips;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// contents.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class Utf8CodecTest : public testing::TestWithParam<CodecCase> {};

TEST_P(Utf8CodecTest, DecodesAndEncodesWithoutLocale) {
  // The codec must not depend on the process locale.
  std::setlocale(LC_ALL, "C");
  const CodecCase& c = GetParam();
  std::wstring wide = L"stale";
  EXPECT_TRUE(Utf8ToWide(c.utf8, wide));
  EXPECT_EQ(wide, c.wide);
  std::string utf8 = "stale";
  EXPECT_TRUE(WideToUtf8(c.wide, utf8));
  if (c.round_trips) {
    EXPECT_EQ(utf8, c.utf8);
  }
  // The system code page is UTF-8 here, so this route must give the same wide text, malformed rows
  // included.
  std::wstring via_code_page;
  EXPECT_TRUE(MultiByteToWide(c.utf8, via_code_page, kCodePageAcp));
  EXPECT_EQ(via_code_page, c.wide);
}

// The number of U+FFFD follows the invalid subparts: E3 82 is a valid beginning and gives one,
// while C0 can never start a sequence, so C0 AF gives two. F4 allows no 90 after it, so all four
// bytes of that row count singly. "A" is a separate literal because the \x82 escape would
// otherwise take it as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8CodecTest,
    testing::Values(
        CodecCase{"Empty", "", L"", true},
        CodecCase{"Ascii", "Launcher 1.0", L"Launcher 1.0", true},
        CodecCase{"Japanese", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE9\x96\x8B\xE5\xA7\x8B",
                  L"\u30B2\u30FC\u30E0\u958B\u59CB", true},
        CodecCase{"Emoji", "\xF0\x9F\x98\x80", L"\U0001F600", true},
        CodecCase{"EmbeddedNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
        CodecCase{"TruncatedAtEnd", "ok\xC3", L"ok\uFFFD", false},
        CodecCase{"Overlong", "\xC0\xAF", L"\uFFFD\uFFFD", false},
        CodecCase{"Surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", false},
        CodecCase{"BrokenThenValid",
                  "\xE3\x82"
                  "A",
                  L"\uFFFD"
                  L"A",
                  false},
        CodecCase{"AboveMax", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        CodecCase{"LoneContinuation", "\x80x", L"\uFFFDx", false}),
    [](const testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

TEST(WideToUtf8Test, InvalidCodePointsBecomeReplacementAndPairsJoin) {
  std::wstring wide;
  wide.push_back(static_cast<wchar_t>(0xD800));    // lone high surrogate
  wide.push_back(static_cast<wchar_t>(0x110000));  // beyond Unicode
  wide.push_back(static_cast<wchar_t>(0xD83D));    // a pair written as two units
  wide.push_back(static_cast<wchar_t>(0xDE00));
  // D800 is followed by something other than a low surrogate, so it is replaced alone, as is
  // 0x110000. D83D and DE00 join into U+1F600, the last four bytes.
  EXPECT_EQ(WideToUtf8(wide), "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(Utf16CodecTest, PairsJoinAndLoneSurrogatesBecomeReplacement) {
  // DC00 comes after a pair that is already complete, and D800 has nothing after it, so both are
  // lone.
  const std::u16string units = {u'A', 0xD83D, 0xDE00, 0xDC00, u'\u00e9', 0xD800};
  EXPECT_EQ(Utf16ToWide(units), std::wstring(L"A\U0001F600\uFFFD\u00e9\uFFFD"));
  EXPECT_EQ(WideToUtf16(L"A\U0001F600\u00e9"), (std::u16string{u'A', 0xD83D, 0xDE00, u'\u00e9'}));
}

TEST(Utf8CodecNullTest, NullPointersConvertAsEmpty) {
  std::wstring wide = L"stale";
  EXPECT_TRUE(Utf8ToWide(static_cast<const char*>(nullptr), wide));
  EXPECT_TRUE(wide.empty());
  std::string narrow = "stale";
  EXPECT_TRUE(WideToUtf8(static_cast<const wchar_t*>(nullptr), narrow));
  EXPECT_TRUE(narrow.empty());
  EXPECT_EQ(Utf8ToWide("a\xC3\xA9"), L"a\u00E9");  // a C string stops at its NUL
}

TEST(CodePageTest, UnknownCodePageFailsWithEmptyOutput) {
  std::wstring wide = L"stale";
  // Plain ASCII fails as well: the code page decides, not the text.
  EXPECT_FALSE(MultiByteToWide("abc", wide, 936));
  EXPECT_TRUE(wide.empty());
  std::string narrow = "stale";
  EXPECT_FALSE(WideToMultiByte(L"abc", narrow, 1252));
  EXPECT_TRUE(narrow.empty());
  EXPECT_TRUE(WideToMultiByte(L"\u00E9", narrow, kCodePageUtf8));
  EXPECT_EQ(narrow, "\xC3\xA9");
}

TEST(FormatWideTest, LengthsAroundTheStackBufferAreAppendedWhole) {
  // The lengths step across 1024 one at a time, then go far beyond it.
  for (std::size_t length : {0u, 1u, 1023u, 1024u, 1025u, 40000u}) {
    const std::wstring body(length, L'x');
    std::wstring out = L"<";
    out += FormatWide(L"%ls", body.c_str());
    // The extra character is the "<" already in the string.
    EXPECT_EQ(out.size(), length + 1) << length;
    EXPECT_EQ(out.substr(1), body) << length;
  }
  // A width of 5 pads "3.14" with one blank, which is why a blank follows the second dash.
  EXPECT_EQ(FormatWide(L"%d-%ls-%5.2f", 42, L"\u30B2", 3.14159), L"42-\u30B2- 3.14");
}

TEST(FormatWideTest, EncodingErrorAppendsNothing) {
  std::setlocale(LC_ALL, "C");
  // A narrow argument that the C locale cannot convert: glibc answers -1 exactly as it does for
  // "too long"; the text must be dropped at once rather than retried up to the size limit.
  EXPECT_EQ(FormatWide(L"before %s after", "\xFF\xFE"), L"");
  EXPECT_EQ(FormatWide(nullptr), L"");
}

struct SplitCase {
  std::wstring text;
  std::wstring delimiters;
  std::vector<std::wstring> tokens;
};

// Only the given delimiters separate, so the blanks around "=" stay in the tokens.
TEST(TextFunctionsTest, SplitWide) {
  const SplitCase cases[] = {
      {L";;a;;b;", L";", {L"a", L"b"}},
      {L"a,b;c", L",;", {L"a", L"b", L"c"}},
      {L"", L";", {}},
      {L";;;", L";", {}},
      {L"whole", L";", {L"whole"}},
      {L"ID = text", L"=", {L"ID ", L" text"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitWide(c.text, c.delimiters), c.tokens)
        << std::string(c.text.begin(), c.text.end());
  }
}

struct ReplaceCase {
  std::string from;
  std::string to;
  std::string text;
  std::string expected;
  std::size_t count;
};

// The rows cover replacements shorter than, equal to and longer than the match. In "aaa" the first
// two letters match "aa" and the third is left over. "abab" becomes "baba", and the "ab" this
// forms in the middle is not replaced again.
TEST(TextFunctionsTest, ReplaceAllNarrowAndWide) {
  const ReplaceCase cases[] = {
      {"aa", "b", "aaa", "ba", 1},
      {"a", "aa", "aaa", "aaaaaa", 3},
      {"", "x", "abc", "abc", 0},
      {"abc", "x", "ab", "ab", 0},
      {"{p1}", "C:", "disk {p1} and {p1}!", "disk C: and C:!", 2},
      {"ab", "ba", "abab", "baba", 2},
      {"x", "", "xaxbx", "ab", 3},
      {"q", "long", "no hit", "no hit", 0},
      {"\\n", "\n", "a\\nb\\n", "a\nb\n", 2},
  };
  for (const ReplaceCase& c : cases) {
    std::string narrow = c.text;
    EXPECT_EQ(ReplaceAll(c.from, c.to, narrow), c.count) << c.text;
    EXPECT_EQ(narrow, c.expected) << c.text;
    // The wide run converts the same row, so both widths must give the same text and count.
    std::wstring wide = Utf8ToWide(c.text);
    EXPECT_EQ(ReplaceAllWide(Utf8ToWide(c.from), Utf8ToWide(c.to), wide), c.count) << c.text;
    EXPECT_EQ(wide, Utf8ToWide(c.expected)) << c.text;
  }
}

TEST(TextFunctionsTest, TrimAndNormalizeSlashes) {
  // \x1E is 30, the first code that stays. After \x1F only the blank goes, since trimming stops at
  // the first character it keeps.
  const std::pair<std::wstring, std::wstring> trims[] = {
      {L"text \t\r\n", L"text"},
      {L"text\x1E", L"text\x1E"},
      {L"text\x1F ", L"text\x1F"},
      {L" \t ", L""},
      {L"", L""},
  };
  for (const auto& [in, expected] : trims) {
    std::wstring s = in;
    EXPECT_EQ(TrimRightWide(s), expected);
  }
  std::wstring left = L"\t \x01value ";
  // The trailing blank remains, because only the front is trimmed.
  EXPECT_EQ(TrimLeftWide(left), L"value ");

  // "res//lang" needs both steps: the slashes become two backslashes, which are then halved to
  // one.
  const std::pair<std::wstring, std::wstring> paths[] = {
      {L"a/b", L"a\\b"},
      {L"a\\\\\\\\b", L"a\\\\b"},  // four become two
      {L"a\\\\\\b", L"a\\\\b"},    // three become two
      {L"res//lang/en.ini", L"res\\lang\\en.ini"},
      {L"", L""},
  };
  for (const auto& [in, expected] : paths) EXPECT_EQ(NormalizeSlashes(in), expected);
  EXPECT_EQ(ToFsPath(L"resources\\lang\\\u65E5.ini"), "resources/lang/\xE6\x97\xA5.ini");
}

}  // namespace
