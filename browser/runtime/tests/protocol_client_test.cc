/*
 * Runs a ProtocolClient, which has its own runtime thread, against a ScriptedPeer on the far end
 * of two pipes. The fixture attaches the pipes and installs the handlers; tests then send commands
 * through the runtime thread, let the peer answer with sound or broken bytes, and block on futures
 * for the results. Events gather in a vector under a mutex, and a closing "Test.last" event tells
 * the test that what was written before it has been dealt with. The timer and lifetime tests need
 * no peer and use a bare client.
 */
#include "browser/runtime/protocol_client.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "browser/runtime/tests/scripted_peer.h"

namespace {

using cef_runtime::CommandResult;
using cef_runtime::ProtocolClient;
using cef_runtime_testing::OnRuntime;
using cef_runtime_testing::ScriptedPeer;

class ProtocolClientTest : public ::testing::Test {
 protected:
  explicit ProtocolClientTest(std::size_t cap = ProtocolClient::kDefaultMaxMessageBytes)
      : client_(cap) {}
  void SetUp() override {
    ASSERT_TRUE(client_.Start());
    // OnRuntime waits for its task, so the pipes and both handlers are in place before a test body
    // starts.
    OnRuntime(client_, [this] {
      client_.Attach(peer_.TakeClientRead(), peer_.TakeClientWrite());
      client_.SetEventHandler(
          [this](const std::string& session, const std::string& method, const Json::Value& params) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded as session|method|n; an absent session or `n` leaves its place empty, as in
            // "S1|Test.event|".
            events_.push_back(session + "|" + method + "|" + params["n"].asString());
            // A promise can be fulfilled only once, so a test may send "Test.last" a single time.
            // The event is stored first, so the waiting test finds it in the list.
            if (method == "Test.last") last_event_.set_value();
          });
      client_.SetDisconnectHandler([this] { disconnects_.set_value(); });
    });
  }

  // Sends a command from the runtime thread; the returned future holds its result.
  std::future<CommandResult> Send(const std::string& method, const std::string& session = "") {
    // The callback may run after Send has returned, so it shares ownership of the promise.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    OnRuntime(client_, [&] {
      client_.SendCommand(method, Json::Value(), session,
                          [promise](const CommandResult& r) { promise->set_value(r); });
    });
    return future;
  }

  ScriptedPeer peer_;
  ProtocolClient client_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::promise<void> last_event_;
  std::promise<void> disconnects_;
};

TEST_F(ProtocolClientTest, MatchesOutOfOrderRepliesAndRoutesEventsBySession) {
  auto first = Send("A.one", "S1");
  auto second = Send("A.two");
  Json::Value c1 = peer_.ReadCommand();
  Json::Value c2 = peer_.ReadCommand();
  EXPECT_EQ(c1["method"].asString(), "A.one");
  EXPECT_EQ(c1["sessionId"].asString(), "S1");
  EXPECT_FALSE(c2.isMember("sessionId"));
  EXPECT_NE(c1["id"].asInt(), c2["id"].asInt());

  Json::Value r2;
  r2["v"] = 2;
  peer_.Reply(c2, r2);
  peer_.Event("Test.event", Json::Value(Json::objectValue), "S1");
  Json::Value error;
  // Carries the id but not the session the command named, so the reply has to be matched by id
  // alone.
  error["id"] = c1["id"];
  error["error"]["message"] = "No target with given id";
  peer_.Send(error);

  CommandResult got2 = second.get();
  EXPECT_TRUE(got2.ok);
  EXPECT_EQ(got2.result["v"].asInt(), 2);
  CommandResult got1 = first.get();
  EXPECT_FALSE(got1.ok);
  EXPECT_EQ(got1.error, "No target with given id");

  Json::Value params;
  params["n"] = "x";
  peer_.Event("Test.last", params);
  last_event_.get_future().get();
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(events_, (std::vector<std::string>{"S1|Test.event|", "|Test.last|x"}));
}

TEST_F(ProtocolClientTest, DropsBadMessagesAndKeepsServing) {
  auto pending = Send("A.one");
  Json::Value command = peer_.ReadCommand();
  const std::string nul(1, '\0');
  // The trailing NUL ends each message, so every bad one is judged separately and cannot swallow
  // the good reply that follows.
  peer_.SendRaw("{not json" + nul);
  peer_.SendRaw("[1,2,3]" + nul);
  peer_.SendRaw("{\"id\":\"seven\",\"result\":{}}" + nul);
  peer_.SendRaw("{\"id\":424242,\"result\":{}}" + nul);  // nobody asked
  peer_.SendRaw("{\"result\":{}}" + nul);
  // Still delivered as an event although its params are not an object; the expected entry has an
  // empty `n`.
  peer_.SendRaw("{\"method\":\"Test.noparams\",\"params\":7}" + nul);
  peer_.Reply(command);
  EXPECT_TRUE(pending.get().ok);
  Json::Value params;
  params["n"] = "ok";
  peer_.Event("Test.last", params);
  last_event_.get_future().get();
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(events_, (std::vector<std::string>{"|Test.noparams|", "|Test.last|ok"}));
}

