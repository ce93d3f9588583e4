// The launcher process with the desktop around it, as a player and the stand-in game meet it on a
// display with a window manager: the settings window edited by mouse and keyboard, applied, and
// found again after a restart; a cancelled edit that leaves the stored settings alone; and a
// balloon request of the stand-in game shown by a notification server on a private session bus
// while the game's window is marked as wanting attention. The servers are the demo's
// (scripts/lib/run-launcher.sh starts the same ones) and outlive the launcher, so that it can be
// started again on the same folder. Screenshots in build/test-output/<suite>/<test>/.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_on_screen.h"
#include "Launcher/app/tests/launcher_setting_pages.h"
#include "Launcher/app/tests/notification_desk.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/json_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/session_bus.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/testing/private_session_bus.h"
#include "platform/testing/private_x_server.h"
#include "platform/ui_message_loop.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_desktop_test";
// Room for the main window (1340 x 750) and its shadow.
constexpr char kScreen[] = "1600x960x24";
// The settings window's language rows ("language_item", 36 px) below the drop-down's 4-px
// padding; German is the third row of the drop-down's order (English, French, German, ...).
constexpr int kLanguageRowHeight = 36;
constexpr int kDropDownPadding = 4;
constexpr int kGermanRow = 2;
constexpr int kGermanIndex = 15;
// Where a player clicks a check box or an option: on its mark, left of the caption, which moves
// with the language.
constexpr int kMarkX = 10;
// A notch of the mouse wheel (button 5 down) scrolls the settings pages by this much; the
// pointer rests on the first page's heading meanwhile.
constexpr int kWheelStep = 120;
constexpr unsigned int kWheelDown = 5;
constexpr int kHeadingX = 40;
constexpr int kHeadingY = 30;
// Enough presses of Backspace to empty a speed field (at most five digits), from a caret put
// this far inside the field's right edge.
constexpr int kFieldClears = 8;
constexpr int kFieldEndInset = 6;
// Text in a field: light pixels inside its border. The field's digits share one advance, so a
// digit more or less moves the left-aligned text's end by more than this, whatever the digits.
constexpr int kFieldBorder = 3;
constexpr int kLight = 160;
constexpr int kOneDigit = 5;
// How long the pointer rests on a control before its hover look is taken as its look.
constexpr auto kHoverSettles = std::chrono::milliseconds(400);

// The settings window's pages and tab names, the language row shown: it shows where a language
// table is (always, in the launcher).
void FillSettingPagesWithLanguage(ui::Window& window) {
  FillSettingPages(window);
  if (ui::Control* language = window.FindControlByName(L"vbox_set_language")) {
    language->SetVisible(true);
  }
}

// Everything of the stored settings but the named key, as text to compare.
std::string Without(const Json::Value& settings, const char* key) {
  Json::Value copy = settings;
  copy.removeMember(key);
  return copy.toStyledString();
}

class LauncherDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xserver_.Start(/*window_manager=*/true, kScreen))
        << "Xvfb or openbox did not start";
    ASSERT_TRUE(platform_testing::XTestInput::Available());
    app_ = temp_.path() / "Quellmarch Launcher";
    for (const char* folder : {"runtime", "config", "data", "servers", "picker"}) {
      fs::create_directories(temp_.path() / folder);
    }
    fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
    // As scripts/lib/run-launcher.sh lays the launcher's folder out.
    LayOutLauncherFolder(app_);
  }

  void TearDown() override {
    // The launcher first (its browser is in its process group), then the game and the servers.
    StopGroup(launcher_);
    StopGroup(game_);
    StopGroup(servers_);
    KillProcessesUnder(temp_.path());
    base::SetThreadRoleForTesting(-1);
  }

  // The demo's content and servers, and the launcher's settings pointing at them, as
  // scripts/lib/run-launcher.sh makes them (the game is never installed here: no patches).
  void ServeDemo() {
    const fs::path content = temp_.path() / "content";
    const fs::path servers = temp_.path() / "servers";
    const std::string scripts = std::string(QM_SOURCE_DIR) + "/scripts/lib/";
    const fs::path made = temp_.path() / "make-demo-root.log";
    const pid_t maker =
        Spawn({scripts + "make-demo-root.py", content.string()}, Environment(), made);
    int status = -1;
    ASSERT_TRUE(maker > 0 && WaitForExit(maker, kPatience, &status)) << ReadText(made);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(made);
    const fs::path description = servers / "description.json";
    servers_ = Spawn({std::string(QM_SOURCE_DIR) + "/testing/servers/serve-demo", content.string(),
                      servers.string()},
                     Environment(), description);
    ASSERT_GT(servers_, 0);
    // The servers print one JSON line once they listen.
    std::string line;
    ASSERT_TRUE(WaitFor([&] {
      std::istringstream lines(ReadText(description));
      while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '{' && !lines.eof()) return true;
      }
      return false;
    })) << ReadText(description);
    Json::Value parsed;
    std::string errors;
    ASSERT_TRUE(ParseJson(line, parsed, errors)) << errors;
    ca_ = parsed["ca"].asString();
    const fs::path gate = temp_.path() / "write-demo-gate.log";
    const pid_t writer =
        Spawn({scripts + "write-demo-gate.py", line, content.string(), (app_ / "save").string()},
              Environment(), gate);
    ASSERT_TRUE(writer > 0 && WaitForExit(writer, kPatience, &status)) << ReadText(gate);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(gate);
  }

  // This test's environment for the programs it starts: its own lock, font and configuration
  // folders, English as the desktop's language, and |extra|.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> variables = extra;
    variables.push_back("XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string());
    variables.push_back("XDG_DATA_HOME=" + (temp_.path() / "data").string());
    variables.push_back("XDG_CONFIG_HOME=" + (temp_.path() / "config").string());
    variables.push_back("LANG=en_US.UTF-8");
    const std::vector<std::string> replaced = {"XDG_RUNTIME_DIR=",
                                               "XDG_DATA_HOME=",
                                               "XDG_CONFIG_HOME=",
                                               "LANG=",
                                               "LC_ALL=",
                                               "LC_MESSAGES=",
                                               "LANGUAGE=",
                                               "PATH=",
                                               "DBUS_SESSION_BUS_ADDRESS="};
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      bool keep = true;
      for (const std::string& name : replaced) keep = keep && variable.rfind(name, 0) != 0;
      if (keep) variables.push_back(variable);
    }
    const char* path = std::getenv("PATH");
    if (!HasVariable(variables, "PATH="))
      variables.push_back(std::string("PATH=") + (path ? path : ""));
    return variables;
  }
  static bool HasVariable(const std::vector<std::string>& variables, const std::string& name) {
    for (const std::string& variable : variables) {
      if (variable.rfind(name, 0) == 0) return true;
    }
    return false;
  }

  // Starts the launcher in its folder; its output goes on in launcher.log. |extra| joins the
  // environment.
  void StartLauncher(const std::vector<std::string>& extra) {
    std::vector<std::string> variables = extra;
    variables.push_back("QM_EXTRA_CA_FILE=" + ca_);
    // The window messages the test waits for are logged at the verbose level.
    variables.push_back("QM_LOG_LEVEL=verbose");
    // The layout the test reads from the skin is the one at 100 %.
    variables.push_back("QM_DPI=96");
    logStart_ = Log().size();
    launcher_ = Spawn({(app_ / "launcher").string()}, Environment(variables),
                      temp_.path() / "launcher.log");
    ASSERT_GT(launcher_, 0);
    ASSERT_TRUE(WaitFor([&] { return LoggedSinceStart("launcher: first UI tick"); })) << Log();
    ASSERT_TRUE(WaitFor([&] {
      const platform::WindowHandle window = MainWindow();
      return window && platform::IsWindowVisible(window);
    })) << Log();
  }

  // Ends the launcher as a session's end does; its exit status.
  int StopLauncher() {
    kill(launcher_, SIGTERM);
    int status = -1;
    const bool ended = WaitForExit(launcher_, kPatience, &status);
    EXPECT_TRUE(ended) << Log();
    if (!ended) return -1;
    // Its browser goes with it.
    killpg(launcher_, SIGKILL);
    launcher_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() { return ReadText(temp_.path() / "launcher.log"); }
  bool LoggedSinceStart(const std::string& line) {
    const std::string log = Log();
    return log.size() > logStart_ && log.find(line, logStart_) != std::string::npos;
  }
  // The page server's log: each load of the news page with its query.
  std::string PageRequests() {
    std::string requests;
    std::istringstream lines(ReadText(temp_.path() / "servers" / "python.log"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"server\":\"page\"") != std::string::npos &&
          line.find("index.html") != std::string::npos) {
        requests += line + "\n";
      }
    }
    return requests;
  }
  fs::path Stored() { return app_ / "save" / "EnvConfig.json"; }
  Json::Value StoredSettings() {
    Json::Value parsed;
    std::string errors;
    EXPECT_TRUE(ParseJson(ReadText(Stored()), parsed, errors)) << errors;
    return parsed;
  }
  fs::path AutostartEntry() {
    return temp_.path() / "config" / "autostart" / "QLMLauncher.desktop";
  }

  platform_testing::PrivateXServer xserver_;
  testing_support::ScopedTempDir temp_;
  // A folder of each test's own: the suite's tests do not clear each other's pictures.
  Screenshots book_{kSuite, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  fs::path app_;
  std::string ca_;
  pid_t servers_ = 0;
  pid_t launcher_ = 0;
  pid_t game_ = 0;
  size_t logStart_ = 0;
};

