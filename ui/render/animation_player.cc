/*
 * Turns elapsed time into an integer value and reports it through a callback until the end value
 * is reached. Play ticks once directly and then leaves a timer to call Tick, which asks
 * GetCurrentValue for the position; AnimationPlayer computes that from a profile of speeding up,
 * steady motion and slowing down. Start, Continue and Reverse cancel the weak flag before playing,
 * so an earlier timer cannot tick alongside the new one.
 */
#include "ui/render/animation_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

AnimationPlayerBase::AnimationPlayerBase(TimerManager* timers)
    : timers_(timers ? timers : &TimerManager::Instance()) {}

void AnimationPlayerBase::Init() {
  // -1 marks the duration as unset, which makes ComputeMotionProfile derive it from speed or
  // acceleration.
  total_ = -1;
  start_ = end_ = current_ = 0;
  elapsed_ = 0;
  tick_interval_ = 0;
  last_tick_us_ = 0;
  playing_ = reversed_ = false;
}

void AnimationPlayerBase::Reset() {
  weak_flag_.Cancel();
  Init();
}

void AnimationPlayerBase::Start() {
  weak_flag_.Cancel();
  elapsed_ = 0;
  reversed_ = false;
  Play();
}

// Turns a reversed run round at the mirrored time: 100 ms into a reverse of 250 ms, it goes on
// from 150 ms. A forward run resumes from its elapsed time.
void AnimationPlayerBase::Continue() {
  weak_flag_.Cancel();
  if (reversed_) {
    std::swap(start_, end_);
    current_ = start_;
    elapsed_ = std::max(0.0, total_ - elapsed_);
  }
  reversed_ = false;
  Play();
  first_run_ = false;
}

void AnimationPlayerBase::Reverse() {
  weak_flag_.Cancel();
  if (!reversed_) {
    std::swap(start_, end_);
    current_ = start_;
    elapsed_ = std::max(0.0, total_ - elapsed_);
  }
  // Before any run the mirrored time would be the full duration, and the reverse would end on its
  // first tick; zero makes it run the whole way.
  if (first_run_) elapsed_ = 0;
  reversed_ = true;
  Play();
  first_run_ = false;
}

void AnimationPlayerBase::Play() {
  last_tick_us_ = timers_->Now();
  playing_ = true;
  if (start_ == end_) {
    Complete();
    return;
  }
  int distance = std::abs(end_ - start_);
  // Aims at about one unit per tick: 1000 ms over a distance of 100 gives 10 ms.
  tick_interval_ = total_ > 0 ? total_ / distance : 0;
  if (tick_interval_ <= 0) tick_interval_ = 1;
  Tick();
  // The first tick may already have finished the animation.
  if (!playing_) return;
  timers_->AddTimer(
      weak_flag_.GetWeakFlag(), [this] { Tick(); }, tick_interval_, -1);
}

void AnimationPlayerBase::Tick() {
  int64_t now = timers_->Now();
  // Adds the real time passed, in milliseconds, so a late tick skips values instead of stretching
  // the animation.
  elapsed_ += (now - last_tick_us_) / 1000.0;
  last_tick_us_ = now;
  int value = GetCurrentValue();
  // The end test runs with or without a value callback, so every animation completes.
  if ((start_ < end_ && value >= end_) || (end_ < start_ && value <= end_)) {
    current_ = end_;
    if (value_callback_) value_callback_(end_);
    Complete();
    return;
  }
  if (value != current_ && value_callback_) value_callback_(value);
  current_ = value;
}

void AnimationPlayerBase::Complete() {
  // Stop first: the completion callback may delete this player (a control hiding itself).
  weak_flag_.Cancel();
  playing_ = false;
  if (complete_callback_) {
    // The copy stays alive during the call even if the callback destroys the player and its
    // members.
    CompleteCallback done = complete_callback_;
    done();
  }
}

AnimationPlayer::AnimationPlayer(TimerManager* timers) : AnimationPlayerBase(timers) {
  AnimationPlayer::Init();
}