TEST_F(ProtocolClientTest, EndOfPipeFailsWaitingCommandsOnce) {
  auto pending = Send("A.one");
  peer_.ReadCommand();
  // With no NUL after it this never becomes a message, so the command can end only through the
  // disconnect.
  peer_.SendRaw("{\"id\":1,\"res");  // ends mid-message
  peer_.CloseWrite();
  CommandResult result = pending.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "disconnected");
  disconnects_.get_future().get();
  EXPECT_FALSE(OnRuntime(client_, [this] { return client_.connected(); }));
  // A command after the end fails at once rather than waiting for ever.
  EXPECT_EQ(Send("A.two").get().error, "disconnected");
}

class SmallCapProtocolClientTest : public ProtocolClientTest {
 protected:
  // A cap of 64 bytes leaves room for the messages meant to pass: the "Test.last" event below is
  // 41 bytes of JSON.
  SmallCapProtocolClientTest() : ProtocolClientTest(64) {}
};

TEST_F(SmallCapProtocolClientTest, SkipsAnOverCapMessageWhole) {
  auto pending = Send("A.one");
  Json::Value command = peer_.ReadCommand();
  // Longer than the cap, split across writes so it also crosses read boundaries.
  std::string big = "{\"method\":\"Test.big\",\"params\":{\"n\":\"" + std::string(100, 'x');
  // Already 136 bytes, so the cap is passed before the end of the message has been written.
  peer_.SendRaw(big);
  // Appended in place: GCC 12 at -O2 misreads the temporaries of a + chain here as overruns.
  std::string tail(100, 'y');
  tail += "\"}}";
  // Ends the oversized message; without it the reply below would count as more of the same message
  // and be skipped too.
  tail.push_back('\0');
  peer_.SendRaw(tail);
  peer_.Reply(command);
  EXPECT_TRUE(pending.get().ok);
  Json::Value params;
  params["n"] = "1";
  peer_.Event("Test.last", params);
  last_event_.get_future().get();
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(events_, (std::vector<std::string>{"|Test.last|1"}));
}

TEST(ProtocolClientTimers, DelayedTasksRunInDueOrderAndStopDropsTheRest) {
  ProtocolClient client;
  ASSERT_TRUE(client.Start());
  std::promise<std::vector<int>> done;
  auto order = std::make_shared<std::vector<int>>();
  // Posted first but due last, so the expected {1, 2} shows that order follows the due time and
  // not the posting.
  client.PostDelayedTask(std::chrono::milliseconds(30), [order, &done] {
    order->push_back(2);
    done.set_value(*order);
  });
  client.PostDelayedTask(std::chrono::milliseconds(0), [order] { order->push_back(1); });
  client.PostDelayedTask(std::chrono::hours(1), [order] { order->push_back(99); });
  EXPECT_EQ(done.get_future().get(), (std::vector<int>{1, 2}));
  client.Stop();
  EXPECT_FALSE(client.PostTask([] {}));
}

// The last owner may let the client go from a task on the runtime thread itself; the loop then
// still ends the connection and drops its timers, on state that must outlive the client object.
TEST(ProtocolClientLifetime, DestroyedOnItsOwnThreadItsLoopEndsOnLiveState) {
  // Reports its own destruction, which lets the test see when the closure holding it is dropped.
  struct Signal {
    explicit Signal(std::promise<void>* d) : dropped(d) {}
    std::promise<void>* dropped;
    ~Signal() { dropped->set_value(); }
  };
  std::promise<void> dropped;
  auto client = std::make_unique<ProtocolClient>();
  ASSERT_TRUE(client->Start());
  auto signal = std::make_shared<Signal>(&dropped);
  ProtocolClient* raw = client.get();
  client->PostDelayedTask(std::chrono::hours(1), [signal] {});
  // Leaves the timer's closure as the only owner. The timer is due in an hour, so a signal within
  // the 30 seconds allowed below must come from dropping it, not from running it.
  signal.reset();
  OnRuntime(*raw, [] {});  // the timer is in place
  std::promise<bool> destroyed_here;
  raw->PostTask([&client, &destroyed_here] {
    bool here = client->IsOnRuntimeThread();
    client.reset();
    // Set after the reset, so once the test gets the value the client object is gone. Waiting for
    // it also keeps the locals captured by reference alive while the task uses them.
    destroyed_here.set_value(here);
  });
  EXPECT_TRUE(destroyed_here.get_future().get());
  // The loop drops the timer (and with it the signal) after the client object is gone.
  EXPECT_EQ(dropped.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