// The pixels of |placed| as |window| draws it now; empty when there is no picture.
std::vector<std::uint32_t> PixelsOf(platform::WindowHandle window,
                                    const SkinLayout::Placed& placed) {
  platform_testing::WindowSnapshot snapshot;
  std::vector<std::uint32_t> pixels;
  if (!platform_testing::CaptureWindow(window, &snapshot)) return pixels;
  // As Aim places it: a window of another size keeps the layout centred.
  const int dx = (snapshot.width - placed.window.cx) / 2;
  const int dy = (snapshot.height - placed.window.cy) / 2;
  for (int y = placed.rect.top + dy; y < placed.rect.bottom + dy; ++y) {
    for (int x = placed.rect.left + dx; x < placed.rect.right + dx; ++x) {
      if (x >= 0 && y >= 0 && x < snapshot.width && y < snapshot.height) {
        pixels.push_back(snapshot.At(x, y));
      }
    }
  }
  return pixels;
}

// The pixels of |placed| once two looks a hover's settling apart are the same, or the last look
// when they still change after a click's interval.
std::vector<std::uint32_t> SettledPixelsOf(platform::WindowHandle window,
                                           const SkinLayout::Placed& placed) {
  std::vector<std::uint32_t> last = PixelsOf(window, placed);
  WaitFor(
      [&] {
        std::this_thread::sleep_for(kHoverSettles);
        std::vector<std::uint32_t> now = PixelsOf(window, placed);
        const bool same = now == last;
        last = std::move(now);
        return same;
      },
      kClickInterval);
  return last;
}

// How far the left-aligned text of |field| reaches: from the field's inner edge to past its last
// column with light pixels in the middle band of its rows, where the digits stand and no border
// (light while hovered) runs; 0 without text. Neither the count of such columns nor the span from
// the first: a "1" lights few columns and stands well inside its advance, so "4096" and "10240"
// light nearly as many columns and span little more.
int TextEnd(platform::WindowHandle window, const SkinLayout::Placed& field) {
  using S = platform_testing::WindowSnapshot;
  const std::vector<std::uint32_t> pixels = PixelsOf(window, field);
  const int width = field.rect.right - field.rect.left;
  const int height = field.rect.bottom - field.rect.top;
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return 0;
  int end = 0;
  for (int x = kFieldBorder; x < width - kFieldBorder; ++x) {
    bool text = false;
    for (int y = height / 4; y < height - height / 4; ++y) {
      const std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      text = text || (S::Red(p) > kLight && S::Green(p) > kLight && S::Blue(p) > kLight);
    }
    if (text) end = x - kFieldBorder + 1;
  }
  return end;
}

