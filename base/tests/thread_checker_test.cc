/*
 * Checks that a ThreadChecker belongs to the thread that first asks, not the one that constructed
 * it, and that in builds with QM_DCHECK_IS_ON a wrong thread aborts.
 */
#include "base/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using base::ThreadChecker;

TEST(ThreadCheckerTest, BindsToTheFirstCheckingThreadUntilDetached) {
  ThreadChecker checker;
  bool other_first = false;
  std::thread([&] { other_first = checker.CalledOnValidThread(); }).join();
  EXPECT_TRUE(other_first);
  EXPECT_FALSE(checker.CalledOnValidThread());

  checker.DetachFromThread();
  EXPECT_TRUE(checker.CalledOnValidThread());
  bool other_again = true;
  std::thread([&] { other_again = checker.CalledOnValidThread(); }).join();
  EXPECT_FALSE(other_again);
}

#if defined(QM_DCHECK_IS_ON)
TEST(ThreadCheckerDeathTest, AWrongThreadAbortsNamingTheFunctionAndBothThreads) {
  // The threadsafe style runs the binary afresh for each death check instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Bound {
    void Touch() { QM_DCHECK_CALLED_ON_VALID_THREAD(checker); }
    QM_THREAD_CHECKER(checker);
  } bound;
  // Binds the checker to the test's thread, so the thread started below is the wrong one.
  bound.Touch();
  EXPECT_DEATH(std::thread([&] { bound.Touch(); }).join(),
               "Touch called on unregistered thread tid [0-9]+, but it belongs to the "
               "unregistered thread that first used it");
  EXPECT_DEATH(QM_DCHECK_ON_THREAD(7),
               "called on unregistered thread tid [0-9]+, but it belongs to framework thread 7");
}
#endif

}  // namespace
