#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace base {

// The liveness token of an object that hands out weak callbacks. It carries no data: only
// whether an owner still holds it matters.
class WeakFlag {};

// A callable bound to an object's liveness token: calling it does nothing (and returns the
// result type's default value) once the object is destroyed or its flag cancelled.
//
// The check is not synchronised with the owner's destruction: destroy the owner on the thread
// that runs its callbacks.
template <typename F>
class WeakCallback {
 public:
  WeakCallback(std::weak_ptr<WeakFlag> flag, F callable)
      : flag_(std::move(flag)), callable_(std::move(callable)) {}

  // Converts between callable types, e.g. from a lambda to a base::Task.
  template <typename G, typename = std::enable_if_t<!std::is_same_v<F, G> &&
                                                    std::is_constructible_v<F, const G&>>>
  WeakCallback(const WeakCallback<G>& other)  // NOLINT(google-explicit-constructor)
      : flag_(other.flag()), callable_(other.callable()) {}

  template <typename... Args>
  std::invoke_result_t<F&, Args...> operator()(Args&&... args) const {
    using Result = std::invoke_result_t<F&, Args...>;
    if (Expired()) {
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result{};
      }
    }
    return callable_(std::forward<Args>(args)...);
  }

  // True once the owner is gone or its flag was cancelled.
  bool Expired() const { return flag_.expired(); }

  const std::weak_ptr<WeakFlag>& flag() const { return flag_; }
  const F& callable() const { return callable_; }

 private:
  std::weak_ptr<WeakFlag> flag_;
  mutable F callable_;  // called like std::function calls its target: mutable lambdas work
};

// Base of every object that hands out weak callbacks. Its token is made on first use and dropped
// by the destructor, so callbacks bound to the object stop calling.
class SupportWeakCallback {
 public:
  SupportWeakCallback() = default;
  // A copy gets a token of its own, so callbacks bound to the original still expire with it.
  SupportWeakCallback(const SupportWeakCallback&) {}
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): copies no token, so nothing to guard
  SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
  virtual ~SupportWeakCallback() = default;

  // The object's token, made first when it has none.
  std::weak_ptr<WeakFlag> GetWeakFlag();

  template <typename F>
  WeakCallback<std::decay_t<F>> BindWeak(F&& callable) {
    return WeakCallback<std::decay_t<F>>(GetWeakFlag(), std::forward<F>(callable));
  }

 protected:
  // Expires every callback bound so far; the next bind makes a fresh token.
  void DropWeakFlag() { flag_.reset(); }

 private:
  std::shared_ptr<WeakFlag> flag_;
};

// A stand-alone cancellation handle for timers and delayed tasks of an object that lives on.
class WeakCallbackFlag : public SupportWeakCallback {
 public:
  // Callbacks bound before the call stop calling; ones bound afterwards run.
  void Cancel() { DropWeakFlag(); }
};

}  // namespace base
