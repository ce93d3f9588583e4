// The timer service on a real task loop: wake-ups are delayed tasks posted to the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "base/framework_thread.h"
#include "base/thread_registry.h"
#include "platform/ui_message_loop.h"
#include "ui/render/timer_manager.h"

namespace ui {
namespace {

constexpr int kUiThreadId = 60;

class UiThread : public base::FrameworkThread {
 public:
  UiThread() : FrameworkThread("TimerLoopTest") {}
  ~UiThread() override { Stop(); }

 protected:
  void Init() override { base::ThreadRegistry::RegisterCurrentThread(kUiThreadId); }
  void Cleanup() override {
    timers.reset();
    base::ThreadRegistry::UnregisterCurrentThread();
  }

 public:
  std::unique_ptr<TimerManager> timers;  // made, used and destroyed on the thread
};

TEST(TimerLoopTest, ThreeShotTimerFiresThreeTimesOnTheUiThread) {
  UiThread ui;
  ASSERT_TRUE(ui.Start());
  auto owner = std::make_shared<base::WeakFlag>();
  auto done = std::make_shared<std::promise<void>>();
  int runs = 0;
  bool on_ui_thread = true;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(base::ThreadRegistry::PostTask(kUiThreadId, [&, done] {
    ui.timers = std::make_unique<TimerManager>(kUiThreadId);
    ui.timers->AddTimer(
        owner,
        [&, done] {
          on_ui_thread &= base::ThreadRegistry::CurrentThreadId() == kUiThreadId;
          if (++runs == 3) done->set_value();
        },
        50, 3);
  }));
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Let any further (wrong) run happen before looking at the count.
  std::promise<size_t> pending;
  base::ThreadRegistry::PostDelayedTask(
      kUiThreadId, [&] { pending.set_value(ui.timers->PendingCount()); },
      base::TimeDelta::FromMilliseconds(120));
  EXPECT_EQ(pending.get_future().get(), 0u);
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(on_ui_thread);
  EXPECT_GE(elapsed, std::chrono::milliseconds(150));  // three intervals at least
  ui.Stop();
}

// The UI thread's own timer service (TimerManager::Instance) on the UI loop, as windows use it for
// the close delay: a lone timer must fire with nothing else waking the loop. Each case is a new
// UI thread in the same process, as consecutive window tests are; the first one ends while a
// timer is still pending, so its wake-up is thrown away with its loop.
TEST(TimerLoopTest, ALoneTimerOfTheUiServiceFiresOnTimeOnEveryNewUiThread) {
  platform::InstallUiMessageLoop();
  constexpr unsigned kCloseDelayMs = 300;
  const struct {
    const char* name;
    base::MessageLoopType loop;
    bool leavesATimerPending;
  } cases[] = {
      {"ui loop", base::MessageLoopType::kUI, true},
      {"ui loop after a thread left a timer behind", base::MessageLoopType::kUI, false},
      {"task loop after a thread left a timer behind", base::MessageLoopType::kDefault, false},
  };
  auto owner = std::make_shared<base::WeakFlag>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiThread ui;
    ASSERT_TRUE(ui.Start(c.loop));
    auto fired = std::make_shared<std::promise<std::chrono::steady_clock::time_point>>();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(base::ThreadRegistry::PostTask(kUiThreadId, [&, fired] {
      TimerManager::Instance().AddTimer(
          owner, [fired] { fired->set_value(std::chrono::steady_clock::now()); }, kCloseDelayMs, 1);
    }));
    auto future = fired->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_GE(future.get() - started, std::chrono::milliseconds(kCloseDelayMs));
    if (c.leavesATimerPending) {
      ASSERT_TRUE(base::ThreadRegistry::PostTask(kUiThreadId, [&] {
        TimerManager::Instance().AddTimer(
            owner, [] {}, 60 * 1000, 1);
        TimerManager::Instance().AddTimer(
            owner, [] {}, kCloseDelayMs, 1);
      }));
    }
    ui.Stop();
  }
}

}  // namespace
}  // namespace ui
