// A window's rest: when its pixels and its images go back, as paints come and stop.

#include "ui/core/paint_rest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/render/timer_manager.h"

namespace ui {
namespace {

class PaintRestTest : public ::testing::Test {
 protected:
  // Moves the clock by |ms| in frame-sized steps, running what comes due.
  void Advance(unsigned ms) {
    for (unsigned step = 0; step < ms; step += 16) {
      nowUs_ += std::min(16u, ms - step) * 1000;
      timers_.Poll();
    }
  }

  std::int64_t nowUs_ = 1'000'000;
  TimerManager timers_{[this] { return nowUs_; }, [](std::int64_t) {}};
  std::string given_;  // "P" for each time the pixels went, "I" for the images
  PaintRest rest_{[this]() -> TimerManager& { return timers_; }, [this] { given_ += 'P'; },
                  [this] { given_ += 'I'; }};
};

TEST_F(PaintRestTest, PixelsGoAfterARestImagesAfterALongOneAndAPaintStartsBothAgain) {
  constexpr unsigned kPixels = PaintRest::kPixelsRestMs;
  constexpr unsigned kImages = PaintRest::kImagesRestMs;
  // Paints more often than the rest period: nothing goes, however long they keep coming.
  for (int i = 0; i < 10; ++i) {
    rest_.Painted();
    Advance(kPixels * 2 / 3);
  }
  EXPECT_EQ(given_, "");

  // Quiet: the pixels go within two rest periods of the last paint, the images once the long
  // rest has passed, each once.
  Advance(kPixels * 2);
  EXPECT_EQ(given_, "P");
  Advance(kImages);
  EXPECT_EQ(given_, "PI");
  Advance(kImages * 2);
  EXPECT_EQ(given_, "PI");

  // A paint after the pixels went: the wait for the images starts again from it.
  rest_.Painted();
  Advance(kPixels + 16);
  EXPECT_EQ(given_, "PIP");
  rest_.Painted();  // while waiting for the images
  Advance(kImages - kPixels);
  EXPECT_EQ(given_, "PIPP") << "the paint put the images' rest back to its start";
  Advance(kPixels + 32);
  EXPECT_EQ(given_, "PIPPI");

  // Stopped (the window goes): nothing more, whatever was armed.
  rest_.Painted();
  rest_.Stop();
  Advance(kImages * 2);
  EXPECT_EQ(given_, "PIPPI");
}

}  // namespace
}  // namespace ui
