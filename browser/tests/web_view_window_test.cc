// The browser control in a window of the UI framework with the real headless shell, on an X
// server of the suite's own: pages served over HTTPS by the local test servers (their test
// authority trusted by the browser's profile), what the window shows read back from its own
// drawable, the player's input made with XTest. Screenshots stay in
// build/test-output/browser_web_view/.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <json/json.h>
#include <thread>

#include "base/framework_thread.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/cef_manager.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/tests/line_log.h"
#include "browser/testing/web_view_window.h"
#include "platform/ui_message_loop.h"
#include "platform/window_system.h"
#include "testing/servers/local_servers.h"
#include "testing/temp_dir.h"
#include "ui/controls/builtin_controls.h"
#include "ui/core/global_manager.h"

// Xlib last: its macros (None, Bool) collide with names of the UI framework and gtest.
#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"

#include <X11/keysym.h>

namespace {

using browser_testing::WebViewWindow;
using cef_runtime_testing::LineLog;
using platform_testing::WindowSnapshot;

// The page: transparent left of x = 100, teal elsewhere; a button (with the click's point), a text
// input and a link that report to the server; the native bridge called at once.
const char kViewPage[] = R"HTML(<html><head><style>
html,body{margin:0;background:transparent;font:16px sans-serif}
#panel{position:absolute;left:100px;top:0;right:0;bottom:0;background:#2a9d8f}
#b{position:absolute;left:150px;top:50px;width:200px;height:60px}
#i{position:absolute;left:150px;top:150px;width:200px;height:30px}
#a{position:absolute;left:150px;top:250px;width:200px;height:30px;display:block;background:#fff}
</style></head><body><div id=panel></div>
<button id=b onclick="fetch('/clicked?at=' + event.clientX + ',' + event.clientY)">Page button</button>
<input id=i oninput="if (this.value === 'ok') fetch('/typed?v=' + this.value)"
  onblur="fetch('/blurred')">
<a id=a href="/target.html" target="_blank">a link to a new window</a>
<script>
CefWebInstance.call('native_add', {a: 2, b: 3}, function (err, v) {
  fetch('/answer?err=' + err + '&sum=' + v.sum);
});
CefWebInstance.call('nope', {}, function (err, v) {
  fetch('/missing?err=' + err + '&m=' + encodeURIComponent(v.message));
});
</script></body></html>)HTML";

// Opens pop-ups as soon as it loads: one on the web, two that must reach nothing.
const char kPopupPage[] = R"HTML(<html><body style="background:#e76f51">
<script>
window.open(location.origin + '/target.html?from=script');
window.open('file:///etc/passwd');
window.open('javascript:fetch("/javascript-ran")');
setTimeout(function () { fetch('/opened'); }, 300);
</script></body></html>)HTML";

