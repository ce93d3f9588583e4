// The browser handler, the bridge's browser half and the runtime under them, against a scripted
// DevTools peer: no Chromium runs here.

#include "browser/browser_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string_view>
#include <thread>

#include "base/logging.h"
#include "browser/cef_manager.h"
#include "browser/client_app.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/input_mapping.h"
#include "browser/runtime/runtime_context.h"
#include "browser/runtime/tests/fake_chromium.h"
#include "browser/runtime/tests/test_png.h"
#include "browser/tests/browser_test_support.h"

namespace {

using browser_testing::RecordingDelegate;
using cef_runtime_testing::FakeChromium;
using cef_runtime_testing::LineLog;

class BrowserHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_.Start());
    cef_runtime::SetShutdownTimeouts(std::chrono::milliseconds(2000),
                                     std::chrono::milliseconds(500));
    CefSettings settings;
    ASSERT_TRUE(cef_runtime::InitializeOverPipe(fake_.client_read_fd(), fake_.client_write_fd(),
                                                settings, new web_comp::ClientApp()));
    handler_ = new web_comp::BrowserHandler();
    ui_.RunOn([this] {
      delegate_ = std::make_unique<RecordingDelegate>(log_);
      handler_->SetHandlerDelegate(delegate_.get());
    });
    handler_->SetViewRect({0, 0, 4, 3});
  }
  void TearDown() override {
    CefShutdown();
    if (handler_) {
      ui_.RunOn([this] {
        handler_->SetHandlerDelegate(nullptr);
        delegate_.reset();
      });
    }
    handler_ = nullptr;
    ui_.Stop();
  }

  // Waits (bounded) until `method` has been sent on `session` more than `nth` times.
  bool WaitOn(const std::string& method, const std::string& session, int nth = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountOn(method, session) <= nth) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int CountOn(const std::string& method, const std::string& session) {
    std::string wanted = method;
    wanted += "@" + session;
    int n = 0;
    for (const std::string& m : fake_.Methods()) n += m == wanted;
    return n;
  }
  // The last `method` sent on `session` (null if none).
  Json::Value LastOn(const std::string& method, const std::string& session) {
    Json::Value last;
    for (const Json::Value& c : fake_.Commands()) {
      if (c["method"].asString() == method && c["sessionId"].asString() == session) last = c;
    }
    return last;
  }

  // Creates a browser with the handler as client and waits until thread 0 knows it.
  CefRefPtr<CefBrowser> Create(bool transparent = false, const std::string& url = "") {
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, transparent);
    std::size_t mark = log_.Mark();
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, handler_.get(), url, CefBrowserSettings()));
    EXPECT_NE(log_.WaitFor("after-created", mark), "");
    return ui_.RunOn([this] { return handler_->GetBrowser(); });
  }
  std::string BindingName() {
    return fake_.WaitForCommand("Runtime.addBinding")["params"]["name"].asString();
  }
  // A page call as the injected script makes it, from execution context `context`.
  void PageCalls(int context, const std::string& name, const std::string& params, int page_id) {
    Json::Value payload;
    payload["t"] = "call";
    payload["name"] = name;
    payload["params"] = params;
    payload["id"] = page_id;
    Json::StreamWriterBuilder writer;
    Json::Value event;
    event["name"] = BindingName();
    event["payload"] = Json::writeString(writer, payload);
    event["executionContextId"] = context;
    fake_.Event("Runtime.bindingCalled", event, "S1");
  }
  void ContextCreated(int id, const std::string& origin) {
    Json::Value context;
    context["context"]["id"] = id;
    context["context"]["origin"] = origin;
    context["context"]["auxData"]["frameId"] = "T1";
    context["context"]["auxData"]["isDefault"] = true;
    fake_.Event("Runtime.executionContextCreated", context, "S1");
  }
  // The arguments of the n-th answer sent into the page, as "kind|id|a|b".
  std::string PageAnswer(int nth) {
    Json::Value call = fake_.WaitForCommand("Runtime.callFunctionOn", nth);
    if (call.isNull()) return "";
    std::string out = std::to_string(call["params"]["executionContextId"].asInt());
    for (const Json::Value& arg : call["params"]["arguments"]) {
      out += "|" + (arg["value"].isString()
                        ? arg["value"].asString()
                        : Json::writeString(Json::StreamWriterBuilder(), arg["value"]));
    }
    return out;
  }

  browser_testing::UiThread ui_;
  FakeChromium fake_;
  LineLog log_;
  CefRefPtr<web_comp::BrowserHandler> handler_;
  std::unique_ptr<RecordingDelegate> delegate_;
};

