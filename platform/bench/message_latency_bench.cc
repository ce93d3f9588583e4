// Benchmark (not a test): how fast work reaches the UI thread. Prints the median and 99th
// percentile of
//   - a task posted from another thread until it runs on the UI loop (eventfd wake),
//   - a window message posted to a window of the UI thread until its delegate has it (one trip
//     through the X server),
// and the number of times the pump went to sleep while idle for one second.
// Needs DISPLAY.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/message_loop_proxy.h"
#include "platform/native_window.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/x11_ui_message_pump.h"
#include "testing/bench_help.h"

namespace {

using Clock = std::chrono::steady_clock;

void Print(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  std::printf("%-28s median %8.1f us   p99 %8.1f us   (%zu samples)\n", what,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.size());
}

class Receiver : public platform::WindowDelegate {
 public:
  platform::LResult OnWindowMessage(platform::MessageId, platform::WParam,
                                    platform::LParam lparam) override {
    auto sent = Clock::time_point(Clock::duration(lparam));
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    return 0;
  }
  std::vector<double> samples;
};

}  // namespace

const char kUsage[] =
    "Usage: qm_platform_message_bench\n"
    "Prints the median and 99th percentile of a task posted to the UI loop and of a window\n"
    "message through the X server, and the pump's wake-ups while idle. Needs DISPLAY.\n";

int main(int argc, char** argv) {
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  constexpr int kRounds = 2000;
  base::UIMessageLoop loop;
  Receiver receiver;
  platform::NativeWindow window;
  if (!window.Create(platform::NativeWindowOptions{}, &receiver)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  auto proxy = loop.proxy();
  std::vector<double> task_samples;
  std::thread poster([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto sent = Clock::now();
      proxy->PostTask([&task_samples, sent] {
        task_samples.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      });
      platform::PostWindowMessage(window.handle(), 2532, 0,
                                  Clock::now().time_since_epoch().count());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    proxy->PostDelayedTask([&] { loop.QuitWhenIdle(); }, base::TimeDelta::FromMilliseconds(200));
  });
  loop.Run();
  poster.join();
  Print("task from another thread", task_samples);
  Print("window message via X", receiver.samples);

  const uint64_t before = loop.ui_pump()->sleeps();
  loop.PostDelayedTask([&] { loop.QuitWhenIdle(); }, base::TimeDelta::FromSeconds(1));
  loop.Run();
  std::printf("sleeps during 1 s idle: %llu\n",
              static_cast<unsigned long long>(loop.ui_pump()->sleeps() - before));
  return 0;
}
