#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

// Run asks to be joined on its own thread, then keeps using its members: the owner's later
// destruction must still wait for it, not find a thread that was let go.
class SelfJoiningThread : public base::Thread {
 public:
  explicit SelfJoiningThread(std::shared_future<void> go, std::atomic<bool>* finished)
      : go_(std::move(go)), finished_(finished) {}
  ~SelfJoiningThread() override { Join(); }

 protected:
  void Run() override {
    Join();
    go_.wait();
    counter_ += 1;  // a member, after the self-join
    finished_->store(counter_ == 1);
  }

 private:
  std::shared_future<void> go_;
  std::atomic<bool>* finished_;
  int counter_ = 0;
};

TEST(ThreadTest, AJoinOnItsOwnThreadLeavesTheOwnersJoinToWait) {
  std::promise<void> go;
  std::atomic<bool> finished{false};
  auto thread = std::make_unique<SelfJoiningThread>(go.get_future().share(), &finished);
  ASSERT_TRUE(thread->Create());
  go.set_value();
  thread.reset();
  EXPECT_TRUE(finished.load());
}

class SelfDestroyingThread : public base::Thread {
 protected:
  void Run() override { delete this; }
};

TEST(ThreadDeathTest, DestroyingTheObjectOnItsOwnThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* thread = new SelfDestroyingThread;
        thread->Create();
        thread->Join();
      },
      "destroyed on its own thread");
}

}  // namespace
