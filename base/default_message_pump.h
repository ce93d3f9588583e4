#pragma once

#include <cstdint>

#include "base/auto_reset_event.h"
#include "base/message_pump.h"

namespace base {

// The pump of worker threads: sleeps on an auto-reset event, with a timeout when a delayed task
// is waiting.
class DefaultMessagePump : public MessagePump {
 public:
  DefaultMessagePump() = default;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void Wake() override;
  void WakeAt(const int64_t& run_time) override;

 private:
  AutoResetEvent event_;
  bool should_quit_ = false;
  int64_t delayed_run_time_ = 0;
};

}  // namespace base
