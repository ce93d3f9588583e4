#pragma once

#include <functional>
#include <map>
#include <memory>

#include "base/weak_callback.h"

namespace web_comp {

// Callables waiting for something to happen. Adding one returns a remover that takes it out
// again while the list lives; running calls every entry in the order they were added (two
// queued page loads must end on the later one).
template <typename F>
class UnregistedCallbackList : public virtual base::SupportWeakCallback {
 public:
  std::function<void()> AddCallback(const F& callable) {
    int id = next_id_++;
    entries_[id] = std::make_shared<F>(callable);
    auto remover = this->BindWeak([this, id] { entries_.erase(id); });
    return [remover] { remover(); };
  }
  template <typename... Args>
  void Run(Args&&... args) {
    // A copy: an entry may add or remove entries while it runs.
    auto entries = entries_;
    for (auto& [id, callable] : entries) (*callable)(args...);
  }
  void Clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  int next_id_ = 0;
  std::map<int, std::shared_ptr<F>> entries_;
};

}  // namespace web_comp
