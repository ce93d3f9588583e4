#include "base/strings/dpi_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "base/strings/windows_version.h"

namespace {

struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

// The manager is process-wide: put it back to its start-up values after each case.
class DpiManagerTest : public testing::Test {
 protected:
  void TearDown() override {
    ui::DpiManager::Instance().SetScale(100);
    ui::DpiManager::Instance().SetAdaptDpi(false);
  }
};

TEST(MulDivTest, RoundsHalfAwayFromZeroAndReportsFailure) {
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {
      {11, 150, 100, 17},
      {10, 150, 100, 15},
      {-11, 150, 100, -17},
      {11, -150, 100, -17},
      {-11, -150, 100, 17},
      {11, 150, -100, -17},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {5, 0, 7, 0},
      {7, 3, 0, -1},
      {INT_MAX, INT_MAX, 1, -1},
      {INT_MAX, 2, 2, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST_F(DpiManagerTest, ScaleRectFollowsScaleAndAdapt) {
  auto& dpi = ui::DpiManager::Instance();
  EXPECT_EQ(dpi.GetScale(), 100);
  EXPECT_FALSE(dpi.IsAdaptDpi());

  Rect r{10, 10, 21, 21};
  dpi.SetScale(150);
  dpi.ScaleRect(r);  // adapt still off
  EXPECT_EQ(r, (Rect{10, 10, 21, 21}));

  dpi.SetAdaptDpi(true);
  dpi.ScaleRect(r);
  EXPECT_EQ(r, (Rect{15, 15, 32, 32}));
  Rect negative{-11, -3, 5, 1};
  dpi.ScaleRect(negative);
  EXPECT_EQ(negative, (Rect{-17, -5, 7, 1}));
  EXPECT_EQ(dpi.ScaleValue(11), 17);

  dpi.SetScale(100);
  Rect same{10, 10, 21, 21};
  dpi.ScaleRect(same);
  EXPECT_EQ(same, (Rect{10, 10, 21, 21}));
  EXPECT_EQ(dpi.ScaleValue(11), 11);
}

// The answers are those of one system version: every minor version up to it passes and none
// above it, so the window fades (minor 0) while the touch keyboard (minor 2) is never driven.
TEST(WindowsVersionTest, AnswersAsOneVersionWithFadesAndWithoutTouchKeyboard) {
  EXPECT_TRUE(IsWindowsVersionOrGreater(0));
  EXPECT_FALSE(IsWindowsVersionOrGreater(2));
  int passing = 0;
  for (unsigned minor = 0; minor <= UINT16_MAX; ++minor) {
    const bool passes = IsWindowsVersionOrGreater(static_cast<std::uint16_t>(minor));
    if (passes) {
      ASSERT_EQ(static_cast<int>(minor), passing) << "a version passes above one that failed";
      ++passing;
    }
  }
  EXPECT_EQ(passing, 2) << "6.0 and 6.1";
}

}  // namespace