TEST_F(BrowserHandlerTest, SetsThePageUpInOrderBeforeReportingIt) {
  for (bool transparent : {false, true}) {
    int before = static_cast<int>(fake_.Methods().size());
    CefRefPtr<CefBrowser> browser = Create(transparent);
    std::string s = "@S" + std::to_string(browser->GetIdentifier());
    std::vector<std::string> expected = {"Target.createTarget", "Target.attachToTarget",
                                         "Page.enable" + s, "Runtime.enable" + s,
                                         "Network.enable" + s};
    if (transparent) expected.push_back("Emulation.setDefaultBackgroundColorOverride" + s);
    for (const char* m :
         {"Emulation.setFocusEmulationEnabled", "Page.addScriptToEvaluateOnNewDocument",
          "Runtime.addBinding", "Page.startScreencast", "Runtime.runIfWaitingForDebugger"}) {
      expected.push_back(m + s);
    }
    auto methods = fake_.Methods();
    if (!transparent) {
      // The handshake and browser-wide set-up come first, once.
      std::vector<std::string> start(methods.begin(), methods.begin() + 4);
      EXPECT_EQ(start, (std::vector<std::string>{"Browser.getVersion", "Target.setAutoAttach",
                                                 "Target.setDiscoverTargets",
                                                 "Browser.setDownloadBehavior"}));
      before = 4;
    }
    // A second browser hides the first (its screencasts stop) once thread 0 has it. The
    // drawing signal's session is made beside the set-up (its own test follows).
    std::vector<std::string> got;
    int attaches = 0;
    for (std::size_t i = before; i < methods.size(); ++i) {
      if (methods[i].rfind("Page.stopScreencast@S1", 0) == 0) continue;
      const std::size_t at = methods[i].find('@');
      if (at != std::string::npos && methods[i].find('.', at) != std::string::npos) continue;
      if (methods[i] == "Target.attachToTarget" && attaches++ > 0) continue;
      got.push_back(methods[i]);
    }
    EXPECT_EQ(got, expected) << "transparent " << transparent;
  }
  EXPECT_EQ(fake_.WaitForCommand("Page.stopScreencast")["sessionId"].asString(), "S1");
  // Each page's window is made at the view's size: no emulated size on a window of another.
  for (int nth : {0, 1}) {
    const Json::Value create = fake_.WaitForCommand("Target.createTarget", nth)["params"];
    EXPECT_EQ(create["width"].asInt(), 4);
    EXPECT_EQ(create["height"].asInt(), 3);
  }
}

// A resized view resizes the page's window, and the screencast follows; a shell that cannot size
// the window gets the view's size emulated instead.
TEST_F(BrowserHandlerTest, ThePagesWindowFollowsTheView) {
  struct Case {
    bool window_sizable;
  };
  Json::Value window;
  window["windowId"] = 7;
  fake_.SetResult("Browser.getWindowForTarget", window);
  int nth_case = 0;
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.window_sizable ? "sizable window" : "window that cannot be sized");
    if (!c.window_sizable) fake_.SetError("Browser.setWindowBounds", "Browser window not found");
    const int bounds_before = fake_.Count("Browser.setWindowBounds");
    const int windows_before = fake_.Count("Browser.getWindowForTarget");
    const int metrics_before = fake_.Count("Emulation.setDeviceMetricsOverride");
    const int navigations_before = fake_.Count("Page.navigate");
    handler_->SetViewRect({0, 0, 4, 3});
    CefRefPtr<CefBrowser> browser = Create();
    const std::string session = "S" + std::to_string(browser->GetIdentifier());
    ASSERT_TRUE(WaitOn("Page.startScreencast", session + ".2"));  // its signal's, made beside
    const int screencasts = CountOn("Page.startScreencast", session);

    handler_->SetViewRect({0, 0, 300, 200});
    browser->GetHost()->WasResized();
    const Json::Value bounds =
        fake_.WaitForCommand("Browser.setWindowBounds", bounds_before)["params"];
    EXPECT_EQ(bounds["windowId"].asInt(), 7);
    EXPECT_EQ(bounds["bounds"]["width"].asInt(), 300);
    EXPECT_EQ(bounds["bounds"]["height"].asInt(), 200);
    EXPECT_TRUE(WaitOn("Page.startScreencast", session, screencasts));
    const Json::Value restarted = LastOn("Page.startScreencast", session);
    EXPECT_EQ(restarted["params"]["maxWidth"].asInt(), 300);
    EXPECT_EQ(restarted["params"]["maxHeight"].asInt(), 200);
    const Json::Value metrics = fake_.WaitForCommand(
        "Emulation.setDeviceMetricsOverride", metrics_before,
        c.window_sizable ? std::chrono::milliseconds(300) : std::chrono::milliseconds(10000));
    if (c.window_sizable) {
      EXPECT_TRUE(metrics.isNull()) << "the window has the view's size: nothing to emulate";
    } else {
      EXPECT_EQ(metrics["sessionId"].asString(), session);
      EXPECT_EQ(metrics["params"]["width"].asInt(), 300);
      EXPECT_EQ(metrics["params"]["height"].asInt(), 200);
    }
    // The same size again asks nothing more of the shell.
    browser->GetHost()->WasResized();
    browser->GetMainFrame()->LoadURL("http://example.test/");
    EXPECT_FALSE(fake_.WaitForCommand("Page.navigate", navigations_before).isNull());
    EXPECT_EQ(fake_.Count("Browser.setWindowBounds"), bounds_before + 1);
    EXPECT_EQ(fake_.Count("Browser.getWindowForTarget"), windows_before + 1);

    ui_.RunOn([&] { browser->GetHost()->CloseBrowser(true); });
    Json::Value destroyed;
    destroyed["targetId"] =
        fake_.WaitForCommand("Target.closeTarget", nth_case)["params"]["targetId"];
    fake_.Event("Target.targetDestroyed", destroyed);
    EXPECT_NE(log_.WaitFor("before-close " + std::to_string(browser->GetIdentifier())), "");
    ++nth_case;
  }
}

