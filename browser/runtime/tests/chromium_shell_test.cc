// The runtime against the real headless shell: one browser process for the whole program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/input_mapping.h"
#include "browser/runtime/tests/recording_client.h"
#include "browser/runtime/tests/tiny_http_server.h"
#include "testing/servers/local_servers.h"
#include "testing/temp_dir.h"

namespace {

using cef_runtime_testing::RecordingClient;
using cef_runtime_testing::TinyHttpServer;

const char kTransparentPage[] =
    "<html><head><style>html,body{background:transparent;margin:0}</style></head><body>"
    "<div style='position:absolute;left:40px;top:40px;width:40px;height:40px;background:#f00'>"
    "</div></body></html>";

const char kInputPage[] = R"HTML(<html><body style="margin:0">
<button id=b style="position:absolute;left:0;top:0;width:100px;height:50px"
  onclick="fetch('/clicked?x=' + event.clientX)">b</button>
<input id=i style="position:absolute;left:0;top:60px;width:150px;height:30px"
  oninput="if (this.value === 'ok') fetch('/typed?v=' + this.value)">
<script>
function popup() { window.open('/popup-target.html'); }
function bridge() {
  CefWebInstance.call('nope', {a: 1}, function (err, v) {
    fetch('/answer?err=' + err + '&m=' + encodeURIComponent(v.message));
  });
}
CefWebInstance.register('twice', function (v) { return {n: v.n * 2}; });
function exceptions() {
  var texts = [];
  [function () { CefWebInstance.call('f', 5); },
   function () { CefWebInstance.call(5, {}, function () {}); },
   function () { CefWebInstance.register('twice', function () {}); }
  ].forEach(function (f) { try { f(); texts.push('none'); } catch (e) { texts.push(e.message); } });
  fetch('/exceptions?' + encodeURIComponent(texts.join('|')));
}
</script></body></html>)HTML";

// Logs what the page sees of the pointer, the keyboard and its focus; F9 sends the log so far
// (and the scroll position and the input's value) as /log/N and starts a new one. Key events
// reach the page in order with mouse events, so a report shows everything sent before it.
const char kEventsPage[] = R"HTML(<html><body style="margin:0;height:5000px">
<button id=b style="position:absolute;left:0;top:0;width:100px;height:50px">b</button>
<input id=i style="position:absolute;left:0;top:60px;width:150px;height:30px">
<select id=s style="position:absolute;left:0;top:100px;width:80px;height:20px"
  onchange="log.push('change:' + this.value)"><option>one<option>two<option>three</select>
<script>
var log = [], reports = 0;
['mousedown', 'mouseup', 'click', 'dblclick', 'auxclick'].forEach(function (type) {
  document.addEventListener(type, function (e) {
    log.push(type + ':' + (e.target.id || e.target.tagName) + ':' + e.button + ':' + e.detail);
  }, true);
});
document.addEventListener('mousemove', function (e) { if (e.buttons) log.push('drag'); }, true);
b.addEventListener('mouseenter', function () { log.push('enter'); });
b.addEventListener('mouseleave', function () { log.push('leave'); });
i.addEventListener('focus', function () { log.push('focus'); });
i.addEventListener('blur', function () { log.push('blur'); });
function report() {
  fetch('/log/' + location.search.substring(1) + '/' + (++reports) + '?' + log.join(',') + '|y=' + scrollY + '|v=' +
        encodeURIComponent(i.value) + '|active=' + (document.activeElement.id || '') +
        '|hasFocus=' + document.hasFocus());
  log = [];
}
document.addEventListener('keydown', function (e) { if (e.key === 'F9') report(); }, true);
// The browser may drop input that comes before a new page's first frame, and the load can end
// before that frame: the second animation frame's callback runs once the first is out.
requestAnimationFrame(function () {
  requestAnimationFrame(function () { fetch('/painted/' + location.search.substring(1)); });
});
</script></body></html>)HTML";

const char kColourPage[] = "<html><body style='margin:0;background:#00f'></body></html>";

