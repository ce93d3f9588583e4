// A page that opens pop-ups while it loads, against a stand-in browser that does what the headless
// shell did on a loaded machine: a pop-up held at its start holds its opener with it (the two
// share a renderer) until it is released, and a release that comes after the pop-up's close finds
// no session and reaches nothing, so the opener never finishes loading. Released, a pop-up fetches
// its address and runs its script unless it was held from both first.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/tests/fake_chromium.h"
#include "browser/runtime/tests/line_log.h"
#include "browser/runtime/tests/recording_client.h"

namespace {

using cef_runtime_testing::FakeChromium;
using cef_runtime_testing::LineLog;
using cef_runtime_testing::RecordingClient;

// What the page opens while it loads, in this order, each once the one before has let it go on.
const std::vector<std::string> kPopUps = {"https://a.test/target.html?from=script",
                                          "javascript:fetch(\"/javascript-ran\")"};
// The page's own target and session as the stand-in names them.
constexpr char kOpenerTarget[] = "T1";
constexpr char kOpenerSession[] = "S1";
// What the shell answers a command for a session that has gone.
constexpr int kSessionNotFound = -32001;

// The stand-in's state, on the peer's thread. What the pop-ups did goes to `did`, one line each.
class OpenerHeldByItsPopUps {
 public:
  explicit OpenerHeldByItsPopUps(LineLog& did) : did_(did) {}

  std::vector<Json::Value> Answer(const Json::Value& command, Json::Value* reply) {
    const std::string method = command["method"].asString();
    const std::string session = command["sessionId"].asString();
    if (method == "Page.navigate" && session == kOpenerSession) return Open(0);
    if (method == "Target.closeTarget") {
      const std::string target = command["params"]["targetId"].asString();
      for (auto& [pop_session, pop_up] : pop_ups_) {
        if (pop_up.target != target || pop_up.closed) continue;
        pop_up.closed = true;
        did_.Add("pop-up " + std::to_string(pop_up.index) + " closed");
        Json::Value detached;
        detached["sessionId"] = pop_session;
        detached["targetId"] = target;
        Json::Value destroyed;
        destroyed["targetId"] = target;
        return {FakeChromium::EventMessage("Target.detachedFromTarget", detached),
                FakeChromium::EventMessage("Target.targetDestroyed", destroyed)};
      }
      return {};
    }
    auto found = pop_ups_.find(session);
    if (found == pop_ups_.end()) return {};
    PopUp& pop_up = found->second;
    const std::string name = "pop-up " + std::to_string(pop_up.index);
    if (pop_up.closed) {
      if (method == "Runtime.runIfWaitingForDebugger") {
        did_.Add(name + " released after its close: the release reached nothing");
      }
      reply->removeMember("result");
      (*reply)["error"]["code"] = kSessionNotFound;
      (*reply)["error"]["message"] = "Session with given id not found.";
      return {};
    }
    if (method == "Fetch.enable") {
      for (const Json::Value& pattern : command["params"]["patterns"]) {
        pop_up.held_from_network |=
            pattern["urlPattern"].asString() == "*" && !pattern.isMember("requestStage");
      }
    } else if (method == "Emulation.setScriptExecutionDisabled") {
      pop_up.script_off = command["params"]["value"].asBool();
    } else if (method == "Runtime.runIfWaitingForDebugger" && !pop_up.released) {
      pop_up.released = true;
      const std::string& url = kPopUps[pop_up.index];
      if (!pop_up.held_from_network && url.rfind("https:", 0) == 0) {
        did_.Add(name + " fetched " + url);
      }
      if (!pop_up.script_off && url.rfind("javascript:", 0) == 0) {
        did_.Add(name + " ran " + url);
      }
      // The opener goes on: its next pop-up, or the end of its load.
      if (pop_up.index + 1 < static_cast<int>(kPopUps.size())) return Open(pop_up.index + 1);
      Json::Value loaded;
      loaded["timestamp"] = 1.0;
      return {FakeChromium::EventMessage("Page.loadEventFired", loaded, kOpenerSession)};
    }
    return {};
  }

 private:
  struct PopUp {
    int index = 0;
    std::string target;
    bool closed = false;
    bool released = false;
    bool held_from_network = false;
    bool script_off = false;
  };

  // The opener's window.open: its event on the opener's session, then the new target, attached
  // and held at its start.
  std::vector<Json::Value> Open(int index) {
    const std::string session = "P" + std::to_string(index);
    PopUp& pop_up = pop_ups_[session];
    pop_up.index = index;
    pop_up.target = "POP" + std::to_string(index);
    Json::Value open;
    open["url"] = kPopUps[index];
    open["windowName"] = "_blank";
    open["windowFeatures"].append("menubar");
    open["userGesture"] = false;
    Json::Value attached;
    attached["sessionId"] = session;
    attached["targetInfo"]["targetId"] = pop_up.target;
    attached["targetInfo"]["type"] = "page";
    attached["targetInfo"]["url"] = "";
    attached["targetInfo"]["attached"] = true;
    attached["targetInfo"]["openerId"] = kOpenerTarget;
    attached["targetInfo"]["canAccessOpener"] = true;
    attached["waitingForDebugger"] = true;
    return {FakeChromium::EventMessage("Page.windowOpen", open, kOpenerSession),
            FakeChromium::EventMessage("Target.attachedToTarget", attached)};
  }

  LineLog& did_;
  std::map<std::string, PopUp> pop_ups_;  // by session
};

class PopUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cef_runtime::SetShutdownTimeouts(std::chrono::milliseconds(2000),
                                     std::chrono::milliseconds(500));
    ASSERT_TRUE(cef_runtime::InitializeOverPipe(fake_.client_read_fd(), fake_.client_write_fd(),
                                                CefSettings(), nullptr));
  }
  void TearDown() override { CefShutdown(); }

  FakeChromium fake_;
};

TEST_F(PopUpTest, PopUpsOpenedWhileThePageLoadsAreClosedUnloadedAndLetThePageFinish) {
  LineLog did;
  auto browser = std::make_shared<OpenerHeldByItsPopUps>(did);
  fake_.SetScript([browser](const Json::Value& command, Json::Value* reply) {
    return browser->Answer(command, reply);
  });
  CefRefPtr<RecordingClient> client = new RecordingClient(200, 120);
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "https://a.test/popup.html",
                                            CefBrowserSettings()));
  // Neither pop-up held the page: it finished loading.
  EXPECT_EQ(client->WaitFor("end"), "end 200");
  for (const std::string& url : kPopUps) EXPECT_TRUE(client->Has("popup " + url)) << url;
  // Each pop-up was closed, and none fetched or ran anything before its close.
  did.WaitForCount("pop-up 1 closed", 1);
  EXPECT_EQ(did.Lines(), (std::vector<std::string>{"pop-up 0 closed", "pop-up 1 closed"}));
}

}  // namespace
