// The XEmbed tray icon in trayer on a private X server: docked and drawn (a screenshot of the
// screen keeps the tray for a reviewer), an XTest double click and right press turned into the
// launcher's gestures, a single click ignored, and the icon told when the tray goes away.
#include <gtest/gtest.h>

#include "platform/system_tray_watcher.h"
#include "platform/testing/trayer_process.h"
#include "platform/xembed_tray_icon.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_event_drain.h"
#include "platform/testing/x_test_input.h"
#include "platform/x11/x_connection.h"

namespace platform {
namespace {

using platform_testing::DispatchXEventsUntil;

struct Gestures : XEmbedTrayIcon::Delegate {
  void OnXEmbedDoubleClick() override { seen.push_back("double"); }
  void OnXEmbedRightPress(int x, int y) override {
    seen.push_back("right");
    right_at = {x, y};
  }
  void OnXEmbedLost() override { seen.push_back("lost"); }
  std::vector<std::string> seen;
  Point right_at;
};

class XEmbedTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(false, "640x480x24"));
    ASSERT_TRUE(trayer_.Start());
    ASSERT_TRUE(DispatchXEventsUntil([] { return XEmbedTrayIcon::TrayPresent(); }))
        << "trayer took no tray selection";
  }
  void TearDown() override {
    StopTrayer();
    server_.Stop();
  }
  void StopTrayer() { trayer_.Stop(); }

  // The icon window's centre on the screen.
  static Point CentreOf(WindowHandle window) {
    Display* display = x11::XConnection::ForCurrentThread()->display();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    return {x, y};
  }

  platform_testing::PrivateXServer server_;
  platform_testing::TrayerProcess trayer_;
};

TEST_F(XEmbedTrayTest, DockedIconTurnsPressesIntoGesturesAndHearsTheTrayGo) {
  Gestures gestures;
  std::vector<IconPixmap> icons;
  IconPixmap icon{16, 16, std::vector<std::uint32_t>(256, 0xFFE8A33Du)};
  icons.push_back(icon);
  XEmbedTrayIcon tray(&gestures, icons);
  ASSERT_TRUE(tray.Dock());
  ASSERT_TRUE(DispatchXEventsUntil([&] { return tray.embedded(); })) << "not embedded";
  // The tray maps the icon once it has given it its place, then grows its own window to fit it,
  // right-aligned: until then the icon sits partly beyond the screen's right edge, where a click
  // would miss it.
  ASSERT_TRUE(DispatchXEventsUntil([&] {
    Display* display = x11::XConnection::ForCurrentThread()->display();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, tray.handle(), &attributes);
    int right = 0;
    int bottom = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, tray.handle(), DefaultRootWindow(display), attributes.width,
                          attributes.height, &right, &bottom, &child);
    return attributes.map_state == IsViewable &&
           right <= DisplayWidth(display, DefaultScreen(display));
  })) << "not shown inside the screen";

  const Point centre = CentreOf(tray.handle());
  // One click is nothing; two quick ones are a double click.
  platform_testing::XTestInput::ClickAt(centre.x, centre.y, 1);
  DispatchXEventsUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_TRUE(gestures.seen.empty());
  platform_testing::XTestInput::ClicksAt({{centre.x, centre.y}, {centre.x, centre.y}});
  ASSERT_TRUE(DispatchXEventsUntil([&] { return gestures.seen.size() == 1; }));
  EXPECT_EQ(gestures.seen[0], "double");
  platform_testing::XTestInput::MoveTo(centre.x, centre.y);
  platform_testing::XTestInput::Press(3);
  platform_testing::XTestInput::Release(3);
  ASSERT_TRUE(DispatchXEventsUntil([&] { return gestures.seen.size() == 2; }));
  EXPECT_EQ(gestures.seen[1], "right");
  EXPECT_EQ(gestures.right_at.x, centre.x);
  EXPECT_EQ(gestures.right_at.y, centre.y);

  platform_testing::WindowSnapshot screen;
  Display* display = x11::XConnection::ForCurrentThread()->display();
  ASSERT_TRUE(platform_testing::CaptureWindow(DefaultRootWindow(display), &screen));
  EXPECT_TRUE(platform_testing::WritePng(
      screen, platform_testing::ScreenshotFolder("platform_xembed_tray") + "/trayer.png"));
  // The icon's own colour shows at its centre.
  const std::uint32_t pixel = screen.At(centre.x, centre.y);
  EXPECT_EQ(pixel & 0xFFFFFF, 0xE8A33Du);

  StopTrayer();
  EXPECT_TRUE(DispatchXEventsUntil([&] { return gestures.seen.size() == 3; }));
  EXPECT_EQ(gestures.seen.back(), "lost");
  EXPECT_FALSE(XEmbedTrayIcon::TrayPresent());
}

// A tray that comes up later announces itself; the watcher hears each one, also a tray started
// anew, and nothing else on the root window.
TEST_F(XEmbedTrayTest, TraysThatComeUpLaterAreHeard) {
  StopTrayer();
  struct Appeared : SystemTrayWatcher::Delegate {
    void OnSystemTrayAppeared() override { ++count; }
    int count = 0;
  } appeared;
  SystemTrayWatcher watcher(&appeared);
  for (int start = 1; start <= 2; ++start) {
    ASSERT_TRUE(trayer_.Start());
    ASSERT_TRUE(DispatchXEventsUntil([&] { return appeared.count == start; }))
        << "no word of tray " << start;
    // A tray there now takes the icon at once.
    Gestures gestures;
    XEmbedTrayIcon tray(&gestures, {IconPixmap{16, 16, std::vector<std::uint32_t>(256, 0xFFu)}});
    ASSERT_TRUE(tray.Dock());
    ASSERT_TRUE(DispatchXEventsUntil([&] { return tray.embedded(); }));
    StopTrayer();
  }
  EXPECT_EQ(appeared.count, 2);
}

}  // namespace
}  // namespace platform