// What the pages need: the browser runs against HTTPS servers whose authority its profile
// trusts, with a home of its own, and the desktop's browser is a recorder first on PATH.
class WebViewEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testing_support::ScopedTempDir>();
    pages_ = std::make_unique<testing_support::ScopedTempDir>();
    testing_support::LocalServers::Options options;
    options.pythonRoots = {pages_->path()};
    ASSERT_TRUE(servers_.Start(options)) << servers_.error();
    Json::Value rules(Json::arrayValue);
    auto page = [&rules](const std::string& path, const std::string& body) {
      Json::Value rule;
      rule["path"] = "^" + path + "$";
      rule["action"] = "respond";
      rule["status"] = 200;
      rule["body"] = body;
      rule["content_type"] = "text/html";
      rules.append(rule);
    };
    page("/view.html", kViewPage);
    page("/popup.html", kPopupPage);
    page("/target.html", "<html>target</html>");
    Json::Value all;
    all["rules"] = rules;
    ASSERT_TRUE(servers_.SetFaults(Json::writeString(Json::StreamWriterBuilder(), all)));
    const std::string nssdb = home_->dir() + ".pki/nssdb";
    std::filesystem::create_directories(nssdb);
    const std::string trust = "certutil -d sql:" + nssdb +
                              " -N --empty-password && certutil -d sql:" + nssdb +
                              " -A -n quellmarch-test -t C,, -i " + servers_.caFile();
    ASSERT_EQ(std::system(trust.c_str()), 0) << "certutil (libnss3-tools) is needed";

    // The desktop's browser: records each call's arguments, one line per argument after a line
    // with their count.
    opened_log_ = home_->dir() + "xdg-open.log";
    const std::string bin = home_->dir() + "bin";
    std::filesystem::create_directories(bin);
    {
      std::ofstream recorder(bin + "/xdg-open");
      recorder << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << opened_log_ << "'\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);

    CefSettings settings;
    settings.extra_environment = {"HOME=" + home_->path().string(),
                                  "XDG_CONFIG_HOME=" + home_->dir() + "config",
                                  "XDG_CACHE_HOME=" + home_->dir() + "cache"};
    settings.extra_arguments = {"--disable-gpu", "--disable-quic"};
    ASSERT_TRUE(web_comp::CefManager::GetInstance()->Initialize(
        Utf8ToWide(home_->dir() + "cef_temp/"), settings));
  }

  void TearDown() override {
    web_comp::CefManager::GetInstance()->Shutdown();
    servers_.Stop();
    home_.reset();
    pages_.reset();
  }

  std::string Url(const std::string& path) const {
    return servers_.python()[0].url + path.substr(1);
  }
  std::string Origin() const {
    const std::string url = servers_.python()[0].url;
    return url.substr(0, url.size() - 1);
  }
  testing_support::LocalServers& servers() { return servers_; }
  // What the desktop's browser was asked to open, as "count: arguments...". A call whose lines are
  // still being written is not counted yet: the recorder's shell may write them one at a time.
  std::vector<std::string> Opened() const {
    std::ifstream log(opened_log_);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(log, line)) {
      const int count = std::atoi(line.c_str());
      std::string call = std::to_string(count) + ":";
      int read = 0;
      // A line is whole once its newline is there: getline sets eof on a line without one.
      while (read < count && std::getline(log, line) && !log.eof()) {
        call += " " + line;
        ++read;
      }
      if (read == count) calls.push_back(call);
    }
    return calls;
  }

 private:
  std::unique_ptr<testing_support::ScopedTempDir> home_;
  std::unique_ptr<testing_support::ScopedTempDir> pages_;
  testing_support::LocalServers servers_;
  std::string opened_log_;
};

WebViewEnvironment* const kEnvironment =
    static_cast<WebViewEnvironment*>(::testing::AddGlobalTestEnvironment(new WebViewEnvironment));

class UiThread : public base::FrameworkThread {
 public:
  UiThread() : FrameworkThread("ui") {}
  ~UiThread() override { Stop(); }
  template <typename F>
  auto RunOn(F fn) -> decltype(fn()) {
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    base::ThreadRegistry::PostTask(kMainThreadId, [task] { (*task)(); });
    return result.get();
  }

 protected:
  void Init() override { base::ThreadRegistry::RegisterCurrentThread(kMainThreadId); }
  void Cleanup() override { base::ThreadRegistry::UnregisterCurrentThread(); }
};

class WebViewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_server_.Start(false, "1280x800x24"));
    platform::InstallUiMessageLoop();
    ASSERT_TRUE(ui_.Start(base::MessageLoopType::kUI));
    ASSERT_TRUE(browser_testing::WriteWebViewResources(resources_.path()));
    const bool created = ui_.RunOn([this] {
      setenv("QM_DPI", "96", 1);
      ui::RegisterBuiltinControls();
      ui::GlobalManager::Startup(Utf8ToWide(resources_.dir() + "resources/"),
                                 &WebViewWindow::CreateCustomControl, L"themes/default", L"en");
      window_ = std::make_unique<WebViewWindow>();
      if (!window_->Create(0, 0) || !window_->view()) return false;
      web_comp::CefControl* view = window_->view();
      // The window's own callbacks stay; the test listens beside them.
      auto fade_in = view->LoadEndCallback;
      view->LoadEndCallback = [this, fade_in](int status) {
        log_.Add("load-end " + std::to_string(status));
        fade_in(status);
      };
      view->LoadErrorCallback = [this](cef_errorcode_t code, const CefString& text,
                                       const CefString& url) {
        log_.Add("load-error " + std::to_string(code) + " " + text.ToString() + " " +
                 url.ToString());
      };
      return true;
    });
    ASSERT_TRUE(created);
    // The view's page comes up with the browser process, which a busy machine starts slowly: the
    // tests' own waits (a load, a frame) start once it is there, so each failure names its step.
    ASSERT_TRUE(Eventually([] { return web_comp::CefManager::GetInstance()->browser_count() == 1; },
                           kBrowserUpLimit))
        << "the view's browser never came up";
  }

  void TearDown() override {
    ui_.RunOn([this] {
      window_.reset();
      ui::GlobalManager::Shutdown();
    });
    // The view's browser closes on the runtime thread; wait until the runtime has let it go.
    EXPECT_TRUE(
        Eventually([] { return web_comp::CefManager::GetInstance()->browser_count() == 0; }));
    ui_.Stop();
    x_server_.Stop();
  }

  // How long the browser's own start may take on a loaded machine (its handshake and its first
  // page), restarts included.
  static constexpr std::chrono::seconds kBrowserUpLimit{90};

  bool Eventually(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ui_.RunOn(condition)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Load(const std::string& url) {
    ui_.RunOn([&] { window_->view()->LoadURL(url); });
  }

  // The window's own drawable as it is now.
  WindowSnapshot Snapshot() {
    return ui_.RunOn([this] {
      WindowSnapshot shot;
      platform_testing::CaptureWindow(window_->window()->GetHWND(), &shot);
      return shot;
    });
  }
  // Waits until the window shows |colour| at a point of the view (0xAARRGGBB; each channel
  // within 2, since the view is blended at its alpha of 254).
  bool ShowsAt(int view_x, int view_y, uint32_t colour) {
    uint32_t seen = 0;
    const bool shown = Eventually([&] {
      WindowSnapshot shot;
      platform_testing::CaptureWindow(window_->window()->GetHWND(), &shot);
      if (shot.width == 0) return false;
      seen = shot.At(WebViewWindow::kViewLeft + view_x, WebViewWindow::kViewTop + view_y);
      for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((seen >> shift) & 0xFF) -
                     static_cast<int>((colour >> shift) & 0xFF)) > 2) {
          return false;
        }
      }
      return true;
    });
    if (!shown) {
      ADD_FAILURE() << std::hex << "at " << view_x << "," << view_y << " the window shows " << seen
                    << std::dec << "; " << DescribeView(view_x, view_y);
    }
    return shown;
  }
  // What the view holds, for telling a page never drawn from a view that does not show it.
  std::string DescribeView(int view_x, int view_y) {
    return ui_.RunOn([&] {
      web_comp::CefControl* view = window_->view();
      std::ostringstream out;
      out << "the view is " << (view->IsVisible() ? "visible" : "hidden") << " at alpha "
          << view->GetAlpha();
      const cef_runtime::PaintFrame* frame = view->view_bitmap().frame();
      if (!frame) return out.str() + ", with no frame";
      out << ", frame " << frame->id << " of " << frame->width << "x" << frame->height;
      if (view_x < frame->width && view_y < frame->height) {
        const std::size_t at = (static_cast<std::size_t>(view_y) * frame->width + view_x) * 4;
        out << std::hex << " holding BGRA " << +frame->pixels[at] << "," << +frame->pixels[at + 1]
            << "," << +frame->pixels[at + 2] << "," << +frame->pixels[at + 3] << " there";
      }
      return out.str();
    });
  }
  void SaveShot(const std::string& name) {
    EXPECT_TRUE(platform_testing::WritePng(
        Snapshot(), platform_testing::ScreenshotFolder("browser_web_view") + "/" + name + ".png"));
  }
  bool Served(const std::string& path, const std::string& query = "") {
    auto requests = kEnvironment->servers().RequestsFor(path);
    for (const auto& request : requests) {
      if (query.empty() || request.query == query) return true;
    }
    return false;
  }
  bool EventuallyServed(const std::string& path, const std::string& query = "") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Served(path, query)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  platform_testing::PrivateXServer x_server_;
  UiThread ui_;
  testing_support::ScopedTempDir resources_;
  std::unique_ptr<WebViewWindow> window_;
  LineLog log_;
};