void AnimationPlayer::Init() {
  AnimationPlayerBase::Init();
  r1_ = r3_ = 0;
  t1_ = v_ = t2_ = t3_ = k1_ = k3_ = slow_down_speed_ = 0;
  max_total_ = 1000000;
}

bool AnimationPlayer::ComputeMotionProfile() {
  const double d_total = std::abs(double(end_) - start_);
  int T = total_;
  // The second pass runs only when the derived duration was over the maximum; T is then fixed and
  // the coefficients are worked out from it.
  for (int pass = 0; pass < 2; ++pass) {
    if (r1_ == 0 && r3_ == 0) {  // constant speed only
      if (T == -1) {
        if (!(v_ > 0)) return false;
        double t = d_total / v_;
        T = t > max_total_ ? max_total_ : static_cast<int>(t);
      } else {
        if (T <= 0) return false;
        v_ = d_total / T;
      }
      t1_ = t3_ = 0;
      t2_ = T;
      total_ = T;
      return true;
    }
    const double middle = 1 - r1_ - r3_;
    if (T != -1) {
      if (T <= 0) return false;
      if (r1_ != 0)
        k1_ = d_total / ((2 * middle * r1_ + r1_ * r1_ + r3_ * r1_) * double(T) * T);
      else
        k3_ = -d_total / ((2 * middle * r3_ + r3_ * r3_ + r3_ * r1_) * double(T) * T);
    }
    double d = 0;
    if (k1_ != 0 && r1_ != 0) {
      // d times 2T is the speed reached after speeding up, and k3_ is chosen so that slowing down
      // brings exactly that speed to zero.
      d = k1_ * r1_;
      if (r3_ != 0) k3_ = -k1_ * r1_ / r3_;
    } else if (k3_ != 0 && r3_ != 0) {
      d = -k3_ * r3_;
      if (r1_ != 0) k1_ = d / r1_;
    }
    if (T == -1) {
      double denominator = k1_ * r1_ * r1_ + 2 * middle * d - k3_ * r3_ * r3_;
      if (!(denominator > 0) || !std::isfinite(denominator)) return false;
      // With k1_ 0.00084, ratios 0.3 and 0.7 and a distance of 100, the denominator is 0.000252
      // and the duration 629 ms.
      double t = std::sqrt(d_total / denominator);
      if (t > max_total_) {
        T = max_total_;  // too slow: fit the maximum and derive the rest again
        continue;
      }
      T = static_cast<int>(t);
    }
    if (T <= 0) return false;
    v_ = 2 * d * T;
    slow_down_speed_ = v_;
    t1_ = T * r1_;
    t3_ = T * r3_;
    t2_ = T - t1_ - t3_;
    total_ = T;
    return true;
  }
  return false;
}

void AnimationPlayer::Play() {
  if (start_ != end_ && !ComputeMotionProfile()) {
    // Timing undefined: go straight to the end rather than divide by zero or tick forever.
    total_ = 0;
  }
  AnimationPlayerBase::Play();
}

int AnimationPlayer::GetCurrentValue() {
  const double t = elapsed_;
  // Also the path for a total_ of 0, which Play sets when no profile can be computed.
  if (t >= total_) return end_;
  double s;
  if (t <= t1_) {
    s = k1_ * t * t;
  } else if (t <= t1_ + t2_) {
    s = (t - t1_) * v_ + k1_ * t1_ * t1_;
  } else {
    double t3 = t - t1_ - t2_;
    s = k1_ * t1_ * t1_ + t2_ * v_ + k3_ * t3 * t3 + slow_down_speed_ * t3;
  }
  const double distance = std::abs(double(end_) - start_);
  s = std::clamp(s, 0.0, distance);  // rounding never carries past the end
  int step = static_cast<int>(s);
  // The distance is cut to whole units: 75 ms into 250 ms from 0 to 255, s is 76.5 and the value
  // 76; from 255 to 0 it is 179.
  return end_ > start_ ? start_ + step : start_ - step;
}

}  // namespace ui
