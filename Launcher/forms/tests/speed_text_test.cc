/*
 * Runs one table of texts through both speed rules: WhileTyping only lowers numbers above 10240,
 * while Commit also turns a number below 100, or text without one, into 100.
 */
#include "Launcher/forms/speed_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SpeedTextTest, TypingAndCommitFollowTheRange) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* shown;  // while typing
    int committed;
  };
  // 10240 and 10241 test both sides of the upper limit.
  const Case cases[] = {
      {L"99999", L"10240", 10240},
      {L"5", L"5", 100},
      {L"", L"", 100},
      {L"4096", L"4096", 4096},
      {L"10240", L"10240", 10240},
      {L"10241", L"10240", 10240},
      // Pasted: beyond any integer, no number at all, digits then text.
      {L"99999999999999999999", L"10240", 10240},
      {L"abc", L"abc", 100},
      {L"2048kb", L"2048kb", 2048},
      {L"-5", L"-5", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
    EXPECT_EQ(speed_text::WhileTyping(c.typed), c.shown);
    EXPECT_EQ(speed_text::Commit(c.typed), c.committed);
  }
}

}  // namespace