constexpr uint32_t kTeal = 0xFF2A9D8F;

TEST_F(WebViewWindowTest, ThePageAppearsAndItsTransparentPartShowsTheWindow) {
  EXPECT_FALSE(ui_.RunOn([this] { return window_->view()->IsVisible(); }));
  Load(kEnvironment->Url("/view.html"));
  EXPECT_EQ(log_.WaitFor("load-"), "load-end 200");
  EXPECT_TRUE(ui_.RunOn([this] { return window_->view()->IsVisible(); }));
  // The page's panel, in the view's pixels, and left of it the window's own background.
  EXPECT_TRUE(ShowsAt(400, 500, kTeal));
  EXPECT_TRUE(ShowsAt(20, 500, WebViewWindow::kBackground));
  SaveShot("page");
}

TEST_F(WebViewWindowTest, ThePageCallsANativeFunctionAndHearsItsAnswer) {
  ui_.RunOn([this] {
    window_->view()->GetBridge()->RegisterCppFunction(
        "native_add",
        [](const std::string& json, const web_comp::CefJSBridge::Reply& reply) {
          Json::Value params;
          Json::Reader().parse(json, params);
          reply(false,
                "{\"sum\":" + std::to_string(params["a"].asInt() + params["b"].asInt()) + "}");
        },
        web_comp::CefJSBridge::kEveryBrowser, {kEnvironment->Origin()});
  });
  Load(kEnvironment->Url("/view.html"));
  EXPECT_TRUE(EventuallyServed("/answer", "err=false&sum=5"));
  EXPECT_TRUE(EventuallyServed("/missing", "err=true&m=Function%20does%20not%20exist."));
}

// The browser process dies (a crash, the player's task manager) after the page has loaded: the
// page area shows what lies beneath while the runtime starts the browser again, then the page
// again, drawn by the new browser.
TEST_F(WebViewWindowTest, APageWhoseBrowserWasKilledComesBackInTheView) {
  Load(kEnvironment->Url("/view.html"));
  ASSERT_EQ(log_.WaitFor("load-"), "load-end 200");
  ASSERT_TRUE(ShowsAt(400, 500, kTeal));
  SaveShot("restart-1-page");
  const int first = cef_runtime::BrowserProcessId();
  ASSERT_GT(first, 0);
  const uint64_t first_frame = ui_.RunOn([this] {
    const cef_runtime::PaintFrame* frame = window_->view()->view_bitmap().frame();
    return frame ? frame->id : 0;
  });
  const std::size_t mark = log_.Mark();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // The runtime waits a second before it starts the browser again: the place shows the window.
  EXPECT_TRUE(ShowsAt(400, 500, WebViewWindow::kBackground));
  SaveShot("restart-2-browser-gone");
  EXPECT_EQ(log_.WaitFor("load-", mark, std::chrono::seconds(60)), "load-end 200");
  EXPECT_TRUE(Eventually([this, first_frame] {
    const cef_runtime::PaintFrame* frame = window_->view()->view_bitmap().frame();
    return frame && frame->id > first_frame;
  }));
  EXPECT_TRUE(ShowsAt(400, 500, kTeal));
  EXPECT_TRUE(ShowsAt(20, 500, WebViewWindow::kBackground));
  SaveShot("restart-3-page-again");
  EXPECT_NE(cef_runtime::BrowserProcessId(), first);
  EXPECT_EQ(ui_.RunOn([] { return web_comp::CefManager::GetInstance()->browser_count(); }), 1);
  EXPECT_EQ(ui_.RunOn([this] { return window_->view()->GetURL().ToString(); }),
            kEnvironment->Url("/view.html"));
}

// A loopback port nobody listens on: one the system just handed out and took back.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return 0;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(WebViewWindowTest, ARefusedAddressReportsItsErrorAndTheViewStaysHidden) {
  const std::string url = "https://127.0.0.1:" + std::to_string(FreePort()) + "/";
  Load(url);
  EXPECT_EQ(log_.WaitFor("load-"), "load-error -102 net::ERR_CONNECTION_REFUSED " + url);
  EXPECT_FALSE(ui_.RunOn([this] { return window_->view()->IsVisible(); }));
  // The view's events come in order: once a later page has loaded, nothing more can come of the
  // refused one.
  Load(kEnvironment->Url("/target.html"));
  EXPECT_EQ(log_.WaitFor("load-end"), "load-end 200");
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{"load-error -102 net::ERR_CONNECTION_REFUSED " + url,
                                      "load-end 200"}));
}