// The view may take its size while the page is being made: after the runtime has sized the page's
// window and before thread 0 knows the browser (it cannot pass a resize on to a browser it does
// not know yet). Once it knows it, the page's window takes the view's size all the same.
TEST_F(BrowserHandlerTest, AViewSizedWhileItsPageIsMadeSizesThePage) {
  Json::Value window;
  window["windowId"] = 7;
  fake_.SetResult("Browser.getWindowForTarget", window);
  // Thread 0 busy: the made browser waits in its queue.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  base::ThreadRegistry::PostTask(kMainThreadId, [released, &holding] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  const std::size_t mark = log_.Mark();
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, handler_.get(), "", CefBrowserSettings()));
  // The page is set up at the view's first size: the last step of it is the debugger's release.
  ASSERT_FALSE(fake_.WaitForCommand("Runtime.runIfWaitingForDebugger").isNull());
  const int bounds_before = fake_.Count("Browser.setWindowBounds");
  handler_->SetViewRect({0, 0, 300, 200});
  // The runtime thread has taken the new size once a task posted after it has run.
  std::promise<void> taken;
  CefPostTask(TID_UI, [&taken] { taken.set_value(); });
  taken.get_future().wait();
  release.set_value();
  EXPECT_NE(log_.WaitFor("after-created", mark), "");
  const Json::Value bounds =
      fake_.WaitForCommand("Browser.setWindowBounds", bounds_before)["params"];
  EXPECT_EQ(bounds["bounds"]["width"].asInt(), 300) << "the page's window kept its first size";
  EXPECT_EQ(bounds["bounds"]["height"].asInt(), 200);
}

TEST_F(BrowserHandlerTest, QueuedWorkRunsOnceAndClosingTheSecondBrowserBringsBackTheFirst) {
  int runs = 0;
  ui_.RunOn([&] {
    handler_->QueueUntilCreated([&] {
      ++runs;
      handler_->GetBrowser()->GetMainFrame()->LoadURL("http://example.test/");
    });
  });
  CefRefPtr<CefBrowser> first = Create();
  EXPECT_EQ(fake_.WaitForCommand("Page.navigate")["params"]["url"].asString(),
            "http://example.test/");
  CefRefPtr<CefBrowser> second = Create();
  EXPECT_EQ(ui_.RunOn([&] { return runs; }), 1);
  EXPECT_TRUE(WaitOn("Page.stopScreencast", "S1"));
  EXPECT_TRUE(WaitOn("Page.stopScreencast", "S1.2"));

  ui_.RunOn([&] { second->GetHost()->CloseBrowser(true); });
  EXPECT_EQ(fake_.WaitForCommand("Target.closeTarget")["params"]["targetId"].asString(), "T2");
  Json::Value destroyed;
  destroyed["targetId"] = "T2";
  fake_.Event("Target.targetDestroyed", destroyed);
  EXPECT_EQ(log_.WaitFor("before-close"), "before-close 2");
  EXPECT_EQ(fake_.WaitForCommand("Page.reload")["sessionId"].asString(), "S1");
  EXPECT_TRUE(WaitOn("Page.startScreencast", "S1", 1));
  EXPECT_TRUE(WaitOn("Page.startScreencast", "S1.2", 1));
  EXPECT_TRUE(ui_.RunOn([&] { return handler_->GetBrowser()->IsSame(first); }));
  EXPECT_EQ(fake_.Count("Page.navigate"), 1);
}

TEST_F(BrowserHandlerTest, FramesArriveDecodedAndAcknowledged) {
  Create(true);
  const uint8_t straight_red[4] = {128, 0, 0, 128};  // already premultiplied, as Chromium sends
  struct Case {
    int width, height;
    int frame_number;
    bool painted;
  } cases[] = {{4, 3, 7, true}, {5, 3, 8, false}};
  for (const Case& c : cases) {
    std::size_t mark = log_.Mark();
    Json::Value frame;
    frame["data"] = cef_runtime_testing::SolidPng(c.width, c.height, straight_red);
    frame["sessionId"] = c.frame_number;
    frame["metadata"] = Json::objectValue;
    fake_.Event("Page.screencastFrame", frame, "S1");
    Json::Value ack = fake_.WaitForCommand("Page.screencastFrameAck", c.frame_number - 7);
    EXPECT_EQ(ack["params"]["sessionId"].asInt(), c.frame_number);
    if (c.painted) {
      EXPECT_EQ(log_.WaitFor("paint", mark), "paint 4x3 0,0,128,128");
    }
  }
  EXPECT_EQ(log_.Count("paint"), 1);
}