// Clicks a check box or an option (at |dx| from its left) until it shows the click: a player
// clicks again when a click showed nothing. The hover look settles before the first click. A
// slow launcher may show a click only after the next one was sent, and a check box's second
// click takes the first back: the look is judged once it has settled, and clicked again while
// it is the one it had before.
bool Toggle(platform::WindowHandle window, const std::optional<SkinLayout::Placed>& placed,
            int dx = -1) {
  if (!window || !placed) return false;
  const std::optional<platform::Point> point = Aim(window, *placed, dx);
  if (!point) return false;
  platform_testing::XTestInput::MoveTo(point->x, point->y);
  std::this_thread::sleep_for(kHoverSettles);
  const std::vector<std::uint32_t> before = PixelsOf(window, *placed);
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    platform_testing::XTestInput::Click(1);
    if (WaitFor([&] { return PixelsOf(window, *placed) != before; }, kClickInterval) &&
        SettledPixelsOf(window, *placed) != before) {
      return true;
    }
  }
  return false;
}

// Clicks into a speed field at its end, empties it and types |digits| once it has the focus (it
// shows its caret), again until the field's text ends elsewhere than before the first try:
// "99999" over "4096" ends as "10240", a digit longer; "5" is shorter. Each try empties the field
// first, so typing again only writes the same text; the end is judged against the first look
// because a slow launcher may show an earlier try's text only after that try stopped waiting.
bool Retype(platform::WindowHandle window, const std::optional<SkinLayout::Placed>& field,
            const std::string& digits) {
  if (!window || !field) return false;
  std::optional<int> endBefore;
  const auto changed = [&] { return std::abs(TextEnd(window, *field) - *endBefore) >= kOneDigit; };
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    // The field's look once it has settled (it may still be drawing its enabled look).
    const std::vector<std::uint32_t> before = SettledPixelsOf(window, *field);
    if (!endBefore) {
      endBefore = TextEnd(window, *field);
    } else if (changed()) {
      return true;
    }
    if (!Click(window, field, field->rect.right - field->rect.left - kFieldEndInset)) return false;
    if (!WaitFor([&] { return PixelsOf(window, *field) != before; }, kClickInterval)) continue;
    for (int i = 0; i < kFieldClears; ++i) platform_testing::XTestInput::Key(XK_BackSpace);
    for (char digit : digits) {
      platform_testing::XTestInput::Key(static_cast<KeySym>(XK_0 + (digit - '0')));
    }
    if (WaitFor(changed, kClickInterval)) return true;
  }
  return false;
}