TEST_F(WebViewWindowTest, PopUpsGoToTheDesktopsBrowserAndTheViewStaysOnItsPage) {
  const size_t before = kEnvironment->Opened().size();
  Load(kEnvironment->Url("/popup.html"));
  EXPECT_EQ(log_.WaitFor("load-"), "load-end 200");
  EXPECT_TRUE(EventuallyServed("/opened"));
  // The desktop's browser runs as a program of its own.
  ASSERT_TRUE(Eventually([&] { return kEnvironment->Opened().size() > before; }));
  const std::vector<std::string> opened = kEnvironment->Opened();
  ASSERT_EQ(opened.size(), before + 1);
  EXPECT_EQ(opened.back(), "1: " + kEnvironment->Url("/target.html?from=script"));
  EXPECT_EQ(ui_.RunOn([this] { return window_->view()->GetURL().ToString(); }),
            kEnvironment->Url("/popup.html"));
  EXPECT_FALSE(Served("/javascript-ran"));
  EXPECT_FALSE(Served("/target.html", "from=script"));
  EXPECT_EQ(web_comp::CefManager::GetInstance()->browser_count(), 1);
  SaveShot("popup");
}

// Input made with XTest at screen points: the window lies at the screen's top-left, the view at
// (50, 60) of it.
using platform_testing::XTestInput;
constexpr int ScreenX(int page_x) { return WebViewWindow::kViewLeft + page_x; }
constexpr int ScreenY(int page_y) { return WebViewWindow::kViewTop + page_y; }

class WebViewInputTest : public WebViewWindowTest {
 protected:
  void SetUp() override {
    WebViewWindowTest::SetUp();
    ASSERT_TRUE(XTestInput::Available());
    Load(kEnvironment->Url("/view.html"));
    ASSERT_EQ(log_.WaitFor("load-"), "load-end 200");
    ASSERT_TRUE(ShowsAt(600, 450, kTeal));
    kEnvironment->servers().ClearRequests();
  }
  size_t Count(const std::string& path) { return kEnvironment->servers().RequestsFor(path).size(); }
  // A digest of the window's pixels in a rectangle of the page (UI thread).
  uint64_t PageRegion(int left, int top, int right, int bottom) {
    WindowSnapshot shot;
    platform_testing::CaptureWindow(window_->window()->GetHWND(), &shot);
    uint64_t digest = 1469598103934665603ULL;
    for (int y = top; y < bottom && shot.width > 0; ++y) {
      for (int x = left; x < right; ++x) {
        digest = (digest ^ shot.At(ScreenX(x), ScreenY(y))) * 1099511628211ULL;
      }
    }
    return digest;
  }
  // The cursor the window shows (UI thread).
  std::string Cursor() { return platform::GetWindowCursorName(window_->window()->GetHWND()); }
};

TEST_F(WebViewInputTest, ClicksAndKeysReachThePageAndAFrameworkControlTakesTheFocusBack) {
  XTestInput::ClickAt(ScreenX(250), ScreenY(80));  // the page's button
  EXPECT_TRUE(EventuallyServed("/clicked"));
  const uint64_t unfocused = ui_.RunOn([this] { return PageRegion(152, 152, 348, 178); });
  XTestInput::ClickAt(ScreenX(250), ScreenY(165));  // its text input
  // Focused: its ring shows.
  uint64_t empty_input = unfocused;
  EXPECT_TRUE(Eventually([&] {
    empty_input = PageRegion(152, 152, 348, 178);
    return empty_input != unfocused;
  }));
  XTestInput::Key(XK_o);
  XTestInput::Key(XK_k);
  EXPECT_TRUE(EventuallyServed("/typed", "v=ok"));
  // The typed text reaches the window with the page's next frame.
  EXPECT_TRUE(Eventually([&] { return PageRegion(152, 152, 348, 178) != empty_input; }));
  SaveShot("typed");
  EXPECT_FALSE(Served("/blurred"));
  XTestInput::ClickAt(150, 30);  // the framework's button above the view
  EXPECT_TRUE(EventuallyServed("/blurred"));
  EXPECT_EQ(ui_.RunOn([this] { return window_->window()->GetFocusedControl(); }),
            ui_.RunOn([this] { return window_->button(); }));
}