// The page's frames come from a screencast at the view's size, which costs the shell view-sized
// buffers while it runs; it runs only while the page draws. A second session's screencast of
// thumbnails tells when the page draws: its frames are answered at once and start the frames
// screencast again. A signal lost for good leaves the frames screencast running.
TEST_F(BrowserHandlerTest, ThePagesFramesStopAtRestAndComeBackWhenItDraws) {
  CefRefPtr<CefBrowser> browser = Create();
  ASSERT_TRUE(WaitOn("Page.startScreencast", "S1.2"));
  const Json::Value signal = LastOn("Page.startScreencast", "S1.2")["params"];
  EXPECT_LE(signal["maxWidth"].asInt(), 32);
  EXPECT_LE(signal["maxHeight"].asInt(), 32);
  const uint8_t blue[4] = {0, 0, 200, 255};
  int frame_number = 0;
  auto frame = [&](const std::string& session) {
    Json::Value f;
    f["data"] = cef_runtime_testing::SolidPng(4, 3, blue);
    f["sessionId"] = ++frame_number;
    fake_.Event("Page.screencastFrame", f, session);
    return frame_number;
  };
  auto answered = [&](const std::string& session, int number) {
    for (const Json::Value& c : fake_.Commands()) {
      if (c["method"].asString() == "Page.screencastFrameAck" &&
          c["sessionId"].asString() == session && c["params"]["sessionId"].asInt() == number) {
        return true;
      }
    }
    return false;
  };

  // A frame; the signal started after the frames screencast, so at rest one more frame is asked
  // for (a restart), and after that one the frames screencast stops for good.
  frame("S1");
  EXPECT_TRUE(WaitOn("Page.stopScreencast", "S1"));
  EXPECT_TRUE(WaitOn("Page.startScreencast", "S1", 1));
  frame("S1");
  EXPECT_TRUE(WaitOn("Page.stopScreencast", "S1", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountOn("Page.startScreencast", "S1"), 2);
  EXPECT_EQ(CountOn("Page.stopScreencast", "S1"), 2);

  // The page draws: the signal is answered at once, and frames of the view's size come again.
  const int drawn = frame("S1.2");
  EXPECT_TRUE(WaitOn("Page.startScreencast", "S1", 2));
  EXPECT_TRUE(answered("S1.2", drawn));
  const Json::Value restarted = LastOn("Page.startScreencast", "S1")["params"];
  EXPECT_EQ(restarted["maxWidth"].asInt(), 4);
  EXPECT_EQ(restarted["maxHeight"].asInt(), 3);
  // It draws again while they come: at rest, one more frame shows where it ended.
  frame("S1");
  frame("S1.2");
  EXPECT_TRUE(WaitOn("Page.stopScreencast", "S1", 2));
  EXPECT_TRUE(WaitOn("Page.startScreencast", "S1", 3));
  frame("S1");
  EXPECT_TRUE(WaitOn("Page.stopScreencast", "S1", 3));

  // The signal's session goes while the page stays: the frames screencast starts and runs on.
  Json::Value detached;
  detached["sessionId"] = "S1.2";
  detached["targetId"] = "T1";
  fake_.Event("Target.detachedFromTarget", detached);
  EXPECT_TRUE(WaitOn("Page.startScreencast", "S1", 4));
  frame("S1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountOn("Page.stopScreencast", "S1"), 4);
  EXPECT_EQ(log_.Count("before-close"), 0);
}

// Right after its window takes the view's size, the shell's screencast may still send what it drew
// at the old size, scaled to the new bounds, and a page at rest then draws nothing more: the view
// must not wait for a frame that never comes.
TEST_F(BrowserHandlerTest, AFrameOfAnotherSizeIsFollowedByOneOfTheViewsSize) {
  static constexpr std::string_view kRuntimePrefix = "[browser-runtime] ";
  LineLog runtime_log;
  base::SetLogSinkForTesting([&runtime_log](base::LogLevel, const std::string& line) {
    const std::size_t at = line.find(kRuntimePrefix);
    if (at != std::string::npos) runtime_log.Add(line.substr(at + kRuntimePrefix.size()));
  });
  const uint8_t green[4] = {0, 128, 0, 255};
  struct Case {
    const char* name;
    int shot_width;  // the screenshot's size, the view being 4 x 3
    int shots;       // how many screenshots are asked for
    bool painted;
  };
  for (const Case c :
       {Case{"the page never fits", 5, 5, false}, Case{"the page drawn anew fits", 4, 1, true}}) {
    SCOPED_TRACE(c.name);
    const int shots_before = fake_.Count("Page.captureScreenshot");
    fake_.SetScript([&green, width = c.shot_width](const Json::Value& command, Json::Value* reply) {
      if (command["method"].asString() == "Page.captureScreenshot") {
        (*reply)["result"]["data"] = cef_runtime_testing::SolidPng(width, 3, green);
      }
      return std::vector<Json::Value>();
    });
    CefRefPtr<CefBrowser> browser = Create();
    const std::string session = "S" + std::to_string(browser->GetIdentifier());
    const std::size_t mark = log_.Mark();
    const std::size_t runtime_mark = runtime_log.Mark();
    // The page's window at its old size (5 x 3) seen through a screencast sized for the view.
    Json::Value frame;
    frame["data"] = cef_runtime_testing::SolidPng(5, 3, green);
    frame["sessionId"] = 1;
    fake_.Event("Page.screencastFrame", frame, session);
    if (c.painted) {
      EXPECT_EQ(log_.WaitFor("paint", mark), "paint 4x3 0,128,0,255");
    } else {
      EXPECT_NE(runtime_log.WaitFor("the page drew no frame of the view's 4x3 size after 5 tries",
                                    runtime_mark),
                "");
      EXPECT_EQ(log_.Count("paint"), 0);  // the first case: nothing painted before
    }
    EXPECT_EQ(fake_.Count("Page.captureScreenshot") - shots_before, c.shots);
    EXPECT_EQ(fake_.WaitForCommand("Page.captureScreenshot", shots_before)["sessionId"].asString(),
              session);

    ui_.RunOn([&] { browser->GetHost()->CloseBrowser(true); });
    Json::Value destroyed;
    destroyed["targetId"] = "T" + std::to_string(browser->GetIdentifier());
    fake_.Event("Target.targetDestroyed", destroyed);
    EXPECT_NE(log_.WaitFor("before-close " + std::to_string(browser->GetIdentifier()), mark), "");
  }
  fake_.SetScript(nullptr);
  base::SetLogSinkForTesting(nullptr);
}

// A page at rest draws nothing more: were its drawing in no frame the screencast sent, the view
// would keep what it showed before the load. So a load's end asks for a frame; loads ending in a
// row ask for one, of the newest.
TEST_F(BrowserHandlerTest, ALoadsEndBringsAFrameEvenWhenTheScreencastSendsNone) {
  const uint8_t green[4] = {0, 128, 0, 255};
  fake_.SetScript([&green](const Json::Value& command, Json::Value* reply) {
    if (command["method"].asString() == "Page.captureScreenshot") {
      (*reply)["result"]["data"] = cef_runtime_testing::SolidPng(4, 3, green);
    }
    return std::vector<Json::Value>();
  });
  CefRefPtr<CefBrowser> browser = Create();
  const std::size_t mark = log_.Mark();
  fake_.Event("Page.loadEventFired", Json::objectValue, "S1");
  fake_.Event("Page.loadEventFired", Json::objectValue, "S1");
  EXPECT_EQ(log_.WaitFor("paint", mark), "paint 4x3 0,128,0,255");
  EXPECT_EQ(fake_.WaitForCommand("Page.captureScreenshot")["sessionId"].asString(), "S1");
  EXPECT_TRUE(
      fake_.WaitForCommand("Page.captureScreenshot", 1, std::chrono::milliseconds(1500)).isNull());
  fake_.SetScript(nullptr);
}

TEST_F(BrowserHandlerTest, ABusyUiThreadGetsOnlyTheNewestFrame) {
  Create(true);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  base::ThreadRegistry::PostTask(kMainThreadId, [released] { released.wait(); });
  for (int i = 0; i < 3; ++i) {
    const uint8_t rgba[4] = {static_cast<uint8_t>(10 * (i + 1)), 0, 0, 255};
    Json::Value frame;
    frame["data"] = cef_runtime_testing::SolidPng(4, 3, rgba);
    frame["sessionId"] = i;
    fake_.Event("Page.screencastFrame", frame, "S1");
    fake_.WaitForCommand("Page.screencastFrameAck", i);  // decoded (or replaced) before the next
  }
  release.set_value();
  EXPECT_EQ(log_.WaitFor("paint"), "paint 4x3 0,0,30,255");
  ui_.RunOn([] {});
  EXPECT_EQ(log_.Count("paint"), 1);
}

// What the page is sent for each input call, one line per command, in order.
std::vector<std::string> InputSent(FakeChromium& fake) {
  std::vector<std::string> lines;
  for (const Json::Value& c : fake.Commands()) {
    const std::string method = c["method"].asString();
    const Json::Value& p = c["params"];
    if (method == "Input.dispatchMouseEvent") {
      std::string line = p["type"].asString() + " " + p["button"].asString() + " " +
                         std::to_string(p["x"].asInt()) + "," + std::to_string(p["y"].asInt()) +
                         " buttons " + std::to_string(p["buttons"].asInt()) + " count " +
                         std::to_string(p["clickCount"].asInt());
      if (p["type"].asString() == "mouseWheel") {
        line += " dy " + std::to_string(p["deltaY"].asDouble()).substr(0, 6);
      }
      lines.push_back(line);
    } else if (method == "Input.dispatchKeyEvent") {
      lines.push_back(p["type"].asString() + " " + p["text"].asString());
    } else if (method == "Runtime.callFunctionOn" &&
               p["arguments"][0]["value"].asString() != "blur") {
      lines.push_back("page " + p["arguments"][0]["value"].asString());
    }
  }
  return lines;
}

TEST_F(BrowserHandlerTest, InputReachesThePageAsThePlayerGaveIt) {
  CefRefPtr<CefBrowser> browser = Create();
  ContextCreated(3, "http://example.test");
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  // The page's context is known once losing the focus reaches the page script.
  for (int attempt = 0; attempt < 100 && fake_.Count("Runtime.callFunctionOn") == 0; ++attempt) {
    host->SendFocusEvent(false);
    fake_.WaitForCommand("Runtime.callFunctionOn", 0, std::chrono::milliseconds(100));
  }
  host->SendFocusEvent(true);
  CefMouseEvent at;
  at.x = 5;
  at.y = 6;
  host->SendMouseClickEvent(at, MBT_LEFT, false, 2);
  host->SendMouseClickEvent(at, MBT_LEFT, true, 1);  // a window's release always counts 1
  host->SendMouseClickEvent(at, MBT_RIGHT, false, 1);
  host->SendCaptureLostEvent();
  CefKeyEvent key;
  key.type = KEYEVENT_CHAR;
  key.windows_key_code = 'x';  // a character message carries its character here only
  host->SendKeyEvent(key);
  CefMouseEvent held = at;
  held.x = 9;
  held.modifiers = EVENTFLAG_RIGHT_MOUSE_BUTTON;  // still down, but its press has ended
  host->SendMouseMoveEvent(held, false);
  host->SendMouseWheelEvent(at, 0, cef_runtime::kWheelDeltaPerNotch);
  key.windows_key_code = 0;  // no character at all
  host->SendKeyEvent(key);
  for (const CefKeyEvent& half : cef_runtime::CharKeyEvents(U'\U0001F600', 0)) {
    host->SendKeyEvent(half);
  }
  key.windows_key_code = 0xDE00;  // half a character alone
  host->SendKeyEvent(key);
  host->SendMouseMoveEvent(at, true);
  host->SendMouseMoveEvent(at, true);  // leaving twice is told twice: the runtime keeps no state
  ASSERT_FALSE(fake_.WaitForCommand("Input.dispatchMouseEvent", 7).isNull());
  EXPECT_EQ(InputSent(fake_), (std::vector<std::string>{
                                  "page focus",
                                  "mousePressed left 5,6 buttons 1 count 2",
                                  "mouseReleased left 5,6 buttons 0 count 2",
                                  "mousePressed right 5,6 buttons 2 count 1",
                                  "page capturelost",
                                  "mouseReleased right 5,6 buttons 0 count 1",
                                  "char x",
                                  "mouseMoved none 9,6 buttons 0 count 0",
                                  "mouseWheel none 5,6 buttons 0 count 0 dy -100.0",
                                  "char \xF0\x9F\x98\x80",
                                  "mouseMoved none -1,-1 buttons 0 count 0",
                                  "mouseMoved none -1,-1 buttons 0 count 0",
                              }));
}

TEST_F(BrowserHandlerTest, PopUpsAreAnsweredOnTheRuntimeThreadAndNeverOpen) {
  Create();
  struct Case {
    std::string url;
    bool answer;
    bool asked;
    bool loads;
  } cases[] = {{"http://a.test/x", true, true, true},
               {"http://b.test/y", false, true, false},
               {"", true, false, false}};
  int navigations = 0;
  for (const Case& c : cases) {
    ui_.RunOn([&] { delegate_->popup_answer = c.answer; });
    std::size_t mark = log_.Mark();
    Json::Value open;
    open["url"] = c.url;
    open["windowName"] = "_blank";
    open["userGesture"] = true;
    fake_.Event("Page.windowOpen", open, "S1");
    // The pop-up's own target, held by the browser until we decide: always closed.
    Json::Value attached;
    attached["sessionId"] = "P";
    attached["waitingForDebugger"] = true;
    attached["targetInfo"]["targetId"] = "POP" + c.url;
    attached["targetInfo"]["type"] = "page";
    attached["targetInfo"]["openerId"] = "T1";
    fake_.Event("Target.attachedToTarget", attached);
    Json::Value closed = fake_.WaitForCommand("Target.closeTarget", &c - cases);
    EXPECT_EQ(closed["params"]["targetId"].asString(), "POP" + c.url);
    if (c.asked) {
      EXPECT_EQ(log_.WaitFor("popup", mark), "popup " + c.url + " on-runtime");
    }
    if (c.loads) {
      EXPECT_EQ(fake_.WaitForCommand("Page.navigate", navigations++)["params"]["url"].asString(),
                c.url);
    }
  }
  EXPECT_EQ(log_.Count("popup"), 2);
  EXPECT_EQ(fake_.Count("Page.navigate"), 1);
  // Our own page runs. Each pop-up is released from its wait before its close (held, it would
  // hold its opener's renderer too, and a release after the close reaches nothing), and only once
  // it is held from the network and runs no script, so it never loads or runs anything.
  int held_from_network = 0;
  int script_off = 0;
  int released_held = 0;
  int released_pages = 0;
  int closed_after_release = 0;
  for (const Json::Value& c : fake_.Commands()) {
    const bool pop_up = c["sessionId"] == "P";
    if (pop_up && c["method"] == "Fetch.enable" &&
        c["params"]["patterns"][0]["urlPattern"] == "*") {
      ++held_from_network;
    }
    if (pop_up && c["method"] == "Emulation.setScriptExecutionDisabled" &&
        c["params"]["value"].asBool()) {
      ++script_off;
    }
    if (c["method"] == "Runtime.runIfWaitingForDebugger") {
      if (!pop_up) {
        ++released_pages;
      } else if (held_from_network > released_held && script_off > released_held) {
        ++released_held;
      }
    }
    if (c["method"] == "Target.closeTarget" && released_held > closed_after_release) {
      ++closed_after_release;
    }
  }
  EXPECT_EQ(released_pages, 1);
  EXPECT_EQ(released_held, 3);
  EXPECT_EQ(closed_after_release, 3);
  EXPECT_EQ(fake_.Count("Target.closeTarget"), 3);
}

TEST_F(BrowserHandlerTest, PageDialogsAreDismissedAndCrashesReported) {
  Create();
  Json::Value dialog;
  dialog["type"] = "confirm";
  dialog["message"] = "Leave?";
  fake_.Event("Page.javascriptDialogOpening", dialog, "S1");
  EXPECT_FALSE(fake_.WaitForCommand("Page.handleJavaScriptDialog")["params"]["accept"].asBool());
  Json::Value crashed;
  crashed["targetId"] = "T1";
  crashed["status"] = "crashed";
  fake_.Event("Target.targetCrashed", crashed);
  EXPECT_EQ(log_.WaitFor("terminated"), "terminated " + std::to_string(TS_PROCESS_CRASHED));
}

TEST_F(BrowserHandlerTest, LoadEventsMapToStartEndAndError) {
  Create();
  auto navigated = [&](const std::string& url, const std::string& unreachable) {
    Json::Value p;
    p["frame"]["id"] = "T1";
    p["frame"]["url"] = url;
    if (!unreachable.empty()) p["frame"]["unreachableUrl"] = unreachable;
    fake_.Event("Page.frameNavigated", p, "S1");
  };
  auto request = [&](const std::string& id, const std::string& url) {
    Json::Value p;
    p["requestId"] = id;
    p["frameId"] = "T1";
    p["type"] = "Document";
    p["request"]["url"] = url;
    fake_.Event("Network.requestWillBeSent", p, "S1");
  };
  Json::Value frame;
  frame["frameId"] = "T1";
  Json::Value history;
  history["currentIndex"] = 1;
  history["entries"] = Json::arrayValue;
  history["entries"].append(Json::objectValue);
  history["entries"].append(Json::objectValue);
  fake_.SetResult("Page.getNavigationHistory", history);

  // A page that arrives with status 404.
  fake_.Event("Page.frameStartedLoading", frame, "S1");
  request("R1", "http://a.test/");
  Json::Value response;
  response["requestId"] = "R1";
  response["type"] = "Document";
  response["response"]["status"] = 404;
  fake_.Event("Network.responseReceived", response, "S1");
  navigated("http://a.test/", "");
  fake_.Event("Page.loadEventFired", Json::objectValue, "S1");
  fake_.Event("Page.frameStoppedLoading", frame, "S1");
  EXPECT_EQ(log_.WaitFor("loading 0"), "loading 010");
  // A refused connection: the error, then Chromium's error page, which is no page load.
  request("R2", "http://b.test/");
  Json::Value failed;
  failed["requestId"] = "R2";
  failed["errorText"] = "net::ERR_CONNECTION_REFUSED";
  fake_.Event("Network.loadingFailed", failed, "S1");
  navigated("chrome-error://chromewebdata/", "http://b.test/");
  fake_.Event("Page.loadEventFired", Json::objectValue, "S1");
  fake_.Event("Page.frameStoppedLoading", frame, "S1");
  log_.WaitForCount("loading 0", 2);
  std::vector<std::string> lines;
  for (const std::string& line : log_.Lines()) {
    if (line.rfind("after", 0) != 0) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "loading 110", "address http://a.test/", "load-start", "load-end 404",
                       "loading 010", "load-error -102 net::ERR_CONNECTION_REFUSED http://b.test/",
                       "loading 010"}));
}

