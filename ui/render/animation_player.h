#pragma once

// Value animations: an integer moves from a start value to an end value over time, reported
// through a callback on each timer tick, the end value last, then a completion callback.
// AnimationPlayer moves with three phases: speeding up, constant speed, slowing down.

#include <functional>

#include "base/weak_callback.h"
#include "ui/render/timer_manager.h"

namespace ui {

class AnimationPlayerBase : public base::SupportWeakCallback {
 public:
  using ValueCallback = std::function<void(int)>;
  using CompleteCallback = std::function<void()>;

  // Ticks come from `timers` (the UI thread's manager by default), which must outlive the
  // player.
  explicit AnimationPlayerBase(TimerManager* timers = nullptr);
  ~AnimationPlayerBase() override = default;

  // Back to the initial values (not playing, 0 → 0, total -1); callbacks stay.
  virtual void Init();
  // Cancels pending ticks, then Init.
  void Reset();
  // From the start value, forward.
  void Start();
  // Drops pending ticks; values and flags stay.
  void Stop() { weak_flag_.Cancel(); }
  // Towards the configured end, resuming from the mirrored time when it turns a reverse around.
  void Continue();
  // Towards the configured start; a first Reverse plays the whole way back from the end.
  void Reverse();

  virtual int GetCurrentValue() = 0;

  void SetStartValue(int value) { start_ = value; }
  void SetEndValue(int value) { end_ = value; }
  int GetStartValue() const { return start_; }
  int GetEndValue() const { return end_; }
  // Total time in ms; -1 = derived from the motion parameters.
  void SetTotalMillSeconds(int total) { total_ = total; }
  int GetTotalMillSeconds() const { return total_; }
  void SetCallback(ValueCallback callback) { value_callback_ = std::move(callback); }
  void SetCompleteCallback(CompleteCallback callback) { complete_callback_ = std::move(callback); }
  bool IsPlaying() const { return playing_; }
  int GetCurrentRawValue() const { return current_; }
  double GetElapsedMs() const { return elapsed_; }

 protected:
  virtual void Play();
  void Tick();
  void Complete();
  TimerManager* timers() { return timers_; }

  int start_ = 0;
  int end_ = 0;
  int current_ = 0;
  int total_ = -1;
  double elapsed_ = 0;
  int tick_interval_ = 0;
  bool first_run_ = true;
  bool playing_ = false;
  bool reversed_ = false;
  int64_t last_tick_us_ = 0;

 private:
  TimerManager* timers_;
  ValueCallback value_callback_;
  CompleteCallback complete_callback_;
  base::WeakCallbackFlag weak_flag_;  // cancels this player's pending ticks
};

class AnimationPlayer : public AnimationPlayerBase {
 public:
  explicit AnimationPlayer(TimerManager* timers = nullptr);

  void Init() override;
  int GetCurrentValue() override;

  // k1: distance = k1 × t² while speeding up.
  void SetAcceleration(double k1) { k1_ = k1; }
  // k3 (negative): distance = k3 × t'² + v × t' while slowing down.
  void SetDeceleration(double k3) { k3_ = k3; }
  // Fractions of the total time spent speeding up and slowing down.
  void SetSpeedUpRatio(double r1) { r1_ = r1; }
  void SetSpeedDownRatio(double r3) { r3_ = r3; }
  void SetMaxTotalMillSeconds(int max_total) { max_total_ = max_total; }

  // Derives the missing values of the profile; false when the parameters leave the timing
  // undefined (no total, speed or acceleration to derive it from).
  bool ComputeMotionProfile();
  double t1() const { return t1_; }
  double t2() const { return t2_; }
  double t3() const { return t3_; }
  double v() const { return v_; }
  double k1() const { return k1_; }
  double k3() const { return k3_; }

 protected:
  void Play() override;

 private:
  double r1_ = 0, r3_ = 0;
  double t1_ = 0, v_ = 0, t2_ = 0, t3_ = 0;
  double k1_ = 0, k3_ = 0;
  double slow_down_speed_ = 0;
  int max_total_ = 1000000;
};

}  // namespace ui
