// The main window continues an unfinished update by itself while the machine is idle and no error
// is marked shown (LauncherModel::errorShown). A failed check's error state is idle: were it ever
// seen without the mark, the window would start a second check under the first box, which fails
// again with a second box. A reader on another thread, as the main window is, watches the error
// state come in many times and never finds it unmarked.
// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "update/states/exception_state.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

// How often the error state comes in: the moment without the mark lasted a few microseconds (the
// refresh posted to the main window), which a reader spinning beside it met in most rounds.
constexpr int kRounds = 2000;

TEST(ErrorShownTest, TheErrorStateIsNeverSeenWithoutItsMark) {
  ASSERT_TRUE(StateEnvironment::Get().Start());
  StateRun run;
  LauncherModel& model = LauncherModel::Instance();
  std::atomic<int> round{0};     // the round the reader may watch; the worker's turn to go on
  std::atomic<int> watched{0};   // the last round the reader has seen to its end
  std::atomic<int> unmarked{0};  // rounds whose error state the reader saw without the mark
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    for (int seen = 0; seen < kRounds && !stop.load();) {
      if (round.load() == seen) continue;
      ++seen;
      // As the main window's refresh reads them: is the machine in its error state, and is the
      // error marked shown?
      while (!stop.load() && model.CurrentStateType() != kExceptionState) {
      }
      if (!model.errorShown.load()) unmarked.fetch_add(1);
      watched.store(seen);
    }
  });
  run.OnWorker([&] {
    for (int i = 1; i <= kRounds; ++i) {
      model.SetState(nullptr);
      model.errorShown.store(false);
      round.store(i);
      model.SetState(std::make_unique<ExceptionState>(-3, "Transfer Failed", "data/a.bin", false));
      while (watched.load() != i) std::this_thread::yield();
    }
    return 0;
  });
  stop.store(true);
  reader.join();
  EXPECT_EQ(unmarked.load(), 0) << "of " << kRounds << " rounds";
  run.OnWorker([&] {
    model.SetState(nullptr);
    return 0;
  });
}

}  // namespace
}  // namespace states_testing