TEST_F(LauncherDesktopTest, SettingsAreAppliedKeptOverARestartAndLeftAloneByCancel) {
  // The stand-in picker, first on PATH (no session bus, so no desktop portal is asked): it notes
  // how it was started and answers a folder that holds a game.
  const fs::path picked = temp_.path() / "Other Drive" / "Quellmarch Game";
  fs::create_directories(picked);
  std::ofstream(picked / "DRUV.exe") << "demo game executable\n";
  const fs::path pickerRuns = temp_.path() / "picker-runs.txt";
  const fs::path zenity = temp_.path() / "picker" / "zenity";
  std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << pickerRuns.string()
                        << "'\nprintf '%s\\n' '" << picked.string() << "'\n";
  fs::permissions(zenity, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::vector<std::string> withPicker = {"PATH=" + (temp_.path() / "picker").string() + ":" +
                                               (path ? path : "")};
  // The browser's folder: the news page shows in the page area.
  fs::create_directories(app_ / "cef");

  std::optional<SkinLayout::Placed> settingsButton, pageArea, language, start, exitOption,
      autoUpdateOff, downloadLimit, downloadSpeed, preLimit, preSpeed, confirm, heading;
  {
    SkinLayout english;
    settingsButton = english.Find("main/skin.xml", "btn_settings");
    pageArea = english.Find("main/skin.xml", "webview");
    const auto pages = FillSettingPagesWithLanguage;
    language = english.Find("setting/skin.xml", "combo_set_language", pages);
    start = english.Find("setting/skin.xml", "checkbox_start", pages);
    exitOption = english.Find("setting/skin.xml", "option_exit", pages);
    autoUpdateOff = english.Find("setting/skin.xml", "option_off", pages);
    downloadLimit = english.Find("setting/skin.xml", "option_limit_speed", pages);
    downloadSpeed = english.Find("setting/skin.xml", "text_speed", pages);
    // The pre-download row shows once the pages are scrolled down a notch.
    preLimit = FindOnSettingPage(english, "predlc_option_limit_speed", 0, kWheelStep, pages);
    preSpeed = FindOnSettingPage(english, "predlc_text_speed", 0, kWheelStep, pages);
    heading = english.Find("setting/skin.xml", "setting_pages", pages);
    confirm = english.Find("setting/skin.xml", "btn_confirm", pages);
  }
  std::optional<SkinLayout::Placed> trayOption, autoUpdateOn, resourceTab, findFolder, cancel,
      germanStart;
  {
    SkinLayout german(L"de");
    const auto pages = FillSettingPagesWithLanguage;
    germanStart = german.Find("setting/skin.xml", "checkbox_start", pages);
    trayOption = german.Find("setting/skin.xml", "option_trayicon", pages);
    autoUpdateOn = german.Find("setting/skin.xml", "option_on", pages);
    resourceTab = german.Find("setting/skin.xml", "tab1", pages);
    findFolder = FindOnSettingPage(german, "btn_find_game", 1, 0, pages);
    cancel = german.Find("setting/skin.xml", "btn_cancel", pages);
  }
  const std::pair<const char*, const std::optional<SkinLayout::Placed>*> needed[] = {
      {"btn_settings", &settingsButton},
      {"webview", &pageArea},
      {"combo_set_language", &language},
      {"checkbox_start", &start},
      {"option_exit", &exitOption},
      {"option_off", &autoUpdateOff},
      {"option_limit_speed", &downloadLimit},
      {"text_speed", &downloadSpeed},
      {"predlc_option_limit_speed", &preLimit},
      {"predlc_text_speed", &preSpeed},
      {"btn_confirm", &confirm},
      {"option_trayicon", &trayOption},
      {"option_on", &autoUpdateOn},
      {"tab1", &resourceTab},
      {"btn_find_game", &findFolder},
      {"btn_cancel", &cancel},
      {"checkbox_start (de)", &germanStart},
      {"setting_pages", &heading}};
  for (const auto& [name, placed] : needed) {
    ASSERT_TRUE(placed->has_value()) << name << " is not in the skin";
  }

  ServeDemo();
  StartLauncher(withPicker);
  platform::WindowHandle window = MainWindow();
  // The news page, asked for in English, shows in the page area.
  ASSERT_TRUE(WaitFor([&] { return PageRequests().find("lang=en") != std::string::npos; }))
      << Log();
  // The picture waits for the page to show; a browser slow under load only makes it later (the
  // server's log above is what counts).
  const auto pageShows = [&] {
    platform_testing::WindowSnapshot picture;
    return platform_testing::CaptureWindow(window, &picture) &&
           ShowsThePage(picture, pageArea->rect);
  };
  WaitFor(pageShows);
  book_.Shot(window, "01-main-window-english");

  // The player's choices on the first page.
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }))
      << Log();
  platform::WindowHandle settings = Shown("SettingForm");
  book_.DialogShot(settings, "02-settings-as-found");
  ASSERT_TRUE(ClickUntil(settings, language, [] { return Shown("ComboWnd") != 0; }));
  const platform::WindowHandle dropDown = Shown("ComboWnd");
  book_.Shot(dropDown, "03-language-drop-down");
  XWindowAttributes rows;
  ASSERT_TRUE(XGetWindowAttributes(XDisplay(), dropDown, &rows));
  const SkinLayout::Placed germanRow = {
      {0, kDropDownPadding + kGermanRow * kLanguageRowHeight, rows.width,
       kDropDownPadding + (kGermanRow + 1) * kLanguageRowHeight},
      {rows.width, rows.height}};
  ASSERT_TRUE(Click(dropDown, germanRow));
  ASSERT_TRUE(WaitFor([] { return Shown("ComboWnd") == 0; }));
  ASSERT_TRUE(Toggle(settings, start, kMarkX));
  // Closing exits: the option the launcher starts with, picked all the same.
  ASSERT_TRUE(Click(settings, exitOption, kMarkX));
  ASSERT_TRUE(Toggle(settings, autoUpdateOff, kMarkX));
  // Typed beyond the limit, the field holds the limit at once; too little is raised to the
  // least when the field is left.
  ASSERT_TRUE(Toggle(settings, downloadLimit));
  ASSERT_TRUE(Retype(settings, downloadSpeed, "99999"));
  book_.Shot(settings, "04-settings-download-limit");
  // The wheel over the pages' top (a heading) brings the pre-download row into view.
  const std::optional<platform::Point> wheelAt = Aim(settings, *heading, kHeadingX, kHeadingY);
  ASSERT_TRUE(wheelAt) << Log();
  // The heading's strip holds no field whose caret could blink.
  SkinLayout::Placed headingStrip = *heading;
  headingStrip.rect.bottom = headingStrip.rect.top + kHeadingY + kHeadingY;
  const std::vector<std::uint32_t> unscrolled = PixelsOf(settings, headingStrip);
  platform_testing::XTestInput::MoveTo(wheelAt->x, wheelAt->y);
  std::this_thread::sleep_for(kHoverSettles);
  platform_testing::XTestInput::Click(kWheelDown);
  ASSERT_TRUE(WaitFor([&] { return PixelsOf(settings, headingStrip) != unscrolled; }));
  // Taken once the scrolling has settled.
  book_.Shot(settings, "05-settings-scrolled");
  ASSERT_TRUE(Toggle(settings, preLimit));
  ASSERT_TRUE(Retype(settings, preSpeed, "5"));
  const int typed = TextEnd(settings, *preSpeed);
  platform_testing::XTestInput::Key(XK_Tab);
  // Left, the field is raised to the least speed: "100" ends two digits further than "5".
  EXPECT_TRUE(WaitFor([&] { return TextEnd(settings, *preSpeed) > typed + kOneDigit; }))
      << "the pre-download speed did not become 100 when the field was left (text ending " << typed
      << " px in, then " << TextEnd(settings, *preSpeed) << ")";
  book_.Shot(settings, "06-settings-chosen");

  ASSERT_TRUE(ClickUntil(settings, confirm, [] { return Shown("SettingForm") == 0; }));
  Json::Value stored = StoredSettings();
  EXPECT_EQ(stored["languageType"].asInt(), kGermanIndex);
  EXPECT_TRUE(stored["automaticStart"].asBool());
  EXPECT_FALSE(stored["closeToHide"].asBool());
  EXPECT_FALSE(stored["autoUpdate"].asBool());
  EXPECT_TRUE(stored["downloadLimit"].asBool());
  EXPECT_EQ(stored["downloadSpeed"].asInt(), 10240);
  EXPECT_TRUE(stored["predlcLimit"].asBool());
  EXPECT_EQ(stored["predlcSpeed"].asInt(), 100);
  const std::string entry = ReadText(AutostartEntry());
  EXPECT_NE(entry.find("\nExec=\"" + (app_ / "launcher").string() + "\"\n"), std::string::npos)
      << entry;
  // Back on top, the main window takes the new language and loads its page in it.
  ASSERT_TRUE(WaitFor([&] { return PageRequests().find("lang=de") != std::string::npos; }))
      << Log() << PageRequests();
  WaitFor(pageShows);
  book_.Shot(window, "07-main-window-german");
  // The settings as the running launcher holds them, for the restart to match.
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }));
  settings = Shown("SettingForm");
  platform_testing::WindowSnapshot applied;
  book_.DialogShot(settings, "08-settings-reopened", &applied);
  ASSERT_TRUE(ClickUntil(settings, cancel, [] { return Shown("SettingForm") == 0; }));

  // A restart reads them back.
  EXPECT_EQ(StopLauncher(), 0);
  const std::string storedBeforeRestart = ReadText(Stored());
  StartLauncher(withPicker);
  window = MainWindow();
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }))
      << Log();
  settings = Shown("SettingForm");
  platform_testing::WindowSnapshot restarted;
  book_.DialogShot(settings, "09-settings-after-restart", &restarted);
  ASSERT_EQ(restarted.width, applied.width);
  ASSERT_EQ(restarted.height, applied.height);
  // Every control of the first page draws the same as before the restart.
  for (const auto* placed : {&language, &start, &exitOption, &autoUpdateOff, &downloadLimit,
                             &downloadSpeed, &preLimit, &preSpeed}) {
    const ui::UiRect& r = (*placed)->rect;
    int differing = 0;
    for (int y = r.top; y < r.bottom && y < applied.height; ++y) {
      for (int x = r.left; x < r.right && x < applied.width; ++x) {
        differing += applied.At(x, y) != restarted.At(x, y);
      }
    }
    EXPECT_EQ(differing, 0) << "the control at (" << r.left << ", " << r.top
                            << ") looks different after the restart";
  }
  EXPECT_EQ(ReadText(Stored()), storedBeforeRestart);

  // Changed and cancelled: only the game folder, saved when it was picked, stays.
  const std::string entryBefore = ReadText(AutostartEntry());
  const Json::Value before = StoredSettings();
  ASSERT_TRUE(Toggle(settings, germanStart, kMarkX));
  ASSERT_TRUE(Toggle(settings, trayOption, kMarkX));
  ASSERT_TRUE(Toggle(settings, autoUpdateOn, kMarkX));
  book_.Shot(settings, "10-settings-changed");
  ASSERT_TRUE(Click(settings, resourceTab));
  book_.Shot(settings, "11-settings-game-files");
  ASSERT_TRUE(ClickUntil(settings, findFolder, [&] { return fs::exists(pickerRuns); }));
  ASSERT_TRUE(WaitFor([&] { return StoredSettings()["gamePath"].asString() == picked.string(); }))
      << ReadText(Stored());
  EXPECT_NE(ReadText(pickerRuns).find("--directory"), std::string::npos) << ReadText(pickerRuns);
  EXPECT_NE(ReadText(pickerRuns).find("--attach=" + std::to_string(settings)), std::string::npos)
      << ReadText(pickerRuns);
  const std::string afterPick = ReadText(Stored());
  book_.Shot(settings, "12-settings-folder-picked");
  ASSERT_TRUE(ClickUntil(settings, cancel, [] { return Shown("SettingForm") == 0; }));
  EXPECT_EQ(ReadText(Stored()), afterPick);
  EXPECT_EQ(Without(StoredSettings(), "gamePath"), Without(before, "gamePath"));
  EXPECT_EQ(ReadText(AutostartEntry()), entryBefore);
  book_.Shot(window, "13-main-window-after-cancel");
  EXPECT_EQ(StopLauncher(), 0);
  EXPECT_EQ(ReadText(Stored()), afterPick);
}