TEST_F(BrowserHandlerTest, OnlyTheWebIsLoaded) {
  CefRefPtr<CefBrowser> browser = Create();
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x",
                          "chrome://settings", "HTTPS://ok.test/", "about:blank"}) {
    browser->GetMainFrame()->LoadURL(url);
  }
  ui_.RunOn([] {});
  log_.WaitFor("load-error -301 net::ERR_DISALLOWED_URL_SCHEME chrome://settings");
  EXPECT_EQ(log_.Count("load-error -301"), 4);
  EXPECT_EQ(fake_.WaitForCommand("Page.navigate", 0)["params"]["url"].asString(),
            "HTTPS://ok.test/");
  EXPECT_EQ(fake_.WaitForCommand("Page.navigate", 1)["params"]["url"].asString(), "about:blank");
}

TEST_F(BrowserHandlerTest, BridgeAnswersFromTheRightOriginIntoTheCallingContext) {
  CefRefPtr<CefBrowser> browser = Create();
  ui_.RunOn([&] {
    delegate_->bridge.RegisterCppFunction(
        "echo",
        [](const std::string& params, const web_comp::CefJSBridge::Reply& reply) {
          reply(false, params);
        },
        web_comp::CefJSBridge::kEveryBrowser, {"https://good.test"});
  });
  ContextCreated(7, "https://good.test");
  ContextCreated(8, "https://evil.test");
  PageCalls(7, "nope", "{\"a\":1}", 0);
  EXPECT_EQ(log_.WaitFor("call nope"), "call nope {\"a\":1} 0");
  EXPECT_EQ(PageAnswer(0), "7|answer|0|true|{\"message\":\"Function does not exist.\"}");
  PageCalls(7, "echo", "{\"b\":2}", 1);
  EXPECT_EQ(PageAnswer(1), "7|answer|1|false|{\"b\":2}");
  PageCalls(8, "echo", "{}", 0);  // the same name from a page of another origin
  EXPECT_EQ(PageAnswer(2), "8|answer|0|true|{\"message\":\"Function does not exist.\"}");
}

