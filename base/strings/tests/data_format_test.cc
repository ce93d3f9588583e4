#include "base/strings/data_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatTextTest, TypedPlaceholders) {
  const std::wstring disk = L"C";
  EXPECT_EQ(FormatText(L"Not enough disk space. %ls needed.", L"4.0 GB"),
            L"Not enough disk space. 4.0 GB needed.");
  EXPECT_EQ(FormatText(L"%s|%S|%ls", std::string("utf8 \xE2\x9C\x93"), disk, L"w"),
            L"utf8 \u2713|C|w");
  EXPECT_EQ(FormatText(L"%d %i %u %x %X", -5, 7, 3000000000u, 255, 255), L"-5 7 3000000000 ff FF");
  EXPECT_EQ(FormatText(L"%5.2f|%-6d|%06d|%.1f%%", 3.14159, 42, 42, 99.95),
            L" 3.14|42    |000042|100.0%");
  EXPECT_EQ(FormatText(L"%ld %lld %zu", 1L, -2LL, static_cast<std::size_t>(3)), L"1 -2 3");
  EXPECT_EQ(FormatText(L"[%8ls][%-4ls][%.2ls]", L"abc", L"ab", L"abcdef"), L"[     abc][ab  ][ab]");
  EXPECT_EQ(FormatText(L"You do not have {p2} of space on disk(s) {p1}.", L"C", L"8 GB"),
            L"You do not have 8 GB of space on disk(s) C.");
}

TEST(FormatTextTest, HostileTextsNeitherCrashNorReadStrayArguments) {
  // A translation may hold more placeholders than the code passes, placeholders of the wrong
  // type, or sequences printf would dereference: each missing argument produces nothing.
  EXPECT_EQ(FormatText(L"%ls and %ls and %s %n %p", L"one"), L"one and  and  %n %p");
  EXPECT_EQ(FormatText(L"%d then %ls", L"text", 12), L"text then 12");
  EXPECT_EQ(FormatText(L"{p1}{p2}{p9}{p0}{px}", L"a"), L"a{p0}{px}");
  EXPECT_EQ(FormatText(L"100%"), L"100%");
  EXPECT_EQ(FormatText(L"%5"), L"%5");
  // An argument holding placeholders is inserted as it stands, never read again.
  EXPECT_EQ(FormatText(L"{p1}-{p2}", L"{p2}%ls", L"x"), L"{p2}%ls-x");
  // Widths and precisions are capped instead of allocating what the text asks for.
  EXPECT_LE(FormatText(L"%999999999d", 1).size(), 256u);
  EXPECT_LE(FormatText(L"%.999999999f", 1.0).size(), 70u);
  EXPECT_EQ(FormatText(L"%f", 1e308).size(), 316u);
}

}  // namespace
