#include "base/observer_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Named {
  std::string name;
  std::string* log;
  void Call() { *log += name; }
};

TEST(ObserverListTest, ChangesDuringANotificationAreSafe) {
  std::string log;
  Named a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log};
  base::ObserverList<Named> list;
  list.AddObserver(&a);
  list.AddObserver(&b);
  list.AddObserver(&c);

  // While a is notified it removes b (skipped from then on) and adds d (reached this time).
  list.Notify([&](Named& o) {
    o.Call();
    if (&o == &a) {
      list.RemoveObserver(&b);
      list.AddObserver(&d);
    }
  });
  EXPECT_EQ(log, "acd");

  log.clear();
  list.Notify([](Named& o) { o.Call(); });
  EXPECT_EQ(log, "acd");

  list.RemoveObserver(&a);
  list.RemoveObserver(&c);
  list.RemoveObserver(&d);
  EXPECT_TRUE(list.empty());
}

}  // namespace