TEST_F(BrowserHandlerTest, BridgeDropsBadPayloadsAndAnswersForGoneContexts) {
  CefRefPtr<CefBrowser> browser = Create();
  auto held = std::make_shared<web_comp::CefJSBridge::Reply>();
  ui_.RunOn([&] {
    delegate_->bridge.RegisterCppFunction(
        "later",
        [held](const std::string&, web_comp::CefJSBridge::Reply reply) {
          *held = std::move(reply);
        },
        web_comp::CefJSBridge::kEveryBrowser, {"https://good.test"});
  });
  ContextCreated(7, "https://good.test");
  std::string binding = BindingName();
  const std::string payloads[] = {
      "not json",
      "[1]",
      "{\"t\":\"call\",\"name\":5,\"params\":\"{}\",\"id\":0}",
      "{\"t\":\"call\",\"name\":\"x\",\"params\":{},\"id\":0}",
      "{\"t\":\"call\",\"name\":\"x\",\"params\":\"{}\",\"id\":\"0\"}",
      "{\"t\":\"call\",\"name\":\"" + std::string(2 << 20, 'x') + "\",\"params\":\"{}\",\"id\":0}",
  };
  for (const std::string& payload : payloads) {
    Json::Value event;
    event["name"] = binding;
    event["payload"] = payload;
    event["executionContextId"] = 7;
    fake_.Event("Runtime.bindingCalled", event, "S1");
  }
  Json::Value wrong_name;
  wrong_name["name"] = "somethingElse";
  wrong_name["payload"] = "{\"t\":\"call\",\"name\":\"x\",\"params\":\"{}\",\"id\":0}";
  wrong_name["executionContextId"] = 7;
  fake_.Event("Runtime.bindingCalled", wrong_name, "S1");

  PageCalls(7, "later", "{}", 3);
  EXPECT_EQ(log_.WaitFor("call"), "call later {} 0");
  // The page navigates away before the native function answers: the answer goes nowhere.
  Json::Value destroyed;
  destroyed["executionContextId"] = 7;
  fake_.Event("Runtime.executionContextDestroyed", destroyed, "S1");
  PageCalls(7, "nope", "{}", 4);  // a marker behind the destruction
  EXPECT_EQ(PageAnswer(0), "7|answer|4|true|{\"message\":\"Function does not exist.\"}");
  ui_.RunOn([&] { (*held)(false, "{}"); });
  PageCalls(7, "nope", "{}", 5);
  EXPECT_EQ(PageAnswer(1), "7|answer|5|true|{\"message\":\"Function does not exist.\"}");
  EXPECT_EQ(fake_.Count("Runtime.callFunctionOn"), 2);
  EXPECT_EQ(log_.Count("call"), 3);
}

