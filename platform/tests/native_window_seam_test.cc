// The headless window behind the UI framework's tests and tools, and the DPI reading.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/message_loop.h"
#include "platform/display_dpi.h"
#include "platform/native_window_seam.h"

namespace {

// Keeps only the message ids, in order of arrival; the parameters are dropped, so tests tell
// messages apart by id alone.
struct Recorder : platform::WindowDelegate {
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam,
                                    platform::LParam) override {
    messages.push_back(message);
    return 0;
  }
  std::vector<platform::MessageId> messages;
};

// The quit request is itself a task queued behind whatever was posted earlier, so those messages
// are delivered first and Run then returns instead of waiting for more work.
void RunPending(base::MessageLoop& loop) {
  loop.PostTask([&loop] { loop.QuitWhenIdle(); });
  loop.Run();
}

TEST(HeadlessWindowTest, PostedMessagesRunInOrderAndNotAfterTheWindowIsGone) {
  base::MessageLoop loop;
  Recorder recorder;
  auto window = platform::CreateHeadlessWindow({}, &recorder);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->PostToSelf(3, 0, 0));
  EXPECT_TRUE(window->PostToSelf(1, 0, 0));
  EXPECT_TRUE(window->PostToSelf(2, 0, 0));
  EXPECT_TRUE(recorder.messages.empty());  // never inside the poster's call
  RunPending(loop);
  EXPECT_EQ(recorder.messages, (std::vector<platform::MessageId>{3, 1, 2}));
  // Message 4 is still queued when its window is destroyed; the count staying at 3 shows it was
  // dropped rather than delivered to the recorder.
  window->PostToSelf(4, 0, 0);
  window.reset();
  RunPending(loop);
  EXPECT_EQ(recorder.messages.size(), 3u);
}

TEST(HeadlessWindowTest, InvalidationsCollectIntoOneClippedDamageRectangle) {
  Recorder recorder;
  platform::NativeWindowOptions options;
  options.width = 100;
  options.height = 50;
  auto window = platform::CreateHeadlessWindow(options, &recorder, {0, 0, 800, 600});
  window->Invalidate({10, 10, 20, 20});
  window->Invalidate({30, 5, 40, 15});
  window->Invalidate({90, 40, 200, 200});
  // The union runs from the least left and top, 10 and 5, to the greatest right and bottom, 200
  // and 200, which the 100 by 50 client area cuts to 100 and 50.
  EXPECT_EQ(window->GetUpdateRect(), (platform::Rect{10, 5, 100, 50}));
  window->Validate();
  EXPECT_TRUE(window->GetUpdateRect().IsEmpty());
  EXPECT_EQ(window->GetWorkArea(), (platform::Rect{0, 0, 800, 600}));
  // Rectangles hold edges, not sizes: 65 - 5 and 46 - 6 give a 60 by 40 client area, whose own
  // origin stays at 0,0.
  window->SetWindowRect({5, 6, 65, 46});
  EXPECT_EQ(window->GetClientRect(), (platform::Rect{0, 0, 60, 40}));
}

TEST(DisplayDpiTest, EnvironmentOverrideElseNinetySixWithoutDisplay) {
  const char* display = std::getenv("DISPLAY");
  // Copied before unsetenv, because the pointer from getenv need not stay valid once the
  // environment changes.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  struct Case {
    const char* value;
    int dpi;
  };
  // A fraction comes back as a whole number, 120.4 as 120. A number as small as 5, text and an
  // empty value all count as no override and give 96.
  for (const Case& c :
       {Case{"144", 144}, Case{"120.4", 120}, Case{"5", 96}, Case{"abc", 96}, Case{"", 96}}) {
    setenv("QM_DPI", c.value, 1);
    EXPECT_EQ(platform::ReadDisplayDpi(), c.dpi) << c.value;
  }
  unsetenv("QM_DPI");
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
