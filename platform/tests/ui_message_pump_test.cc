// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/loop_clock.h"
#include "base/message_loop_proxy.h"
#include "platform/io_watcher.h"
#include "platform/native_window.h"
#include "platform/quit_message.h"
#include "platform/testing/private_x_server.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/x11_ui_message_pump.h"

namespace platform {
namespace {

class CountingWindow : public WindowDelegate {
 public:
  LResult OnWindowMessage(MessageId message, WParam wparam, LParam) override {
    threads.push_back(std::this_thread::get_id());
    if (message == kQuitRequest) PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  static constexpr MessageId kQuitRequest = 9000;
  std::vector<std::thread::id> threads;
};

class UiMessagePumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ClearQuitMessage();
    loop_ = std::make_unique<base::UIMessageLoop>();
    NativeWindowOptions options;
    ASSERT_TRUE(window_.Create(options, &delegate_));
  }
  void TearDown() override {
    window_.Destroy();
    loop_.reset();
    ClearQuitMessage();
  }

  // Ends the run once |count| window messages arrived; they travel through the X server, so
  // they may still be on their way when the tasks are done.
  void QuitWhenMessagesArrived(size_t count) {
    if (delegate_.threads.size() >= count) {
      loop_->QuitWhenIdle();
      return;
    }
    loop_->PostDelayedTask([this, count] { QuitWhenMessagesArrived(count); },
                           base::TimeDelta::FromMilliseconds(1));
  }

  platform_testing::PrivateXServer server_;
  std::unique_ptr<base::UIMessageLoop> loop_;
  CountingWindow delegate_;
  NativeWindow window_;
};

TEST_F(UiMessagePumpTest, WorkerTasksRunOnTheUiThreadWhileXEventsFlow) {
  const std::thread::id ui_thread = std::this_thread::get_id();
  auto proxy = loop_->proxy();
  std::vector<std::thread::id> task_threads;
  const WindowHandle window = window_.handle();
  constexpr int kCount = 200;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      proxy->PostTask([&] { task_threads.push_back(std::this_thread::get_id()); });
      PostWindowMessage(window, 2129, i, i);
    }
    proxy->PostTask([&] { QuitWhenMessagesArrived(kCount); });
  });
  loop_->Run();
  worker.join();
  ASSERT_EQ(task_threads.size(), static_cast<size_t>(kCount));
  ASSERT_EQ(delegate_.threads.size(), static_cast<size_t>(kCount));
  for (auto id : task_threads) EXPECT_EQ(id, ui_thread);
  for (auto id : delegate_.threads) EXPECT_EQ(id, ui_thread);
}

TEST_F(UiMessagePumpTest, BurstOfPostsWakesOnce) {
  auto proxy = loop_->proxy();
  std::mutex lock;
  std::condition_variable changed;
  bool burst_done = false;
  int ran = 0;
  uint64_t wakes_before = 0;
  loop_->PostTask([&] {
    // The UI thread is busy while the worker posts its burst.
    wakes_before = loop_->ui_pump()->wake_signals();
    std::thread worker([&] {
      for (int i = 0; i < 1000; ++i) proxy->PostTask([&] { ++ran; });
      proxy->PostTask([&] { loop_->QuitWhenIdle(); });
      std::lock_guard<std::mutex> hold(lock);
      burst_done = true;
      changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return burst_done; });
    hold.unlock();
    worker.join();
  });
  loop_->Run();
  EXPECT_EQ(ran, 1000);
  EXPECT_EQ(loop_->ui_pump()->wake_signals() - wakes_before, 1u);
}

TEST_F(UiMessagePumpTest, IdlePumpSleepsInsteadOfSpinning) {
  // Nothing to do for 300 ms but wait for one delayed task: a spinning pump would go round
  // thousands of times; a sleeping one sleeps once or a few times.
  loop_->PostDelayedTask([&] { loop_->QuitWhenIdle(); }, base::TimeDelta::FromMilliseconds(300));
  const uint64_t sleeps_before = loop_->ui_pump()->sleeps();
  loop_->Run();
  EXPECT_LE(loop_->ui_pump()->sleeps() - sleeps_before, 5u);
}

TEST_F(UiMessagePumpTest, WatchedDescriptorWakesTheLoopAndIsDrainedPassByPass) {
  // A pipe stands for the session bus: bytes written on another thread wake the sleeping loop;
  // the watcher takes one byte per call and is asked again while it reports work.
  struct PipeWatcher : IoWatcher {
    int fds[2] = {-1, -1};
    int taken = 0;
    base::UIMessageLoop* loop = nullptr;
    int WatchedDescriptor() override { return fds[0]; }
    short WatchedEvents() override { return POLLIN; }
    int WatchedTimeoutMs() override { return -1; }
    bool OnIoReady() override {
      char byte;
      if (read(fds[0], &byte, 1) != 1) return false;
      if (++taken == 3) loop->QuitWhenIdle();
      return true;
    }
  } watcher;
  ASSERT_EQ(pipe2(watcher.fds, O_NONBLOCK | O_CLOEXEC), 0);
  watcher.loop = loop_.get();
  ASSERT_TRUE(AddUiIoWatcher(&watcher));
  std::thread writer([&] {
    // Written at once: one wake, three bytes.
    EXPECT_EQ(write(watcher.fds[1], "abc", 3), 3);
  });
  loop_->Run();
  writer.join();
  EXPECT_EQ(watcher.taken, 3);
  RemoveUiIoWatcher(&watcher);
  close(watcher.fds[0]);
  close(watcher.fds[1]);
  std::thread no_loop([&] { EXPECT_FALSE(AddUiIoWatcher(&watcher)); });
  no_loop.join();
}

TEST_F(UiMessagePumpTest, DelayedTaskNeverRunsEarly) {
  std::vector<int64_t> lateness;
  int remaining = 20;
  std::function<void()> post_next = [&] {
    const int64_t posted = base::NowMicroseconds();
    loop_->PostDelayedTask(
        [&, posted] {
          lateness.push_back(base::NowMicroseconds() - posted - 3000);
          if (--remaining == 0) {
            loop_->QuitWhenIdle();
          } else {
            post_next();
          }
        },
        base::TimeDelta::FromMilliseconds(3));
  };
  post_next();
  loop_->Run();
  ASSERT_EQ(lateness.size(), 20u);
  for (int64_t late : lateness) EXPECT_GE(late, 0);
}

TEST_F(UiMessagePumpTest, QuitMessageEndsNestedAndEnclosingRun) {
  bool nested_returned = false;
  loop_->PostTask([&] {
    // A nested loop, as a modal dialog would run: tasks wait, X events still flow.
    PostWindowMessage(window_.handle(), CountingWindow::kQuitRequest, 7, 0);
    loop_->Run();
    nested_returned = true;
  });
  loop_->PostDelayedTask([] { ADD_FAILURE() << "the outer run kept going"; },
                         base::TimeDelta::FromSeconds(30));
  loop_->Run();
  EXPECT_TRUE(nested_returned);
  int code = -1;
  EXPECT_TRUE(IsQuitMessagePending(&code));
  EXPECT_EQ(code, 7);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(UiMessagePumpWithoutDisplayTest, TasksStillRun) {
  // A launcher started without a display still runs its tasks (and shows nothing).
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  std::thread ui([] {
    base::UIMessageLoop loop;
    int ran = 0;
    loop.PostTask([&] { ++ran; });
    loop.PostDelayedTask([&] { loop.QuitWhenIdle(); }, base::TimeDelta::FromMilliseconds(2));
    loop.Run();
    EXPECT_EQ(ran, 1);
  });
  ui.join();
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace platform