TEST_F(BrowserHandlerTest, NativeCodeCallsAFunctionThePageRegistered) {
  CefRefPtr<CefBrowser> browser = Create();
  ContextCreated(7, "https://good.test");
  std::promise<std::string> answer;
  EXPECT_TRUE(ui_.RunOn([&] {
    return delegate_->bridge.CallJsFunction(
        "twice", "{\"n\":2}", browser, [&](const std::string& json) {
          answer.set_value(json + (base::ThreadRegistry::CurrentThreadId() == 0 ? " on 0" : ""));
        });
  }));
  EXPECT_EQ(PageAnswer(0), "7|call|0|twice|{\"n\":2}");
  Json::Value payload;
  payload["t"] = "answer";
  payload["id"] = 0;
  payload["result"] = "{\"n\":4}";
  Json::Value event;
  event["name"] = BindingName();
  event["payload"] = Json::writeString(Json::StreamWriterBuilder(), payload);
  event["executionContextId"] = 7;
  fake_.Event("Runtime.bindingCalled", event, "S1");
  auto result = answer.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), "{\"n\":4} on 0");
  // A second answer with the same id finds nothing waiting.
  fake_.Event("Runtime.bindingCalled", event, "S1");
  EXPECT_EQ(log_.WaitForCount("cpp-callback", 2), 2);
}