// Whether |window| has |state| in its _NET_WM_STATE (the window manager keeps it there).
bool HasWindowState(platform::WindowHandle window, const char* state) {
  Display* display = XDisplay();
  const Atom wanted = XInternAtom(display, state, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False),
                                      0, 64, False, XA_ATOM, &type, &format, &count, &after, &data);
  bool found = false;
  if (read == Success && data && format == 32) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

// The window the window manager says is active.
platform::WindowHandle ActiveWindow() {
  Display* display = XDisplay();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  platform::WindowHandle active = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    active = *reinterpret_cast<const unsigned long*>(data);
  }
  if (data) XFree(data);
  return active;
}

// The frame the window manager put around |window| (the window itself on bare X).
platform::WindowHandle FrameOf(platform::WindowHandle window) {
  Display* display = XDisplay();
  const ::Window root = DefaultRootWindow(display);
  ::Window current = window;
  while (true) {
    ::Window query_root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &query_root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
}

TEST_F(LauncherDesktopTest, TheGamesBalloonBecomesANotificationAndItsWindowWantsAttention) {
  NotificationDesk desk;
  ASSERT_TRUE(desk.Start()) << "no notification server on a private session bus";

  ServeDemo();
  StartLauncher({"DBUS_SESSION_BUS_ADDRESS=" + desk.address()});
  const platform::WindowHandle window = MainWindow();
  book_.Shot(window, "20-launcher-for-the-balloon");

  // The stand-in game, started as a player would start the game itself: it registers with the
  // launcher and asks for its balloon at once, while its new window may hold the focus.
  const fs::path gameLog = temp_.path() / "game.log";
  const std::string title = "Quellmarch";
  const std::string text = "The update is ready: ride out when you are.";
  const std::string sound = "/usr/share/sounds/quellmarch/ready.oga";
  game_ = Spawn({std::string(QM_BINARY_DIR) + "/Launcher/game/qm_fake_game"},
                Environment({"QLM_FAKE_GAME_LOG=" + gameLog.string(),
                             "QLM_FAKE_GAME_BALLOON=" + title + "|" + text + "|" + sound}),
                temp_.path() / "game.out");
  ASSERT_GT(game_, 0);
  ASSERT_TRUE(WaitFor([&] { return ReadText(gameLog).find("\nballoon") != std::string::npos; }))
      << ReadText(gameLog);
  ASSERT_TRUE(desk.RunUntil([&] { return !desk.notifications().empty(); })) << Log();
  const platform::WindowHandle game = platform::FindWindowByClass(kGameWindowClass);
  ASSERT_NE(game, 0u);

  // With the launcher's window active, the game asks again: the window manager marks the game's
  // window as wanting attention (it never marks the active one).
  ASSERT_TRUE(WaitFor([&] {
    if (ActiveWindow() == window) return true;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(XDisplay(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager or taskbar
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(XDisplay(), DefaultRootWindow(XDisplay()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(XDisplay());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ActiveWindow() == window;
  })) << "the launcher's window did not become active";
  kill(game_, SIGUSR1);
  ASSERT_TRUE(desk.RunUntil([&] { return desk.notifications().size() >= 2; })) << Log();
  EXPECT_TRUE(desk.RunUntil([&] {
    return HasWindowState(game, "_NET_WM_STATE_DEMANDS_ATTENTION");
  })) << Log();
  book_.Shot(FrameOf(game), "21-game-window-wanting-attention");

  // What the notification server was asked, for a reviewer too.
  std::ofstream record(book_.folder() + "/notifications.txt");
  for (const std::map<std::string, std::string>& notification : desk.notifications()) {
    for (const auto& [key, value] : notification) record << key << ": " << value << "\n";
    record << "\n";
    EXPECT_EQ(notification.at("summary"), title);
    EXPECT_EQ(notification.at("body"), text);
    ASSERT_EQ(notification.count("sound-file"), 1u);
    EXPECT_EQ(notification.at("sound-file"), sound);
  }
  EXPECT_EQ(desk.notifications().size(), 2u);

  StopGroup(game_);
  game_ = 0;
  EXPECT_EQ(StopLauncher(), 0);
}

}  // namespace
