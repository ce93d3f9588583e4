#pragma once

// What the UI benchmarks do between measured steps: let the X server catch up, and run the UI loop
// until a condition holds. The loop is looked at every 100 microseconds, finer than the test kit's
// waits, since the time until the condition holds is what is measured.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>

#include "base/message_loop.h"
#include "base/time_delta.h"
#include "platform/x11/x_connection.h"

namespace bench_common {

// Waits until the server has handled every request sent so far.
inline void Sync() { XSync(platform::x11::XConnection::ForCurrentThread()->display(), False); }

// Runs |loop| until |done| holds (5 s at most); whether it held.
inline bool Pump(base::MessageLoop& loop, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  bool result = false;
  std::function<void()> check = [&] {
    if (done() || Clock::now() > deadline) {
      result = done();
      loop.QuitWhenIdle();
      return;
    }
    loop.PostDelayedTask(check, base::TimeDelta::FromMicroseconds(100));
  };
  loop.PostTask(check);
  loop.Run();
  return result;
}

}  // namespace bench_common