// One browser for the whole program, and HTTPS servers whose test authority the browser's
// profile trusts (through its own certificate store) plus one of an unknown authority.
class ShellEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testing_support::ScopedTempDir>();
    pages_ = std::make_unique<testing_support::ScopedTempDir>();
    testing_support::LocalServers::Options options;
    options.pythonRoots = {pages_->path()};
    options.untrustedRoots = {pages_->path()};
    ASSERT_TRUE(servers_.Start(options)) << servers_.error();
    // The servers send files as downloads; a page needs its own type.
    ASSERT_TRUE(
        servers_.SetFaults(R"({"rules":[{"path":"^/page.html$","action":"respond","status":200,)"
                           R"("body":"<html>served</html>","content_type":"text/html"}]})"));
    std::string nssdb = home_->dir() + ".pki/nssdb";
    std::filesystem::create_directories(nssdb);
    std::string trust = "certutil -d sql:" + nssdb +
                        " -N --empty-password && certutil -d sql:" + nssdb +
                        " -A -n quellmarch-test -t C,, -i " + servers_.caFile();
    ASSERT_EQ(std::system(trust.c_str()), 0) << "certutil (libnss3-tools) is needed";
    CefSettings settings;
    settings.cache_path = home_->dir() + "profile";
    settings.log_file = home_->dir() + "cef.log";
    settings.extra_environment = {"HOME=" + home_->path().string(),
                                  "XDG_CONFIG_HOME=" + home_->dir() + "config",
                                  "XDG_CACHE_HOME=" + home_->dir() + "cache"};
    settings.extra_arguments = {"--disable-gpu", "--disable-quic"};
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  }
  void TearDown() override {
    CefShutdown();
    servers_.Stop();
    home_.reset();
  }
  testing_support::LocalServers& servers() { return servers_; }

 private:
  std::unique_ptr<testing_support::ScopedTempDir> home_;
  std::unique_ptr<testing_support::ScopedTempDir> pages_;
  testing_support::LocalServers servers_;
};

ShellEnvironment* const kShellEnvironment = new ShellEnvironment;
::testing::Environment* const kShell = ::testing::AddGlobalTestEnvironment(kShellEnvironment);

class ChromiumShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TinyHttpServer({{"/transparent.html", kTransparentPage},
                                  {"/input.html", kInputPage},
                                  {"/events.html", kEventsPage},
                                  {"/colour.html", kColourPage},
                                  {"/popup-target.html", "<html>popped</html>"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A browser that has loaded `path`; closed again by the test's end.
  CefRefPtr<RecordingClient> Open(const std::string& url, bool transparent) {
    CefRefPtr<RecordingClient> client = new RecordingClient(200, 120);
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, transparent);
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings()));
    EXPECT_EQ(client->WaitFor("created"), "created");
    opened_.push_back(client);
    return client;
  }
  void TearDown() override {
    for (auto& client : opened_) {
      if (auto browser = client->browser()) browser->GetHost()->CloseBrowser(true);
      EXPECT_EQ(client->WaitFor("closed"), "closed");
    }
  }
  static TinyHttpServer* server_;
  std::vector<CefRefPtr<RecordingClient>> opened_;
};
TinyHttpServer* ChromiumShellTest::server_ = nullptr;

TEST_F(ChromiumShellTest, FramesKeepAlphaOnlyWithTransparentPainting) {
  for (bool transparent : {true, false}) {
    auto client = Open(server_->Url("/transparent.html"), transparent);
    ASSERT_EQ(client->WaitFor("end"), "end 200");
    // Frames from before the load may still arrive, and a blank white frame has the red
    // byte set too; ask again until the square shows red and nothing else.
    cef_runtime::PaintFramePtr frame;
    for (int attempt = 0; attempt < 50; ++attempt) {
      int seen = client->frame_count();
      client->browser()->GetHost()->Invalidate(PET_VIEW);
      frame = client->WaitForFrame(seen);
      if (!frame || frame->width != 200 || frame->height != 120) continue;
      const uint8_t* square = &frame->pixels[(60 * 200 + 60) * 4];
      if (square[0] == 0 && square[1] == 0 && square[2] == 255) break;
    }
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 200);
    ASSERT_EQ(frame->height, 120);
    const uint8_t* corner = &frame->pixels[(5 * 200 + 5) * 4];
    const uint8_t* red = &frame->pixels[(60 * 200 + 60) * 4];
    if (transparent) {
      EXPECT_EQ(corner[3], 0);
    } else {
      EXPECT_EQ(corner[0], 255);
      EXPECT_EQ(corner[3], 255);
    }
    SCOPED_TRACE(testing::Message() << "transparent " << transparent << " corner " << int(corner[0])
                                    << "," << int(corner[3]) << " red " << int(red[0]) << ","
                                    << int(red[1]) << "," << int(red[2]) << "," << int(red[3]));
    EXPECT_EQ(red[2], 255) << "BGRA: red in byte 2";
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[3], 255);
  }
}

