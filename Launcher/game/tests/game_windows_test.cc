// The list of the game's windows on the X server of a private Xvfb: another program's windows
// fill it, yet never keep the game's own out.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "Launcher/game/game_windows.h"
#include "Launcher/game/launcher_messages.h"
#include "platform/testing/private_x_server.h"
#include "platform/window_messages.h"

namespace {

class GameWindowRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // A window of another program; |game| gives it the game's property with its own handle.
  platform::WindowHandle MakeWindow(bool game) {
    const ::Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XSync(display_, False);
    if (game) platform::SetWindowProp(window, kGameWindowProperty, window);
    return window;
  }
  bool Lists(platform::WindowHandle window) {
    const auto listed = registry_.Snapshot();
    return std::find(listed.begin(), listed.end(), window) != listed.end();
  }

  platform_testing::PrivateXServer server_;
  Display* display_ = nullptr;
  GameWindowRegistry registry_;
};

TEST_F(GameWindowRegistryTest, TheGamesOwnWindowTakesThePlaceOfAnotherProgramsInAFullList) {
  std::vector<platform::WindowHandle> others;
  for (std::size_t i = 0; i < GameWindowRegistry::kMostWindows; ++i) {
    others.push_back(MakeWindow(false));
    ASSERT_TRUE(registry_.Register(others.back()));
  }
  EXPECT_FALSE(registry_.Register(MakeWindow(false)));

  // Each of the game's windows displaces the other program's window listed first.
  const platform::WindowHandle game = MakeWindow(true);
  const platform::WindowHandle second = MakeWindow(true);
  EXPECT_TRUE(registry_.Register(game));
  EXPECT_TRUE(registry_.Register(second));
  EXPECT_TRUE(Lists(game));
  EXPECT_TRUE(Lists(second));
  EXPECT_FALSE(Lists(others[0]));
  EXPECT_FALSE(Lists(others[1]));
  EXPECT_EQ(registry_.Snapshot().size(), GameWindowRegistry::kMostWindows);

  // The other program ends: the next registration finds its windows gone and has room.
  for (platform::WindowHandle window : others) XDestroyWindow(display_, window);
  XSync(display_, False);
  const platform::WindowHandle later = MakeWindow(false);
  EXPECT_TRUE(registry_.Register(later));
  EXPECT_EQ(registry_.Snapshot(), (GameWindowRegistry::List{game, second, later}));
}

}  // namespace
