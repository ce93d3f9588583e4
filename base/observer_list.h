#pragma once

#include <algorithm>
#include <vector>

namespace base {

// Something that removes its dead entries later, once nobody walks it any more.
class LazyEraser {
 public:
  virtual ~LazyEraser() = default;
  virtual void Compact() = 0;
};

// A list of observers that may be changed while it is being notified: an observer removed during
// a notification is nulled in place and swept out when the outermost notification ends; one
// added during a notification is reached by that notification too.
template <typename Observer>
class ObserverList : public LazyEraser {
 public:
  void AddObserver(Observer* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
      observers_.push_back(observer);
  }

  void RemoveObserver(Observer* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end()) return;
    if (notify_depth_ > 0)
      *it = nullptr;
    else
      observers_.erase(it);
  }

  // Calls `fn(observer)` on every live observer in list order.
  template <typename Fn>
  void Notify(Fn&& fn) {
    ++notify_depth_;
    for (size_t i = 0; i < observers_.size(); ++i) {
      if (Observer* observer = observers_[i]) fn(*observer);
    }
    --notify_depth_;
    if (notify_depth_ < 1) Compact();
  }

  void Compact() override {
    if (notify_depth_ > 0) return;
    observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
  }

  bool empty() const {
    return std::all_of(observers_.begin(), observers_.end(), [](Observer* o) { return !o; });
  }

 private:
  std::vector<Observer*> observers_;
  int notify_depth_ = 0;
};

}  // namespace base
