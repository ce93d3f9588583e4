// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/game/window_messenger.h"

namespace {

using game_testing::TwoThreads;

TEST(ResolveMsgBoxTest, IdsWinOverTexts) {
  MsgBoxRequest request;
  request.titleId = L"STRING_ERROR_NOTICE";
  request.titleText = L"ignored";
  request.contentText = L"Not enough disk space.";
  request.button2Id = L"STRING_CONFIRM";
  request.button1Text = L"ignored too";
  MsgBoxContent box = ResolveMsgBox(request);
  EXPECT_EQ(box.title, (DialogText{L"STRING_ERROR_NOTICE", true}));
  EXPECT_EQ(box.content, (DialogText{L"Not enough disk space.", false}));
  // One button id given: both buttons take ids, the other one stays without a caption.
  EXPECT_EQ(box.button1, (DialogText{L"", true}));
  EXPECT_EQ(box.button2, (DialogText{L"STRING_CONFIRM", true}));
  EXPECT_EQ(box.detail, DialogText{});

  MsgBoxRequest literal;
  literal.button1Text = L"No";
  literal.button2Text = L"Yes";
  box = ResolveMsgBox(literal);
  EXPECT_EQ(box.button1, (DialogText{L"No", false}));
  EXPECT_EQ(box.button2, (DialogText{L"Yes", false}));

  DetailMsgBoxRequest detail;
  detail.detailText = L"-3\nRequest Failed:(https://x)";
  EXPECT_EQ(ResolveMsgBox(detail).detail, (DialogText{L"-3\nRequest Failed:(https://x)", false}));
}

// Stands in for the dialog windows: answers every box with a scripted value, the way a box does
// after it closed (a task on the UI thread).
class ScriptedPresenter : public DialogPresenter {
 public:
  bool IsUiWindow(platform::WindowHandle window) override { return window == knownWindow; }
  bool ShowMsgBox(platform::WindowHandle owner, const MsgBoxContent& box,
                  DialogResultCallback onResult) override {
    std::lock_guard<std::mutex> hold(lock);
    owners.push_back(owner);
    shown.push_back(box);
    if (!canCreate) return false;
    base::ThreadRegistry::PostTask(kMainThreadId, [onResult, answer = answer] {
      if (onResult) onResult(answer);
    });
    return true;
  }
  bool ShowOptionsBox(platform::WindowHandle owner, const OptionsBoxRequest&,
                      DialogResultCallback onResult) override {
    std::lock_guard<std::mutex> hold(lock);
    owners.push_back(owner);
    if (!canCreate) return false;
    base::ThreadRegistry::PostTask(kMainThreadId, [onResult, answer = answer] {
      if (onResult) onResult(answer);
    });
    return true;
  }

  std::mutex lock;
  platform::WindowHandle knownWindow = 0;
  bool canCreate = true;
  int answer = 1;
  std::vector<platform::WindowHandle> owners;
  std::vector<MsgBoxContent> shown;
};

class DialogRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(threads_.Start()); }
  void TearDown() override { threads_.Stop(); }

  struct Answer {
    int value;
    bool onUiThread;
  };

  // Posts |request| from the worker and waits for its answer.
  template <typename Request>
  Answer Ask(Request request) {
    auto answer = std::make_shared<std::promise<Answer>>();
    request.onResult = [answer](int value) {
      answer->set_value({value, base::ThreadRegistry::CurrentThreadId() == kMainThreadId});
    };
    threads_.RunOn(kMiscThreadId, [&] {
      requests_.Post(request);
      return 0;
    });
    return answer->get_future().get();
  }

  TwoThreads threads_;
  WindowMessenger messenger_;
  DialogRequests requests_{messenger_};
  ScriptedPresenter presenter_;
};

TEST_F(DialogRequestsTest, AnswersComeBackOnTheUiThread) {
  requests_.SetPresenter(&presenter_);
  // The main window as the UI knows it; registering it needs no X window here.
  presenter_.knownWindow = 77;
  threads_.RunOn(kMainThreadId, [&] {
    messenger_.SetMainWindow(77);
    return 0;
  });
  MsgBoxRequest request;
  request.contentId = L"STRING_UPDATE_GAME";
  Answer a = Ask(request);
  EXPECT_EQ(a.value, 1);
  EXPECT_TRUE(a.onUiThread);
  presenter_.answer = 2;
  OptionsBoxRequest options;
  options.optionIds = {L"STRING_HIDE", L"STRING_EXIT", L"STRING_ASK"};
  a = Ask(options);
  EXPECT_EQ(a.value, 2);
  EXPECT_TRUE(a.onUiThread);
  // A box with its own parent is owned by that parent.
  MsgBoxRequest child;
  child.parent = 88;
  Ask(child);
  EXPECT_EQ(presenter_.owners, (std::vector<platform::WindowHandle>{77, 77, 88}));
}

TEST_F(DialogRequestsTest, WithoutAWindowToOwnTheBoxTheAnswerIsZeroAtOnce) {
  // Each of these would leave the caller waiting forever if nothing answered.
  struct Case {
    const char* label;
    bool presenter;
    platform::WindowHandle mainWindow;
    platform::WindowHandle knownToUi;
    bool canCreate;
  };
  const Case cases[] = {
      {"no dialog windows yet", false, 77, 77, true},
      {"no main window", true, 0, 77, true},
      {"main window the UI no longer knows", true, 77, 0, true},
      {"box cannot be created", true, 77, 77, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    requests_.SetPresenter(c.presenter ? &presenter_ : nullptr);
    presenter_.knownWindow = c.knownToUi;
    presenter_.canCreate = c.canCreate;
    threads_.RunOn(kMainThreadId, [&] {
      messenger_.SetMainWindow(c.mainWindow);
      return 0;
    });
    Answer a = Ask(MsgBoxRequest{});
    EXPECT_EQ(a.value, 0);
    EXPECT_TRUE(a.onUiThread);
    a = Ask(OptionsBoxRequest{});
    EXPECT_EQ(a.value, 0);
    EXPECT_TRUE(a.onUiThread);
  }
}

}  // namespace
