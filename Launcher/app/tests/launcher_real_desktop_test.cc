// The launcher among the real desktop programs a login session starts, in either order (the
// launcher's autostart entry often runs before the panel): a StatusNotifierWatcher with its host
// (status-notifier-watcher, gtk-sni-tray-standalone) and an XEmbed tray (tint2) take the icon,
// the watcher before the tray, and hide and restore work through each (the item's activation as
// a host sends it, a double click on the docked icon); dunst shows a balloon's text as written;
// under fluxbox the main window shows, moves by its caption, minimises and restores, and the tray
// menu in fluxbox's own tray closes on Escape; the desktop portal's GTK chooser returns a folder
// typed into it. Everything runs on a private X server and a private session bus; screenshots in
// build/test-output/qm_launcher_real_desktop_test/<test>/.

// gtest and the kit first: Xlib's macros (None, KeyPress, ...) would clash with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_on_screen.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tray_balloon_request.h"
#include "platform/native_window.h"
#include "platform/testing/private_session_bus.h"
#include "platform/testing/private_x_server.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_real_desktop_test";
constexpr char kScreen[] = "1600x960x24";
// The SNI host's bar along the top of the screen, its icons from the left.
constexpr int kHostBarSize = 30;
// The balloon's text, with what a markup-reading server would otherwise eat.
constexpr char kBalloonText[] = "Patch 0.2 <i>ready</i> & waiting: 5 < 6";

// The caption drag: this far, in this many steps of the pointer, as a hand moves it; a mouse
// reports its moves 125 times a second, faster than a busy launcher takes the press.
constexpr int kDragX = 120;
constexpr int kDragY = 80;
constexpr int kDragSteps = 8;
constexpr auto kDragStepPause = std::chrono::milliseconds(8);
// The pointer rests on the caption before the press, as under a hand.
constexpr auto kHandRests = std::chrono::milliseconds(200);
// Typing as a hand types: a pause after each key, so that the chooser's completion keeps up.
constexpr auto kKeyPause = std::chrono::milliseconds(30);
// The portal backend's windows are of this class; the chooser is the big one.
constexpr char kPortalClass[] = "Xdg-desktop-portal-gtk";
constexpr int kChooserMinWidth = 200;
// A drawn menu is opaque in its middle.
constexpr int kOpaque = 200;

enum class Order { kTrayFirst, kLauncherFirst };

const char* Name(Order order) {
  return order == Order::kTrayFirst ? "tray-first" : "launcher-first";
}

class LauncherRealDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xserver_.Start(/*window_manager=*/false, kScreen)) << "Xvfb did not start";
    ASSERT_TRUE(platform_testing::XTestInput::Available());
    ASSERT_TRUE(bus_.Start()) << "dbus-daemon did not start";
    app_ = temp_.path() / "Quellmarch Launcher";
    for (const char* folder : {"runtime", "config", "data", "home"}) {
      fs::create_directories(temp_.path() / folder);
    }
    fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
    LayOutLauncherFolder(app_);
  }

  void TearDown() override {
    StopGroup(launcher_);
    for (pid_t pid : programs_) StopGroup(pid, std::chrono::seconds(5));
    KillProcessesUnder(temp_.path());
    bus_.Stop();
  }

  // The session's environment for the launcher and the desktop's programs: this test's display,
  // bus, home and folders, English, and no accessibility bus.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> variables = extra;
    variables.push_back("HOME=" + (temp_.path() / "home").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string());
    variables.push_back("XDG_DATA_HOME=" + (temp_.path() / "data").string());
    variables.push_back("XDG_CONFIG_HOME=" + (temp_.path() / "config").string());
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    variables.push_back("LANG=en_US.UTF-8");
    variables.push_back("NO_AT_BRIDGE=1");
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      bool keep = true;
      for (const char* name : {"HOME=", "XDG_", "DBUS_SESSION_BUS_ADDRESS=", "LANG=", "LC_"}) {
        keep = keep && variable.rfind(name, 0) != 0;
      }
      if (keep) variables.push_back(variable);
    }
    return variables;
  }

  // A desktop program, logged to <name>.log; ended with the test.
  void StartProgram(const std::string& name, const std::vector<std::string>& args,
                    const std::vector<std::string>& variables = {}) {
    const pid_t pid = Spawn(args, Environment(variables), temp_.path() / (name + ".log"));
    ASSERT_GT(pid, 0) << name;
    programs_.push_back(pid);
  }
  // The |index|th program still running, ended.
  void StopProgram(std::size_t index) {
    StopGroup(programs_[index], std::chrono::seconds(5));
    programs_.erase(programs_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void StopPrograms() {
    for (pid_t pid : programs_) StopGroup(pid, std::chrono::seconds(5));
    programs_.clear();
  }

  void StartLauncher() {
    launcher_ =
        Spawn({(app_ / "launcher").string()}, Environment({"QM_LOG_LEVEL=verbose", "QM_DPI=96"}),
              temp_.path() / "launcher.log");
    ASSERT_GT(launcher_, 0);
    ASSERT_TRUE(WaitFor([&] { return Log().find("launcher: first UI tick") != std::string::npos; }))
        << Log();
    ASSERT_TRUE(WaitFor([&] {
      const platform::WindowHandle window = MainWindow();
      return window && Viewable(window);
    })) << Log();
  }

  std::string Log() { return ReadText(temp_.path() / "launcher.log"); }

  // The items the watcher holds now.
  std::vector<std::string> RegisteredItems() {
    std::vector<std::string> items;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return items;
    char** names = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_set_address(bus, bus_.address().c_str()) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
        sd_bus_get_property_strv(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                 &error, &names) >= 0) {
      for (char** each = names; each && *each; ++each) {
        items.emplace_back(*each);
        free(*each);
      }
      free(names);
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return items;
  }

  // Calls the item's Activate as a host does for a click on the icon.
  void Activate(const std::string& service) {
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_set_address(bus, bus_.address().c_str()), 0);
    EXPECT_GE(sd_bus_set_bus_client(bus, 1), 0);
    EXPECT_GE(sd_bus_start(bus), 0);
    EXPECT_GE(
        sd_bus_call_method(bus, service.c_str(), "/StatusNotifierItem",
                           "org.kde.StatusNotifierItem", "Activate", &error, nullptr, "ii", 10, 10),
        0)
        << service << ": " << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
  }

  static bool Viewable(::Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(XDisplay(), window, &attributes) &&
           attributes.map_state == IsViewable;
  }
  static platform::Rect ScreenRect(::Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(XDisplay(), window, &attributes);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(XDisplay(), window, DefaultRootWindow(XDisplay()), 0, 0, &x, &y, &child);
    return {x, y, x + attributes.width, y + attributes.height};
  }
  // The launcher's icons docked in an XEmbed tray: shown windows named by the launcher that
  // speak XEmbed.
  static std::vector<::Window> DockedIcons() {
    return Windows([](::Window window) {
      const Atom info = XInternAtom(XDisplay(), "_XEMBED_INFO", False);
      int count = 0;
      Atom* atoms = XListProperties(XDisplay(), window, &count);
      const bool xembed = atoms && std::find(atoms, atoms + count, info) != atoms + count;
      if (atoms) XFree(atoms);
      char* name = nullptr;
      const bool ours =
          XFetchName(XDisplay(), window, &name) && name && std::string(name) == "Quellmarch";
      if (name) XFree(name);
      return xembed && ours && Viewable(window) && ScreenRect(window).right <= Width();
    });
  }
  // Shown windows of WM_CLASS |window_class| (the class, not the instance), at least |min_width|
  // wide.
  static std::vector<::Window> ShownOfClass(const std::string& window_class, int min_width = 0) {
    return Windows([&](::Window window) {
      XClassHint hint{};
      if (!XGetClassHint(XDisplay(), window, &hint)) return false;
      const bool match = hint.res_class && window_class == hint.res_class;
      XFree(hint.res_name);
      XFree(hint.res_class);
      return match && Viewable(window) && ScreenRect(window).width() >= min_width;
    });
  }
  // Every window of the display that |wanted| takes, in the tree's order.
  static std::vector<::Window> Windows(const std::function<bool(::Window)>& wanted) {
    std::vector<::Window> found;
    Collect(DefaultRootWindow(XDisplay()), wanted, &found);
    return found;
  }
  static void Collect(::Window window, const std::function<bool(::Window)>& wanted,
                      std::vector<::Window>* found) {
    if (wanted(window)) found->push_back(window);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(XDisplay(), window, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) Collect(children[i], wanted, found);
    if (children) XFree(children);
  }
  static int Width() { return DisplayWidth(XDisplay(), DefaultScreen(XDisplay())); }

  void ShotOfScreen(const std::string& name) {
    platform_testing::WindowSnapshot screen;
    ASSERT_TRUE(platform_testing::CaptureWindow(DefaultRootWindow(XDisplay()), &screen));
    EXPECT_TRUE(platform_testing::WritePng(screen, book_.folder() + "/" + name + ".png"));
  }

  // Hidden to the tray, then brought back by |restore| (the tray's gesture).
  void HideAndRestoreThrough(const std::function<void()>& restore) {
    const platform::WindowHandle main = MainWindow();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(platform::PostWindowMessage(main, kMsgHideToTray, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return !Viewable(main); })) << Log();
    restore();
    EXPECT_TRUE(WaitFor([&] { return Viewable(main); })) << Log();
  }

  // fluxbox as the session's window manager, once it manages the screen (it names itself on the
  // root window). No wallpaper: its setter would put up a message box over the screen.
  void StartFluxbox() {
    const fs::path config = temp_.path() / "home" / ".fluxbox";
    fs::create_directories(config);
    std::ofstream(config / "overlay") << "background: none\n";
    StartProgram("fluxbox", {"/usr/bin/fluxbox"});
    ASSERT_TRUE(WaitFor([] {
      const Atom check = XInternAtom(XDisplay(), "_NET_SUPPORTING_WM_CHECK", False);
      Atom type = 0;
      int format = 0;
      unsigned long count = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      const bool set =
          XGetWindowProperty(XDisplay(), DefaultRootWindow(XDisplay()), check, 0, 1, False,
                             XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
          count == 1;
      if (data) XFree(data);
      return set;
    })) << ReadText(temp_.path() / "fluxbox.log");
  }

  // Whether the window manager has put |window| into a frame of its own.
  static bool Framed(::Window window) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(XDisplay(), window, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    return parent != root;
  }

  // Whether |window| is iconic (WM_STATE), as a window manager marks a minimised window.
  static bool Iconic(::Window window) {
    const Atom state = XInternAtom(XDisplay(), "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const bool iconic = XGetWindowProperty(XDisplay(), window, state, 0, 2, False, state, &type,
                                           &format, &count, &left, &data) == Success &&
                        count >= 1 && data && reinterpret_cast<const long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
  }

  // Types |text| as a player does, one key after the other, with Shift where the keyboard map
  // needs it (capitals, "_", ...). Printable ASCII only: its keysyms are its codes.
  static void Type(const std::string& text) {
    Display* display = XDisplay();
    for (const char c : text) {
      const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(display, keysym);
      ASSERT_NE(code, 0) << "no key for '" << c << "'";
      if (XkbKeycodeToKeysym(display, code, 0, 0) == keysym) {
        platform_testing::XTestInput::Key(keysym);
      } else {
        platform_testing::XTestInput::Chord({XK_Shift_L, keysym});
      }
      std::this_thread::sleep_for(kKeyPause);
    }
  }

  void StartTrays() {
    StartProgram("watcher", {"/usr/bin/status-notifier-watcher"});
    StartProgram("host", {"/usr/bin/gtk-sni-tray-standalone", "--top", "--beginning", "--size",
                          std::to_string(kHostBarSize)});
    StartProgram("tint2", {"/usr/bin/tint2"});
  }

  platform_testing::PrivateXServer xserver_;
  platform_testing::PrivateSessionBus bus_;
  testing_support::ScopedTempDir temp_;
  Screenshots book_{kSuite, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  fs::path app_;
  pid_t launcher_ = 0;
  std::vector<pid_t> programs_;
};

TEST_F(LauncherRealDesktopTest, TheTraysTakeTheIconInEitherStartOrder) {
  for (const Order order : {Order::kTrayFirst, Order::kLauncherFirst}) {
    SCOPED_TRACE(Name(order));
    if (order == Order::kTrayFirst) {
      StartTrays();
      ASSERT_TRUE(WaitFor([&] {
        return XGetSelectionOwner(XDisplay(),
                                  XInternAtom(XDisplay(), "_NET_SYSTEM_TRAY_S0", False)) != 0;
      }));
      StartLauncher();
    } else {
      StartLauncher();
      StartTrays();
    }
    // Both trays are there: the watcher's way wins, the XEmbed tray holds no icon of ours.
    ASSERT_TRUE(WaitFor([&] { return RegisteredItems().size() == 1; })) << Log();
    EXPECT_TRUE(WaitFor([] { return DockedIcons().empty(); })) << Log();
    // The item's activation, as a host sends it for a click on the icon, shows the hidden
    // window.
    const std::string item = RegisteredItems().front();
    HideAndRestoreThrough([&] { Activate(item.substr(0, item.find('/'))); });
    ShotOfScreen(std::string("sni-") + Name(order));

    // The watcher and its host go (a panel that ends): the icon moves to the XEmbed tray.
    StopProgram(0);
    StopProgram(0);
    std::vector<::Window> icons;
    ASSERT_TRUE(WaitFor([&] { return (icons = DockedIcons()).size() == 1; })) << Log();
    HideAndRestoreThrough([&] {
      const platform::Rect rect = ScreenRect(icons[0]);
      const int x = (rect.left + rect.right) / 2;
      const int y = (rect.top + rect.bottom) / 2;
      platform_testing::XTestInput::ClicksAt({{x, y}, {x, y}});
    });
    ShotOfScreen(std::string("xembed-") + Name(order));

    StopGroup(launcher_);
    launcher_ = 0;
    StopPrograms();
  }
}

TEST_F(LauncherRealDesktopTest, DunstShowsTheBalloonAsWritten) {
  StartProgram("dunst", {"/usr/bin/dunst"});
  StartLauncher();
  const platform::WindowHandle main = MainWindow();
  const auto record =
      EncodeTrayBalloonRequest({L"Quellmarch", Utf8ToWide(kBalloonText), L"", main});
  platform::NativeWindow sender;
  struct Ignore : platform::WindowDelegate {
    platform::LResult OnWindowMessage(platform::MessageId, platform::WParam,
                                      platform::LParam) override {
      return 0;
    }
  } ignore;
  ASSERT_TRUE(sender.Create(platform::NativeWindowOptions{}, &ignore));
  ASSERT_TRUE(platform::SendWindowData(main, sender.handle(), 0, record.data(), record.size()));
  EXPECT_TRUE(WaitFor([] {
    const platform::WindowHandle popup = platform::FindWindowByClass("Dunst");
    return popup && Viewable(popup);
  }));
  ShotOfScreen("dunst-balloon");
  // The history holds what was shown (closed first): the body as dunst's markup writes the text,
  // with no complaint about it in dunst's log.
  const fs::path history = temp_.path() / "history.json";
  std::string shown;
  ASSERT_TRUE(WaitFor([&] {
    for (const char* command : {"close-all", "history"}) {
      fs::remove(history);
      const pid_t ctl = Spawn({"/usr/bin/dunstctl", command}, Environment(), history);
      if (ctl <= 0 || !WaitForExit(ctl, std::chrono::seconds(30))) return false;
    }
    shown = ReadText(history);
    return shown.find("Quellmarch") != std::string::npos;
  })) << shown
      << Log();
  EXPECT_NE(shown.find("\"Patch 0.2 &lt;i&gt;ready&lt;/i&gt; &amp; waiting: 5 &lt; 6\""),
            std::string::npos)
      << shown;
  EXPECT_EQ(ReadText(temp_.path() / "dunst.log").find("Unable to parse markup"), std::string::npos)
      << ReadText(temp_.path() / "dunst.log");
  sender.Destroy();
}

TEST_F(LauncherRealDesktopTest, FluxboxShowsMovesMinimisesAndRestoresAndEscapeClosesTheTrayMenu) {
  std::optional<SkinLayout::Placed> caption;
  std::optional<SkinLayout::Placed> minimise;
  {
    SkinLayout skin;
    caption = skin.Find("main/skin.xml", "wnd_title");
    minimise = skin.Find("main/skin.xml", "minbtn");
  }
  ASSERT_TRUE(caption && minimise) << "wnd_title or minbtn is not in the skin";
  StartFluxbox();
  StartLauncher();
  const platform::WindowHandle main = MainWindow();
  ASSERT_TRUE(WaitFor([&] { return Framed(main); })) << Log();
  ShotOfScreen("fluxbox-shown");

  // Moved by its caption, as a hand drags it: pressed, moved in steps, released. The player was
  // in another window: fluxbox takes the press first, to focus the launcher (click to focus).
  XSetInputFocus(XDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(XDisplay(), False);
  const platform::Rect before = ScreenRect(main);
  const std::optional<platform::Point> grip = Aim(main, *caption);
  ASSERT_TRUE(grip);
  platform_testing::XTestInput::MoveTo(grip->x, grip->y);
  std::this_thread::sleep_for(kHandRests);
  platform_testing::XTestInput::Press(1);
  for (int step = 1; step <= kDragSteps; ++step) {
    std::this_thread::sleep_for(kDragStepPause);
    platform_testing::XTestInput::MoveTo(grip->x + kDragX * step / kDragSteps,
                                         grip->y + kDragY * step / kDragSteps);
  }
  platform::Rect moved{};
  EXPECT_TRUE(WaitFor([&] {
    moved = ScreenRect(main);
    return moved.left == before.left + kDragX && moved.top == before.top + kDragY;
  })) << "from "
      << before.left << "," << before.top << " to " << moved.left << "," << moved.top;
  platform_testing::XTestInput::Release(1);
  ShotOfScreen("fluxbox-moved");

  // Minimised by its button: fluxbox marks it iconic; a taskbar's activation brings it back
  // where it was.
  ASSERT_TRUE(Click(main, minimise));
  ASSERT_TRUE(WaitFor([&] { return !Viewable(main) && Iconic(main); })) << Log();
  ShotOfScreen("fluxbox-minimised");
  ASSERT_TRUE(Restore(main)) << Log();
  EXPECT_FALSE(Iconic(main));
  EXPECT_EQ(ScreenRect(main).left, moved.left);
  EXPECT_EQ(ScreenRect(main).top, moved.top);

  // fluxbox's own tray holds the icon (no watcher on the bus); a right press opens the
  // launcher's menu, Escape closes it and picks nothing.
  std::vector<::Window> icons;
  ASSERT_TRUE(WaitFor([&] { return (icons = DockedIcons()).size() == 1; })) << Log();
  const platform::Rect icon = ScreenRect(icons[0]);
  platform_testing::XTestInput::MoveTo((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
  platform_testing::XTestInput::Click(3);
  ASSERT_TRUE(WaitFor([] { return Shown("TrayMenuForm") != 0; })) << Log();
  ASSERT_TRUE(WaitFor([] {
    platform_testing::WindowSnapshot shot;
    return platform_testing::CaptureWindow(Shown("TrayMenuForm"), &shot) &&
           platform_testing::WindowSnapshot::Alpha(shot.At(shot.width / 2, shot.height / 2)) >
               kOpaque;
  }));
  ShotOfScreen("fluxbox-tray-menu");
  platform_testing::XTestInput::Key(XK_Escape);
  EXPECT_TRUE(WaitFor([] { return Shown("TrayMenuForm") == 0; })) << Log();
  EXPECT_EQ(Log().find("ExitLauncher"), std::string::npos);
  EXPECT_TRUE(Viewable(main));
}

TEST_F(LauncherRealDesktopTest, ThePortalsChooserReturnsAFolderTypedIntoIt) {
  std::optional<SkinLayout::Placed> changeFolder;
  std::optional<SkinLayout::Placed> browse;
  {
    SkinLayout skin;
    changeFolder = skin.Find("main/skin.xml", "btn_set_path",
                             SkinLayout::Page("tab_assets", "main/tab_asset_setup.xml"));
    browse = skin.Find("setup/skin.xml", "btn_change");
  }
  ASSERT_TRUE(changeFolder && browse) << "btn_set_path or btn_change is not in the skin";
  // The folder a player types; the test's folder name has capitals (Shift is typed).
  const fs::path typed = temp_.path() / "Games Drive";
  fs::create_directories(typed);
  // A folder used recently, as on a player's desktop: the chooser then opens at "Recent".
  const fs::path recent = temp_.path() / "recent";
  fs::create_directories(recent);
  std::ofstream(temp_.path() / "data" / "recently-used.xbel")
      << R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file://)"
      << recent.string() << R"(" added="2026-12-01T10:00:00Z" modified="2026-12-01T10:00:00Z"
            visited="2026-12-01T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="inode/directory"/>
      <bookmark:applications>
        <bookmark:application name="Files" exec="&apos;nautilus %u&apos;"
                              modified="2026-12-01T10:00:00Z" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)";
  StartFluxbox();
  // The portal picks its backend by the desktop's name; GNOME's is the GTK one.
  StartProgram("portal-gtk", {"/usr/libexec/xdg-desktop-portal-gtk"},
               {"XDG_CURRENT_DESKTOP=GNOME"});
  StartProgram("portal", {"/usr/libexec/xdg-desktop-portal", "--verbose"},
               {"XDG_CURRENT_DESKTOP=GNOME"});
  ASSERT_TRUE(WaitFor([&] {
    return ReadText(temp_.path() / "portal.log").find("org.freedesktop.portal.Desktop acquired") !=
           std::string::npos;
  })) << ReadText(temp_.path() / "portal.log");
  StartLauncher();
  const platform::WindowHandle main = MainWindow();
  ASSERT_TRUE(ClickUntil(main, changeFolder, [] { return Shown("SetupPathForm") != 0; })) << Log();
  const platform::WindowHandle dialog = Shown("SetupPathForm");
  book_.DialogShot(dialog, "install-folder-before");
  std::vector<::Window> choosers;
  ASSERT_TRUE(ClickUntil(dialog, browse, [&] {
    return (choosers = ShownOfClass(kPortalClass, kChooserMinWidth)).size() == 1;
  })) << Log();
  const ::Window chooser = choosers[0];
  // fluxbox gives the new window the focus, as a player's desktop does.
  ASSERT_TRUE(WaitFor([&] {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(XDisplay(), &focus, &revert);
    return focus == chooser;
  }));
  // "/" typed into the file list opens the location bar with the "/" in it, and leaves "Recent"
  // (where the chooser opens once anything was used recently; Ctrl+L would keep it there, and
  // Return then picks nothing). Keys typed before the bar has opened are lost: the rest of the
  // path waits until the chooser has drawn it. Return then picks the folder.
  platform_testing::WindowSnapshot opened;
  ASSERT_TRUE(book_.Shot(chooser, "portal-chooser-opened", &opened));
  Type("/");
  ASSERT_TRUE(WaitFor([&] {
    platform_testing::WindowSnapshot now;
    return platform_testing::CaptureWindow(chooser, &now) && now.pixels != opened.pixels;
  }));
  book_.Shot(chooser, "portal-chooser-location-bar");
  Type(typed.string().substr(1));
  book_.Shot(chooser, "portal-chooser-typed");
  platform_testing::XTestInput::Key(XK_Return);
  const std::string taken = (typed / "Quellmarch Game").string();
  EXPECT_TRUE(WaitFor([&] {
    return ReadText(app_ / "save" / "EnvConfig.json").find("\"" + taken + "\"") !=
           std::string::npos;
  })) << ReadText(app_ / "save" / "EnvConfig.json")
      << Log();
  EXPECT_TRUE(ShownOfClass(kPortalClass, kChooserMinWidth).empty());
  book_.DialogShot(dialog, "install-folder-after");
}

}  // namespace