TEST_F(BrowserHandlerTest, AnEndedBrowserClosesEveryPage) {
  Create();
  Create();
  EXPECT_TRUE(CefIsRunning());
  fake_.Hangup();
  log_.WaitFor("before-close");
  EXPECT_NE(log_.WaitFor("before-close 2"), "");
  EXPECT_NE(log_.WaitFor("before-close 1"), "");
  EXPECT_FALSE(CefIsRunning());
  EXPECT_FALSE(
      CefBrowserHost::CreateBrowser(CefWindowInfo(), handler_.get(), "", CefBrowserSettings()));
}

TEST_F(BrowserHandlerTest, ABrowserHeldPastShutdownIgnoresCalls) {
  CefRefPtr<CefBrowser> browser = Create();
  CefShutdown();
  EXPECT_NE(log_.WaitFor("before-close 1"), "");
  CefMouseEvent at;
  browser->GetHost()->SendMouseMoveEvent(at, false);
  browser->GetHost()->WasHidden(true);
  browser->GetHost()->CloseBrowser(true);
  browser->GetMainFrame()->LoadURL("http://late.test/");
  EXPECT_FALSE(
      browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("ExecuteJsCallback")));
  EXPECT_FALSE(CefPostTask(TID_UI, [] {}));
}

// As the launcher's exit begins: the browser is asked to close at once, while the program still
// runs, and the shutdown at its end only finishes that close instead of starting another.
TEST_F(BrowserHandlerTest, ACloseBegunEarlyIsTheOneTheShutdownFinishes) {
  Create();
  std::weak_ptr<cef_runtime::RuntimeContext> runtime = cef_runtime::RuntimeContext::Current();
  cef_runtime::BeginBrowserShutdown();
  cef_runtime::BeginBrowserShutdown();
  EXPECT_TRUE(fake_.WaitForCommand("Browser.close").isObject());
  // The program goes on meanwhile: its tasks still reach the runtime.
  EXPECT_TRUE(CefPostTask(TID_UI, [] {}));
  // The browser ends as the shell does once closed; its page hears it before the shutdown.
  fake_.Hangup();
  EXPECT_NE(log_.WaitFor("before-close 1"), "");
  CefShutdown();
  EXPECT_TRUE(runtime.expired());
  EXPECT_EQ(fake_.Count("Browser.close"), 1);
}

// As the launcher ends with its page open: the control is gone and thread 0's loop is over
// before the runtime shuts down, so the handler never hears that its browser closed and keeps it.
TEST_F(BrowserHandlerTest, AShutdownAfterThreadZeroEndedLetsTheBrowserItsClientAndTheRuntimeGo) {
  CefRefPtr<CefBrowser> browser = Create();
  std::weak_ptr<base::WeakFlag> handler_alive = handler_->GetWeakFlag();
  std::weak_ptr<cef_runtime::RuntimeContext> runtime = cef_runtime::RuntimeContext::Current();
  ui_.RunOn([this] {
    handler_->SetHandlerDelegate(nullptr);
    delegate_.reset();
  });
  ui_.Stop();
  CefShutdown();
  EXPECT_TRUE(runtime.expired());
  handler_ = nullptr;
  EXPECT_TRUE(handler_alive.expired()) << "the closed browser still holds its client";
  EXPECT_TRUE(browser->HasOneRef()) << "something besides the test still holds the browser";
}

// As when the view is destroyed while the runtime makes its page again in a browser started
// again: the browser arrives for a handler whose control is gone.
TEST_F(BrowserHandlerTest, ABrowserArrivingWhenNobodyShowsItIsClosed) {
  auto count_now = [this] {
    return ui_.RunOn([] { return web_comp::CefManager::GetInstance()->browser_count(); });
  };
  const int count = count_now();
  ui_.RunOn([this] {
    handler_->SetHandlerDelegate(nullptr);
    delegate_.reset();
  });
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, handler_.get(), "", CefBrowserSettings()));
  Json::Value destroyed;
  destroyed["targetId"] = fake_.WaitForCommand("Target.closeTarget")["params"]["targetId"];
  ASSERT_EQ(destroyed["targetId"].asString(), "T1");
  fake_.Event("Target.targetDestroyed", destroyed);
  // Counted when it arrived, and again no more once closed.
  for (int i = 0; i < 2000 && ui_.RunOn([this] { return handler_->GetBrowser(); }); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(count_now(), count);
  EXPECT_FALSE(ui_.RunOn([this] { return handler_->GetBrowser(); }));
}

TEST(BrowserRuntimeHandshake, NoAnswerMeansNoRuntime) {
  FakeChromium fake;
  fake.Silence("Browser.getVersion");
  CefSettings settings;
  settings.handshake_timeout_ms = 50;
  ASSERT_TRUE(cef_runtime::InitializeOverPipe(fake.client_read_fd(), fake.client_write_fd(),
                                              settings, nullptr));
  for (int i = 0; i < 500 && CefIsRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(CefIsRunning());
  EXPECT_EQ(fake.Count("Target.createTarget"), 0);
  CefShutdown();
}

}  // namespace