// Waits (bounded) for a frame whose middle pixel is `bgr`, and says whether one came.
bool FrameShows(RecordingClient& client, const uint8_t (&bgr)[3]) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int seen = 0; std::chrono::steady_clock::now() < deadline;) {
    cef_runtime::PaintFramePtr frame = client.WaitForFrame(seen);
    seen = client.frame_count();
    if (!frame || frame->width != 200 || frame->height != 120) continue;
    const uint8_t* middle = &frame->pixels[(60 * 200 + 100) * 4];
    if (middle[0] == bgr[0] && middle[1] == bgr[1] && middle[2] == bgr[2]) return true;
  }
  return false;
}

// The page's frames stop once it rests; what it draws after that must still reach the view.
TEST_F(ChromiumShellTest, WhatAPageAtRestDrawsReachesTheView) {
  auto client = Open(server_->Url("/colour.html"), false);
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  ASSERT_TRUE(FrameShows(*client, {255, 0, 0})) << "the page's blue never showed";
  // Rest: more than the second after which the frames stop, twice (one more frame may follow).
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (const char* colour : {"#0f0", "#f00"}) {
    SCOPED_TRACE(colour);
    client->browser()->GetMainFrame()->ExecuteJavaScript(
        std::string("document.body.style.background = '") + colour + "'", "", 0);
    const uint8_t bgr[3] = {0, static_cast<uint8_t>(colour[2] == 'f' ? 255 : 0),
                            static_cast<uint8_t>(colour[1] == 'f' ? 255 : 0)};
    EXPECT_TRUE(FrameShows(*client, bgr));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
}

TEST_F(ChromiumShellTest, ClicksAndKeysReachThePage) {
  auto client = Open(server_->Url("/input.html"), false);
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  CefRefPtr<CefBrowserHost> host = client->browser()->GetHost();
  CefMouseEvent at_button;
  at_button.x = 30;
  at_button.y = 20;
  host->SendMouseMoveEvent(at_button, false);
  host->SendMouseClickEvent(at_button, MBT_LEFT, false, 1);
  host->SendMouseClickEvent(at_button, MBT_LEFT, true, 1);
  EXPECT_EQ(server_->WaitFor("/clicked"), "/clicked?x=30");

  CefMouseEvent at_input;
  at_input.x = 30;
  at_input.y = 70;
  host->SendMouseClickEvent(at_input, MBT_LEFT, false, 1);
  host->SendMouseClickEvent(at_input, MBT_LEFT, true, 1);
  for (char16_t c : std::u16string(u"ok")) {
    CefKeyEvent key;
    key.windows_key_code = c - 'a' + 'A';
    key.character = c;
    key.type = KEYEVENT_RAWKEYDOWN;
    host->SendKeyEvent(key);
    key.type = KEYEVENT_CHAR;
    key.windows_key_code = c;
    host->SendKeyEvent(key);
    key.type = KEYEVENT_KEYUP;
    key.windows_key_code = c - 'a' + 'A';
    host->SendKeyEvent(key);
  }
  EXPECT_EQ(server_->WaitFor("/typed"), "/typed?v=ok");
}

// Drives the events page: mouse and key input through the host, the page's log read back in
// order through F9.
class PageEvents {
 public:
  // Each test's page has its own number, so reports of an earlier page never answer. Waits for
  // the page's first frame: input sent before it may be dropped.
  PageEvents(CefRefPtr<CefBrowserHost> host, int page) : host_(std::move(host)), page_(page) {
    EXPECT_FALSE(server_->WaitFor("/painted/" + std::to_string(page_)).empty())
        << "the events page never drew its first frame";
  }
  static std::string Url(int page) { return server_->Url("/events.html?" + std::to_string(page)); }
  CefMouseEvent At(int x, int y, uint32_t flags = 0) {
    CefMouseEvent event;
    event.x = x;
    event.y = y;
    event.modifiers = flags;
    return event;
  }
  void Move(int x, int y, uint32_t flags = 0) { host_->SendMouseMoveEvent(At(x, y, flags), false); }
  void Press(int x, int y, cef_mouse_button_type_t button, int count) {
    host_->SendMouseClickEvent(At(x, y), button, false, count);
  }
  void Release(int x, int y, cef_mouse_button_type_t button, int count) {
    host_->SendMouseClickEvent(At(x, y), button, true, count);
  }
  void Key(cef_key_event_type_t type, int virtual_key, char16_t character = 0) {
    CefKeyEvent key;
    key.type = type;
    key.windows_key_code = virtual_key;
    key.character = character;
    host_->SendKeyEvent(key);
  }
  // The page's log since the last report, as "events|y=..|v=..|active=..|hasFocus=..".
  std::string Report() {
    Key(KEYEVENT_RAWKEYDOWN, 0x78);  // F9
    Key(KEYEVENT_KEYUP, 0x78);
    std::string prefix = "/log/" + std::to_string(page_) + "/" + std::to_string(++reports_) + "?";
    std::string line = server_->WaitFor(prefix);
    return line.empty() ? "no report" : line.substr(prefix.size());
  }
  static TinyHttpServer* server_;

 private:
  CefRefPtr<CefBrowserHost> host_;
  const int page_;
  int reports_ = 0;
};
TinyHttpServer* PageEvents::server_ = nullptr;

// The log part of a report (before the first '|').
std::string Events(const std::string& report) { return report.substr(0, report.find('|')); }

TEST_F(ChromiumShellTest, PressesEndAsThePlayerMeantThem) {
  PageEvents::server_ = server_;
  auto client = Open(PageEvents::Url(1), false);
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  CefRefPtr<CefBrowserHost> host = client->browser()->GetHost();
  PageEvents page(host, 1);
  // A press on the button, then another window takes the capture: the press ends, the player
  // never released the button over the page, so no click.
  page.Move(30, 20);
  page.Press(30, 20, MBT_LEFT, 1);
  host->SendCaptureLostEvent();
  EXPECT_EQ(Events(page.Report()), "enter,mousedown:b:0:1,mouseup:b:0:1");
  page.Press(30, 20, MBT_LEFT, 1);
  page.Release(30, 20, MBT_LEFT, 1);
  EXPECT_EQ(Events(page.Report()), "mousedown:b:0:1,mouseup:b:0:1,click:b:0:1")
      << "nothing is left pressed";
  // A double click as the window reports it: the second press counts 2, its release 1.
  page.Press(30, 20, MBT_LEFT, 1);
  page.Release(30, 20, MBT_LEFT, 1);
  page.Press(30, 20, MBT_LEFT, 2);
  page.Release(30, 20, MBT_LEFT, 1);
  EXPECT_EQ(Events(page.Report()),
            "mousedown:b:0:1,mouseup:b:0:1,click:b:0:1,mousedown:b:0:2,mouseup:b:0:2,"
            "click:b:0:2,dblclick:b:0:2");
  // A press dragged over the page when the capture goes: the page sees the press end where
  // the pointer was last, and moving on (the button may still be held over the window) drags
  // no more.
  page.Press(30, 20, MBT_LEFT, 1);
  page.Move(60, 30, EVENTFLAG_LEFT_MOUSE_BUTTON);
  host->SendCaptureLostEvent();
  page.Move(70, 30, EVENTFLAG_LEFT_MOUSE_BUTTON);
  EXPECT_EQ(Events(page.Report()), "mousedown:b:0:1,drag,mouseup:b:0:1");
  // The pointer (over the button still) leaves the view: the page sees it go, each time.
  // (Chromium merges moves that come faster than frames: a report between them keeps each.)
  for (int round = 0; round < 2; ++round) {
    host->SendMouseMoveEvent(page.At(30 + round, 20), true);
    EXPECT_EQ(Events(page.Report()), "leave");
    page.Move(30, 20);
    EXPECT_EQ(Events(page.Report()), "enter");
  }
}

TEST_F(ChromiumShellTest, CharactersWheelAndFocusReachThePageAsOnADesktop) {
  PageEvents::server_ = server_;
  auto client = Open(PageEvents::Url(2), false);
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  CefRefPtr<CefBrowserHost> host = client->browser()->GetHost();
  PageEvents page(host, 2);
  page.Press(30, 70, MBT_LEFT, 1);
  page.Release(30, 70, MBT_LEFT, 1);
  // Characters as a window's character messages give them: the code in the key code only, and a
  // character above U+FFFF as two halves.
  page.Key(KEYEVENT_CHAR, 'x');
  page.Key(KEYEVENT_CHAR, 0);  // no character at all: nothing typed
  for (const CefKeyEvent& half : cef_runtime::CharKeyEvents(U'\U0001F600', 0)) {
    host->SendKeyEvent(half);
  }
  std::string report = page.Report();
  EXPECT_NE(report.find("|v=x%F0%9F%98%80|active=i|hasFocus=true"), std::string::npos) << report;

  // One notch down scrolls about as far as a desktop browser does (100 px there).
  host->SendMouseWheelEvent(page.At(300, 100), 0, -cef_runtime::kWheelDeltaPerNotch);
  std::string scrolled;
  for (int attempt = 0; attempt < 50; ++attempt) {
    scrolled = page.Report();
    if (scrolled.find("|y=0|") == std::string::npos) break;
  }
  EXPECT_NE(scrolled.find("|y=100|"), std::string::npos) << scrolled;

  // The control loses the framework's focus: the page's input is blurred, as when a desktop
  // browser's window loses focus; focus comes back to the same input.
  host->SendFocusEvent(false);
  std::string blurred;
  for (int attempt = 0; attempt < 50; ++attempt) {
    blurred = page.Report();
    if (blurred.find("blur") != std::string::npos) break;
  }
  EXPECT_EQ(Events(blurred), "blur") << blurred;
  EXPECT_NE(blurred.find("|active=|"), std::string::npos) << blurred;
  host->SendFocusEvent(true);
  std::string back;
  for (int attempt = 0; attempt < 50; ++attempt) {
    back = page.Report();
    if (back.find("focus") != std::string::npos) break;
  }
  EXPECT_EQ(Events(back), "focus") << back;
  EXPECT_NE(back.find("|v=x%F0%9F%98%80|active=i|hasFocus=true"), std::string::npos) << back;
}

TEST_F(ChromiumShellTest, ASelectShowsNoListButChangesFromTheKeyboard) {
  PageEvents::server_ = server_;
  auto client = Open(PageEvents::Url(3), false);
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  PageEvents page(client->browser()->GetHost(), 3);
  page.Press(20, 110, MBT_LEFT, 1);
  page.Release(20, 110, MBT_LEFT, 1);
  page.Key(KEYEVENT_RAWKEYDOWN, 0x28);  // arrow down
  page.Key(KEYEVENT_KEYUP, 0x28);
  page.Key(KEYEVENT_RAWKEYDOWN, 0x0D);  // return
  page.Key(KEYEVENT_KEYUP, 0x0D);
  // The list opens unseen (the screencast shows only the page) and takes the keys.
  std::string report = page.Report();
  EXPECT_NE(report.find("mousedown:s:0:1,mouseup:s:0:1,click:s:0:1,change:two"), std::string::npos)
      << report;
}

TEST_F(ChromiumShellTest, FailedLoadsReportAnErrorAndNoEnd) {
  // A port nobody listens on: bind one, then let it go.
  TinyHttpServer* gone = new TinyHttpServer({});
  std::string dead = gone->Url("/x");
  delete gone;
  auto client = Open("about:blank", false);
  client->WaitFor("end");
  struct Case {
    std::string url;
    std::string expected;
  } cases[] = {
      {dead, "error -102 net::ERR_CONNECTION_REFUSED " + dead},
      {"file:///etc/hostname", "error -301 net::ERR_DISALLOWED_URL_SCHEME file:///etc/hostname"},
      {"javascript:alert(1)", "error -301 net::ERR_DISALLOWED_URL_SCHEME javascript:alert(1)"},
  };
  for (const Case& c : cases) {
    std::size_t mark = client->Mark();
    client->browser()->GetMainFrame()->LoadURL(c.url);
    EXPECT_EQ(client->WaitFor("error", mark), c.expected);
    // Chromium's error page loads too; its load must not look like a page that arrived.
    client->browser()->GetMainFrame()->LoadURL(server_->Url("/transparent.html"));
    EXPECT_EQ(client->WaitFor("end", mark), "end 200");
    auto lines = client->Lines();
    std::vector<std::string> ends;
    for (std::size_t i = mark; i < lines.size(); ++i) {
      if (lines[i].rfind("end", 0) == 0) ends.push_back(lines[i]);
    }
    EXPECT_EQ(ends.size(), 1u) << c.url;
  }
}

TEST_F(ChromiumShellTest, HttpsLoadsOnlyFromTheTrustedAuthority) {
  testing_support::LocalServers& servers = kShellEnvironment->servers();
  auto client = Open("about:blank", false);
  client->WaitFor("end");
  std::size_t mark = client->Mark();
  std::string trusted = servers.python()[0].url + "page.html";
  client->browser()->GetMainFrame()->LoadURL(trusted);
  EXPECT_EQ(client->WaitFor("end", mark), "end 200");
  EXPECT_FALSE(client->Has("error", mark)) << testing::PrintToString(client->Lines());

  mark = client->Mark();
  std::string unknown = servers.untrusted()[0].url + "page.html";
  client->browser()->GetMainFrame()->LoadURL(unknown);
  EXPECT_EQ(client->WaitFor("error", mark),
            "error -202 net::ERR_CERT_AUTHORITY_INVALID " + unknown);
  EXPECT_FALSE(client->Has("end", mark));
}

TEST_F(ChromiumShellTest, PopUpsAreAskedAboutAndNeverLoad) {
  auto client = Open(server_->Url("/input.html"), false);
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  client->browser()->GetMainFrame()->ExecuteJavaScript("popup()", "", 0);
  EXPECT_EQ(client->WaitFor("popup"), "popup " + server_->Url("/popup-target.html"));
  // The page asks for something after the pop-up, so the pop-up had every chance to load.
  client->browser()->GetMainFrame()->ExecuteJavaScript("fetch('/after-popup')", "", 0);
  server_->WaitFor("/after-popup");
  EXPECT_FALSE(server_->Served("/popup-target.html"));
}

TEST_F(ChromiumShellTest, BridgeCallsTravelBothWays) {
  auto client = Open(server_->Url("/input.html"), false);
  client->on_message = [](CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
    if (message->GetName().ToString() != "CallCppFunction") return;
    auto answer = CefProcessMessage::Create("ExecuteJsCallback");
    answer->GetArgumentList()->SetInt(0, message->GetArgumentList()->GetInt(2));
    answer->GetArgumentList()->SetBool(1, true);
    answer->GetArgumentList()->SetString(2, "{\"message\":\"Function does not exist.\"}");
    browser->SendProcessMessage(PID_RENDERER, answer);
  };
  ASSERT_EQ(client->WaitFor("end"), "end 200");
  client->browser()->GetMainFrame()->ExecuteJavaScript("bridge()", "", 0);
  EXPECT_EQ(client->WaitFor("message CallCppFunction"), "message CallCppFunction nope {\"a\":1} 0");
  EXPECT_EQ(server_->WaitFor("/answer"), "/answer?err=true&m=Function%20does%20not%20exist.");
  auto call = CefProcessMessage::Create("CallJsFunction");
  call->GetArgumentList()->SetString(0, "twice");
  call->GetArgumentList()->SetString(1, "{\"n\":21}");
  call->GetArgumentList()->SetInt(2, 5);
  call->GetArgumentList()->SetInt(3, -1);
  EXPECT_TRUE(client->browser()->SendProcessMessage(PID_RENDERER, call));
  EXPECT_EQ(client->WaitFor("message ExecuteCppCallback"),
            "message ExecuteCppCallback {\"n\":42} 5");
  client->browser()->GetMainFrame()->ExecuteJavaScript("exceptions()", "", 0);
  EXPECT_EQ(server_->WaitFor("/exceptions"),
            "/exceptions?Invalid%20arguments.%7CInvalid%20arguments.%7CFailed%20to%20register%20"
            "function.");
}

}  // namespace
