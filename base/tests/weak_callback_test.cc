/*
 * Checks that a weak callback runs while its owner still holds the token it was bound to, and
 * stops once the owner is destroyed or the flag cancelled. The lambdas write to locals of the
 * test, so the locals show which calls got through.
 */
#include "base/weak_callback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/task.h"

namespace {

using base::SupportWeakCallback;

class Owner : public SupportWeakCallback {
 public:
  int calls = 0;
};

TEST(WeakCallbackTest, ExpiresWithItsOwnerAndReturnsDefaults) {
  auto owner = std::make_unique<Owner>();
  int calls = 0;
  auto as_void = owner->BindWeak([&calls] { ++calls; });
  auto as_int = owner->BindWeak([&calls](int add) { return calls += add; });
  auto as_bool = owner->BindWeak([] { return true; });
  auto as_pointer = owner->BindWeak([&calls] { return &calls; });
  auto as_string = owner->BindWeak([] { return std::string("alive"); });

  as_void();
  EXPECT_EQ(as_int(10), 11);
  EXPECT_TRUE(as_bool());
  EXPECT_EQ(as_pointer(), &calls);
  EXPECT_EQ(as_string(), "alive");

  owner.reset();
  as_void();
  EXPECT_EQ(as_int(10), 0);
  EXPECT_FALSE(as_bool());
  EXPECT_EQ(as_pointer(), nullptr);
  EXPECT_EQ(as_string(), "");
  // 1 from as_void plus 10 from as_int; the calls after the reset added nothing.
  EXPECT_EQ(calls, 11);
  EXPECT_TRUE(as_void.Expired());
}

TEST(WeakCallbackTest, CancelExpiresEarlierBindsOnly) {
  base::WeakCallbackFlag flag;
  std::string log;
  auto before = flag.BindWeak([&log] { log += "before "; });
  // The task carries the token along with the lambda, so the Cancel below silences it too.
  base::Task before_as_task = before;
  flag.Cancel();
  auto after = flag.BindWeak([&log] { log += "after "; });
  before();
  before_as_task();
  after();
  EXPECT_EQ(log, "after ");
}

TEST(WeakCallbackTest, ACopiedOwnerHasATokenOfItsOwn) {
  auto original = std::make_unique<Owner>();
  int calls = 0;
  auto bound_to_original = original->BindWeak([&calls] { ++calls; });
  auto copy = std::make_unique<Owner>(*original);
  auto bound_to_copy = copy->BindWeak([&calls] { calls += 100; });

  original.reset();
  bound_to_original();  // its owner is gone, whatever the copy does
  bound_to_copy();
  EXPECT_EQ(calls, 100);
}

TEST(WeakCallbackTest, ConvertsToATaskAndKeepsMutableState) {
  Owner owner;
  int last = 0;
  base::WeakCallback<base::Task> task = owner.BindWeak([&last, n = 0]() mutable { last = ++n; });
  // The counter n is part of the callable, so two calls through the same task take it from 0 to 2.
  base::Task plain = task;
  plain();
  plain();
  EXPECT_EQ(last, 2);
}

}  // namespace