TEST_F(WebViewInputTest, ThePointerTakesThePagesCursor) {
  XTestInput::MoveTo(ScreenX(250), ScreenY(265));  // over the link
  EXPECT_TRUE(Eventually([this] { return Cursor() == "pointer"; }));
  SaveShot("link-hovered");
  XTestInput::MoveTo(ScreenX(600), ScreenY(450));  // the page's plain background
  EXPECT_TRUE(Eventually([this] { return Cursor() == "default"; }));
}

TEST_F(WebViewInputTest, APressEndsWithoutAClickWhenThePointerOrTheCaptureGoesElsewhere) {
  // Pressed on the page's button, dragged out of the window and released there.
  XTestInput::MoveTo(ScreenX(250), ScreenY(80));
  XTestInput::Press(1);
  XTestInput::MoveTo(1200, 780);
  XTestInput::Release(1);
  // Pressed on it (away from the first press, or it is a double click, which the page takes
  // alone), then another window takes the mouse before the release.
  XTestInput::MoveTo(ScreenX(200), ScreenY(70));
  XTestInput::Press(1);
  // The window holds the capture for this press, not still for the first one: on a busy machine
  // the window can see the first press before the server has even handled the rest.
  ASSERT_TRUE(Eventually([this] {
    const ui::UiPoint at = window_->window()->GetLastMousePos();
    return platform::GetCapture() == window_->window()->GetHWND() && at.x == ScreenX(200) &&
           at.y == ScreenY(70);
  }));
  const platform::WindowHandle other = ui_.RunOn([] {
    platform::RegisterWindowClass(
        {"QmCaptureTaker", 0, &platform::DefWindowProc, platform::CursorKind::kArrow});
    const platform::WindowHandle window = platform::CreateWindowEx(
        0, "QmCaptureTaker", "capture taker", platform::WS_POPUP | platform::WS_VISIBLE, 1000, 0,
        100, 100, 0, nullptr);
    platform::SetCapture(window);
    return window;
  });
  XTestInput::Release(1);
  ui_.RunOn([other] {
    platform::ReleaseCapture();
    platform::DestroyWindow(other);
  });
  // A real click afterwards: the only one the page reports.
  XTestInput::ClickAt(ScreenX(250), ScreenY(80));
  EXPECT_TRUE(EventuallyServed("/clicked"));
  XTestInput::ClickAt(ScreenX(250), ScreenY(165));
  XTestInput::Key(XK_o);
  XTestInput::Key(XK_k);
  EXPECT_TRUE(EventuallyServed("/typed", "v=ok"));
  std::string clicks;
  for (const auto& request : kEnvironment->servers().RequestsFor("/clicked")) {
    clicks += " " + request.query;
  }
  EXPECT_EQ(Count("/clicked"), 1u) << "clicks:" << clicks;
}

TEST_F(WebViewInputTest, ALinkToANewWindowGoesToTheDesktopsBrowser) {
  const size_t before = kEnvironment->Opened().size();
  XTestInput::ClickAt(ScreenX(250), ScreenY(265));
  ASSERT_TRUE(Eventually([&] { return kEnvironment->Opened().size() > before; }));
  EXPECT_EQ(kEnvironment->Opened().back(), "1: " + kEnvironment->Url("/target.html"));
  EXPECT_EQ(ui_.RunOn([this] { return window_->view()->GetURL().ToString(); }),
            kEnvironment->Url("/view.html"));
  // No second page remains. (The pop-up, released from its wait right after its close was sent,
  // may still have asked for its address before the close reached it.)
  EXPECT_EQ(web_comp::CefManager::GetInstance()->browser_count(), 1);
}

}  // namespace
