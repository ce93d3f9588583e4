// The message box, the choice box and the install-folder chooser as real windows over an owner,
// driven by messages and XTest input on a private display, with screenshots for a reviewer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/forms/modal_owner.h"
#include "Launcher/forms/msg_box.h"
#include "Launcher/forms/options_box.h"
#include "Launcher/forms/predlc_form.h"
#include "Launcher/forms/setting_form.h"
#include "Launcher/forms/setup_path_form.h"
#include "Launcher/forms/size_text.h"
#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "base/strings/string_util.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/option.h"
#include "ui/controls/text_measurer.h"
#include "ui/core/global_manager.h"
#include "ui/core/vbox.h"
#include "ui/core/window_impl_base.h"
#include "ui/resource/language_table.h"

// Xlib last: its macros (None, Bool) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace {

// The unit is chosen from the byte count before rounding, so one byte below a step keeps the
// smaller unit: 1048575 / 1024 rounds to 1024.00 and stays KB, while 1048576 reads 1.00M. Numbers
// shorter than five characters are padded on the left, which is why 1000 bytes gives a leading
// space before 0.98KB.
TEST(SizeTextTest, PicksTheUnitAtEachPowerOf1024) {
  const struct {
    std::uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L" 0.00KB"},           {1000, L" 0.98KB"},      {1536, L" 1.50KB"},
      {1048575, L"1024.00KB"},   {1048576, L" 1.00M"},    {5242880, L" 5.00M"},
      {1073741823, L"1024.00M"}, {1073741824, L" 1.00G"}, {1610612736, L" 1.50G"},
      {4294967296, L" 4.00G"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

// The separator is added only where the pick lacks one: "/home/player/Games" and
// "/home/player/Games/" must give the same target, and the root must not turn into "//Quellmarch
// Game". The long case would show a fixed-size path buffer or a narrowing to one code page.
TEST(SetupPathTest, TheGameGoesIntoItsOwnFolderBelowThePick) {
  const struct {
    const wchar_t* picked;
    const wchar_t* target;
  } cases[] = {
      {L"/", L"/Quellmarch Game"},
      {L"/home/player/Games", L"/home/player/Games/Quellmarch Game"},
      {L"/home/player/Games/", L"/home/player/Games/Quellmarch Game"},
      // Never cut, whatever its length or script.
      {L"/媒体/ゲーム/très long dossier/Ελληνικά/очень длинная папка/العربية/ไทย/한국어/"
       L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       L"/媒体/ゲーム/très long dossier/Ελληνικά/очень длинная папка/العربية/ไทย/한국어/"
       L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       L"/Quellmarch Game"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetupPathForm::GameFolderIn(c.picked), c.target) << WideToUtf8(c.picked);
  }
}

// Records the boxes the model asks for (the chooser's notices) and answers nothing.
class RecordingPresenter : public DialogPresenter {
 public:
  bool IsUiWindow(platform::WindowHandle) override { return true; }
  // Keeps only the content's value, which for the chooser's notices is the string id, so the
  // expectations do not depend on a language. It returns true as if a box had opened, but drops
  // the callback, so whoever asked never hears back.
  bool ShowMsgBox(platform::WindowHandle, const MsgBoxContent& box, DialogResultCallback) override {
    std::lock_guard<std::mutex> hold(lock_);
    contents_.push_back(box.content.value);
    return true;
  }
  // Reports that no choice box could be shown; the tests open the real OptionsBox themselves
  // instead.
  bool ShowOptionsBox(platform::WindowHandle, const OptionsBoxRequest&,
                      DialogResultCallback) override {
    return false;
  }
  // Hands out a copy made under the lock, so the test thread can compare it while another request
  // is being recorded.
  std::vector<std::wstring> contents() {
    std::lock_guard<std::mutex> hold(lock_);
    return contents_;
  }

 private:
  std::mutex lock_;
  std::vector<std::wstring> contents_;
};

// Answers of a box as they arrive on the UI thread.
struct Answers {
  // The callback adds on the UI thread while WaitFor polls from the test thread, so both go
  // through this lock. The dialogs' callbacks hold a pointer or reference to this object: it has
  // to outlive the moment the box answers.
  std::mutex lock;
  std::vector<int> values;
  void Add(int value) {
    std::lock_guard<std::mutex> hold(lock);
    values.push_back(value);
  }
  // Returns a copy for the same reason; comparing the whole list, not just its first value, is
  // what shows up a second answer.
  std::vector<int> Get() {
    std::lock_guard<std::mutex> hold(lock);
    return values;
  }
};

// A plain skinned window the boxes are shown over, as they are over the main window.
class OwnerWindow : public ui::WindowImplBase {
 protected:
  std::string GetWindowClassName() const override { return "TestOwner"; }
  // No folder is needed, because the skin below is given as inline XML rather than as the name of
  // a file.
  std::wstring GetSkinDirectory() override { return {}; }
  std::wstring GetSkinFileName() override {
    return L"<Window size=\"900,600\" shadowattached=\"false\"><Box bkcolor=\"window\"/></Window>";
  }
};

// Brings up a private X server, the launcher's folder, the two threads and an owner window shown
// on the UI thread. The tests run on a thread of their own: they touch windows through Ui(), which
// waits for its result, and wait for later effects with WaitFor(). Answers come back through
// callbacks on the UI thread, and the model's own notices end in presenter_.
class DialogsTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    // The display has to exist before the UI thread makes its first window, so the server is
    // started ahead of everything else.
    ASSERT_TRUE(xserver_.Start()) << "Xvfb did not start";
    LauncherFolderTest::SetUp();
    ASSERT_TRUE(threads_.Start());
    // Controls are registered and resources loaded before the owner is created, since building a
    // window from its skin needs both. It is done on the kMainThreadId thread because the dialogs
    // are opened there too. A failed Create gives 0, which the ASSERT after this task turns into a
    // failed set-up.
    owner_ = threads_.RunOn(kMainThreadId, [] {
      ui::RegisterBuiltinControls();
      ui::GlobalManager::Startup(Utf8ToWide(QM_PACKAGE_RESOURCES_DIR), nullptr, L"themes/default",
                                 L"en");
      auto* owner = new OwnerWindow;
      const platform::WindowHandle handle = owner->Create(0, L"Owner", 0, 0, true, {});
      if (handle) owner->ShowWindow(true, true);
      return handle;
    });
    ASSERT_NE(owner_, 0u);
    LauncherModel::Instance().SetMainWindow(owner_);
    // From here on a notice requested through the model is recorded and does not open a window
    // that would cover the owner and upset the counts.
    LauncherModel::Instance().dialogs().SetPresenter(&presenter_);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after an ASSERT in SetUp has failed. With no display the
    // set-up ended at its first step, so there are no threads or windows to take down.
    if (xserver_.display().empty()) return;
    // The model is a singleton that outlives the fixture, so it must let go of presenter_ and the
    // owner's handle before both are gone.
    LauncherModel::Instance().dialogs().SetPresenter(nullptr);
    LauncherModel::Instance().SetMainWindow(0);
    threads_.RunOn(kMainThreadId, [] {
      // Boxes still open go with their owner.
      std::vector<platform::WindowHandle> handles;
      // The handles are copied out first: destroying a window changes the list being walked, and
      // destroying the owner also ends boxes whose handles come later. That is why IsWindow is
      // asked again before each DestroyWindow.
      for (ui::Window* window : ui::GlobalManager::windows()) handles.push_back(window->GetHWND());
      // The owner takes its boxes with it.
      for (platform::WindowHandle handle : handles) {
        if (platform::IsWindow(handle)) platform::DestroyWindow(handle);
      }
      // Runs on the UI thread and after the windows are gone, and so before the threads are
      // stopped.
      ui::GlobalManager::Shutdown();
      return 0;
    });
    threads_.Stop();
    LauncherFolderTest::TearDown();
  }

  // Runs |fn| on the UI thread, then lets the UI loop run what it posted.
  template <typename F>
  auto Ui(F fn) {
    // The result is held in a variable across the second task, so |fn| cannot return void; this is
    // why lambdas with nothing to report return 0.
    auto result = threads_.RunOn(kMainThreadId, std::move(fn));
    // This empty task queues behind whatever |fn| posted, and waiting for it means those tasks
    // have run. It does not cover timers or tasks that are posted later in turn, such as a
    // fade-out: for those the tests use WaitFor.
    threads_.RunOn(kMainThreadId, [] { return 0; });
    return result;
  }

  // |detail|, when given, as the error box's small text under the message.
  MsgBox* OpenMsgBox(const std::wstring& noText, const std::wstring& yesText, bool swapLook,
                     Answers* answers, const std::wstring& detail = {}) {
    // Gives nullptr when the box could not be shown, so callers assert on it before using it. The
    // pointer is of use only while the box is open; tests that wait for the window to go take its
    // handle before closing it and poll that.
    return Ui([=, this]() -> MsgBox* {
      auto* box = new MsgBox;
      // The flag true marks a string-table id that is looked up, false marks text shown as it is.
      // The detail below is passed with false because it holds paths and server replies.
      box->title = DialogText{L"STRING_NOTICE", true};
      box->content = DialogText{L"STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", true};
      if (!detail.empty()) box->detail = DialogText{detail, false};
      box->SetButtonTexts(noText, yesText);
      if (!box->ShowModal(
              owner_, [answers](int value) { answers->Add(value); }, swapLook))
        return nullptr;
      return box;
    });
  }

  ui::Control* Find(ui::Window* window, const wchar_t* name) {
    return Ui([window, name] { return window->FindControlByName(name); });
  }

  // Polls from the test thread for up to ten seconds and returns false on a timeout, so the
  // caller's ASSERT names the failing line. Never call it from inside Ui(): it would block the
  // very loop that has to bring the change about. The condition is tried at least once before the
  // deadline counts.
  bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void Shot(ui::Window* window, const std::string& name) {
    // The picture of the window as it stands, not halfway through its fade-in.
    WaitFor([&] { return Ui([window] { return window->GetWindowAlpha() == 255; }); });
    // Painting and capturing happen in one task, so nothing can change the window between them. A
    // capture that fails just leaves no picture; the test's result does not hang on it. The
    // fade-in wait before this is not checked either: after its ten seconds the window is taken at
    // whatever opacity it has.
    Ui([window, name] {
      window->PaintAll();
      platform_testing::WindowSnapshot snapshot;
      if (platform_testing::CaptureWindow(window->GetHWND(), &snapshot)) {
        platform_testing::WritePng(
            snapshot,
            platform_testing::ScreenshotFolder("qm_forms_dialogs_test") + "/" + name + ".png");
      }
      return 0;
    });
  }

  // A click on a control's centre through XTest, as a player would.
  void ClickOn(ui::Window* window, const wchar_t* name) {
    // Control positions are relative to the window's client area while XTest moves the pointer on
    // the screen, hence the ClientToScreen step. A control from x 100 to 180 is hit at 140 plus
    // the window's own offset. The input travels through the X server, so the reaction comes after
    // this returns and callers must wait for it. The named control has to exist.
    Ui([window, name] {
      ui::Control* control = window->FindControlByName(name);
      const ui::UiRect rect = control->GetPos();
      platform::Point point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
      platform::ClientToScreen(window->GetHWND(), &point);
      platform_testing::XTestInput::MoveTo(point.x, point.y);
      platform_testing::XTestInput::Click(1);
      return 0;
    });
  }

  // Members are destroyed in reverse order, so the server declared first is the last to go, after
  // the threads that use its display.
  platform_testing::PrivateXServer xserver_;
  game_testing::TwoThreads threads_;
  RecordingPresenter presenter_;
  platform::WindowHandle owner_ = 0;
};

// An empty caption hides its button. The focus goes to btn_yes whenever that is visible and falls
// to btn_no only when it stands alone, as in the second case.
TEST_F(DialogsTest, AButtonWithoutCaptionIsHiddenAndTheOtherHasTheFocus) {
  const struct {
    const wchar_t* no;
    const wchar_t* yes;
    bool noVisible;
    bool yesVisible;
    const wchar_t* focused;
  } cases[] = {
      {L"", L"OK", false, true, L"btn_yes"},
      {L"Cancel", L"", true, false, L"btn_no"},
      {L"Cancel", L"OK", true, true, L"btn_yes"},
  };
  int shot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.no) + "|" + WideToUtf8(c.yes));
    Answers answers;
    MsgBox* box = OpenMsgBox(c.no, c.yes, false, &answers);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Find(box, L"btn_no")->IsVisible(), c.noVisible);
    EXPECT_EQ(Find(box, L"btn_yes")->IsVisible(), c.yesVisible);
    // No focused control gives an empty name, so a box without focus fails the comparison and does
    // not crash the test.
    EXPECT_EQ(Ui([&] {
                return box->GetFocusedControl() ? box->GetFocusedControl()->GetName()
                                                : std::wstring();
              }),
              c.focused);
    Shot(box, "msgbox-" + std::to_string(++shot));
    // The window manager's close answers 0.
    const platform::WindowHandle handle = box->GetHWND();
    Ui([handle] {
      return platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
    EXPECT_EQ(answers.Get(), (std::vector<int>{0}));
    // The window has to be gone before the next round opens its box, or the old one would still be
    // covering the owner.
    EXPECT_TRUE(WaitFor([&] { return Ui([handle] { return !platform::IsWindow(handle); }); }));
  }
}

TEST_F(DialogsTest, ALongDetailWrapsWhole) {
  // The error box's detail: the code, then the failed step and what it worked on, a path that
  // is wider than the box on its own.
  const std::wstring detail =
      L"-7\nApply Failed(/home/player/Games/Quellmarch Game/update/Data/Levels/"
      L"chapter-03-the-long-road-through-the-marsh/terrain-and-weather-tiles.pak)";
  Answers answers;
  MsgBox* box = OpenMsgBox(L"", L"OK", false, &answers, detail);
  ASSERT_NE(box, nullptr);
  // Besides taking the picture this paints the window, and a window not yet painted has not placed
  // its controls. The positions read below depend on it.
  Shot(box, "msgbox-long-detail");
  struct Placed {
    ui::UiRect detail;
    ui::UiRect buttons;
    int wrappedHeight = 0;
    int oneLineHeight = 0;
  };
  const Placed placed = Ui([&] {
    Placed p;
    p.detail = box->FindControlByName(L"detail")->GetPos();
    p.buttons = box->FindControlByName(L"btn_yes")->GetPos();
    // Measures the same text in the same font at the width the label really got, which gives the
    // height needed for wrapping. The "-7" measured with width -1 has no limit and serves as the
    // height of a single line.
    p.wrappedHeight =
        ui::MeasureLabelText(box, detail, L"small", ui::kDtLeft, p.detail.Width()).Height();
    p.oneLineHeight = ui::MeasureLabelText(box, L"-7", L"small", ui::kDtLeft, -1).Height();
    return p;
  });
  // More than the two lines the text breaks itself into, all of them inside the label, and the
  // label clear of the buttons.
  EXPECT_GT(placed.wrappedHeight, 2 * placed.oneLineHeight);
  EXPECT_GE(placed.detail.Height(), placed.wrappedHeight);
  EXPECT_LE(placed.detail.bottom, placed.buttons.top);
  const platform::WindowHandle handle = box->GetHWND();
  Ui([handle] {
    return platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
  EXPECT_TRUE(WaitFor([&] { return Ui([handle] { return !platform::IsWindow(handle); }); }));
}

TEST_F(DialogsTest, AReplyLongerThanTheBoxIsCutAboveWholeButtons) {
  // The error box of a refused version map: its detail is a kilobyte of the server's reply.
  std::wstring reply = L"{\"version\": {\"md5\": \"none\", \"size\": 0}";
  // Whole entries are added until 1024 characters are reached, so the text may run over by part of
  // one. It starts at 38 characters, grows by 75 for each one-digit index and 76 after that: 13
  // entries give 1016, and the fourteenth ends it at 1092.
  for (int i = 0; reply.size() < 1024; ++i) {
    reply += L", \"data/level" + std::to_wstring(i) +
             L".bin\": {\"md5\": \"0123456789abcdef0123456789abcdef\", \"size\": 1}";
  }
  const std::wstring detail =
      L"Load Failed:the version map carries no valid version(" + reply + L")";
  Answers answers;
  MsgBox* box = OpenMsgBox(L"CANCEL", L"Retry", false, &answers, detail);
  ASSERT_NE(box, nullptr);
  Shot(box, "msgbox-long-reply");
  struct Placed {
    ui::UiRect client, content, detail, no, yes;
    int buttonHeight = 0;
  };
  // All positions are read in one task, so they belong to the same layout and can be compared with
  // each other.
  const Placed placed = Ui([&] {
    Placed p;
    p.client = box->GetClientRect();
    p.content = box->FindControlByName(L"content")->GetPos();
    p.detail = box->FindControlByName(L"detail")->GetPos();
    p.no = box->FindControlByName(L"btn_no")->GetPos();
    p.yes = box->FindControlByName(L"btn_yes")->GetPos();
    // The parent is the row that holds the buttons. A button squeezed by the detail would come out
    // lower than this row, which the loop below checks.
    p.buttonHeight = box->FindControlByName(L"btn_no")->GetParent()->GetPos().Height();
    return p;
  });
  // The message keeps room of its own; the detail ends above the buttons, and both buttons lie
  // whole inside the box, as tall as their row.
  EXPECT_GT(placed.content.Height(), 0);
  EXPECT_LE(placed.content.bottom, placed.detail.top);
  EXPECT_LE(placed.detail.bottom, placed.no.top);
  // Positions count from the client area's top left corner, so its height and width are the limits
  // for bottom and right. A detail given its full height would push the buttons past that bottom
  // edge or leave them no room.
  for (const ui::UiRect& button : {placed.no, placed.yes}) {
    EXPECT_EQ(button.Height(), placed.buttonHeight);
    EXPECT_GT(button.Width(), 0);
    EXPECT_LE(button.bottom, placed.client.Height());
    EXPECT_LE(button.right, placed.client.Width());
  }
  // Retry answers 1, clicked where the player sees it.
  ClickOn(box, L"btn_yes");
  ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
  EXPECT_EQ(answers.Get(), (std::vector<int>{1}));
}

// What task bars, pagers and switchers read of a window, from the server.
struct ListedAs {
  std::string name;       // _NET_WM_NAME
  std::string wm_name;    // WM_NAME
  bool has_icon = false;  // _NET_WM_ICON
  bool skip_taskbar = false;
};

// Must run on the UI thread through Ui(), as it uses the connection that belongs to the calling
// thread. It reads the properties back from the X server, so it sees what other clients see and
// not what the window object believes. A property that is not set leaves its field at the default:
// empty or false.
ListedAs ReadListing(platform::WindowHandle window) {
  auto* connection = platform::x11::XConnection::ForCurrentThread();
  Display* display = connection->display();
  ListedAs listed;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length 4096 counts 32-bit units, so up to 16384 bytes of the name are read. For this 8-bit
  // text |count| is the number of bytes. Xlib allocates the buffer and the caller has to release
  // it with XFree, as with the name from XFetchName below.
  if (XGetWindowProperty(display, window, connection->GetAtom("_NET_WM_NAME"), 0, 4096, False,
                         connection->GetAtom("UTF8_STRING"), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    listed.name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  char* wm_name = nullptr;
  if (XFetchName(display, window, &wm_name) && wm_name) {
    listed.wm_name = wm_name;
    XFree(wm_name);
  }
  listed.has_icon = !platform::x11::ReadLongProperty(
                         connection, window, connection->GetAtom("_NET_WM_ICON"), XA_CARDINAL)
                         .empty();
  // The state property is a list of atoms in no fixed order, so it is searched through for the one
  // that keeps a window out of the task bar.
  for (unsigned long atom : platform::x11::ReadLongProperty(
           connection, window, connection->GetAtom("_NET_WM_STATE"), XA_ATOM)) {
    if (atom == connection->GetAtom("_NET_WM_STATE_SKIP_TASKBAR")) listed.skip_taskbar = true;
  }
  return listed;
}

TEST_F(DialogsTest, EveryDialogIsListedByTheTitleItShowsWithTheIconAndOnlyThroughItsOwner) {
  // Reports 5 << 20 = 5242880 free bytes whatever the path, so the pre-download form opens the
  // same way on any machine. The query is set on the class, not on one form, and stays until it is
  // cleared at the end.
  PreDlcForm::SetFreeSpaceQueryForTesting([](const std::string&, std::uint64_t& bytes) {
    bytes = 5u << 20;
    return true;
  });
  struct Case {
    const char* what;
    // Called on the UI thread; a null result means the dialog did not open. These dialogs are
    // destroyed without being answered, so null callbacks are passed.
    std::function<ui::Window*()> open;
    std::wstring title;  // as the player reads it
  };
  const Case cases[] = {
      {"msgbox",
       [&]() -> ui::Window* {
         auto* box = new MsgBox;
         box->title = DialogText{L"STRING_NOTICE", true};
         box->content = DialogText{L"STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", true};
         box->SetButtonTexts(L"Cancel", L"OK");
         return box->ShowModal(owner_, nullptr, false) ? box : nullptr;
       },
       ui::LanguageTable::Instance().GetString(L"STRING_NOTICE")},
      {"optionsbox",
       [&]() -> ui::Window* {
         auto* box = new OptionsBox;
         box->content = L"STRING_SHUT_OPTION_NOTICE";
         box->groupName = L"shutdown_options";
         box->choices = {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"};
         box->buttonText = L"STRING_CONFIRM";
         return box->ShowModal(owner_, nullptr) ? box : nullptr;
       },
       ui::LanguageTable::Instance().GetString(L"STRING_SHUT_OPTION_NOTICE")},
      {"setup",
       [&]() -> ui::Window* {
         auto* form = new SetupPathForm;
         return form->ShowModal(owner_, nullptr) ? form : nullptr;
       },
       ui::LanguageTable::Instance().GetString(L"STRING_INSTALL_GAME")},
      {"settings",
       [&]() -> ui::Window* {
         auto* form = new SettingForm;
         return form->ShowModal(owner_, nullptr) ? form : nullptr;
       },
       ui::LanguageTable::Instance().GetString(L"STRING_SETTING_TITLE")},
      {"predownload",
       [&]() -> ui::Window* {
         // Open() does not hand back the form, so it is looked up by type among the open windows.
         // This relies on no other PreDlcForm being open.
         if (!PreDlcForm::Open(nullptr)) return nullptr;
         for (ui::Window* window : ui::GlobalManager::windows()) {
           if (dynamic_cast<PreDlcForm*>(window)) return window;
         }
         return nullptr;
       },
       ui::LanguageTable::Instance().GetString(L"STRING_PREDLC_WND_TITLE")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With an empty expected title, a window that had no name at all would pass the comparisons
    // below.
    ASSERT_FALSE(c.title.empty());
    ui::Window* window = Ui([&] { return c.open(); });
    ASSERT_NE(window, nullptr);
    const platform::WindowHandle handle = Ui([window] { return window->GetHWND(); });
    const ListedAs listed = Ui([handle] { return ReadListing(handle); });
    EXPECT_EQ(listed.name, WideToUtf8(c.title));
    EXPECT_EQ(listed.wm_name, WideToUtf8(c.title));
    EXPECT_TRUE(listed.has_icon);
    // Its owner stands for it in the task bar.
    EXPECT_TRUE(listed.skip_taskbar);
    // Destroyed outright, without a fade-out, so the next dialog opens over an uncovered owner.
    Ui([handle] { return platform::DestroyWindow(handle); });
  }
  // The owner itself is listed.
  EXPECT_FALSE(Ui([this] { return ReadListing(owner_).skip_taskbar; }));
  // A box with no owner (a start-up error before the main window) is listed on its own.
  ui::Window* lone = Ui([]() -> ui::Window* {
    // Owner 0 means there is no window to stand for the box in the task bar, so the same MsgBox
    // must now be listed itself.
    auto* box = new MsgBox;
    box->title = DialogText{L"STRING_NOTICE", true};
    box->SetButtonTexts(L"", L"OK");
    return box->ShowModal(0, nullptr, false) ? box : nullptr;
  });
  ASSERT_NE(lone, nullptr);
  const platform::WindowHandle lone_handle = Ui([lone] { return lone->GetHWND(); });
  const ListedAs listed = Ui([lone_handle] { return ReadListing(lone_handle); });
  EXPECT_FALSE(listed.skip_taskbar);
  EXPECT_TRUE(listed.has_icon);
  Ui([lone_handle] { return platform::DestroyWindow(lone_handle); });
  PreDlcForm::SetFreeSpaceQueryForTesting(nullptr);
}

// Swapping changes only which look the two buttons wear. The meaning stays with the name: btn_yes
// answers 1 and Escape answers 0, whichever button has the accent.
TEST_F(DialogsTest, YesAnswersOneAndEscapeZeroEvenWithSwappedLooks) {
  ASSERT_TRUE(platform_testing::XTestInput::Available());
  Answers answers;
  MsgBox* box = OpenMsgBox(L"Cancel", L"Exit", true, &answers);
  ASSERT_NE(box, nullptr);
  // Swapped: the confirm button has the plain look, cancel the accent one.
  const std::wstring yesImage = Ui([&] {
    // The look is read from the background image of the normal state, so it has to be taken before
    // ClickOn moves the pointer over the button.
    return static_cast<ui::Button*>(box->FindControlByName(L"btn_yes"))
        ->GetStateImage(ui::kStateImageBackground, ui::kControlStateNormal);
  });
  EXPECT_NE(yesImage.find(L"btn_plain_normal"), std::wstring::npos) << WideToUtf8(yesImage);
  Shot(box, "msgbox-swapped");
  ClickOn(box, L"btn_yes");
  ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
  EXPECT_EQ(answers.Get(), (std::vector<int>{1}));
  // By the time the answer has arrived the model's flag is down again; no extra wait is made for
  // the window itself to vanish.
  EXPECT_FALSE(LauncherModel::Instance().msgBoxOpen.load());

  // A fresh list for the second box, so that the 1 of the first cannot pass for its answer.
  Answers escaped;
  box = OpenMsgBox(L"Cancel", L"OK", false, &escaped);
  ASSERT_NE(box, nullptr);
  const platform::WindowHandle handle = box->GetHWND();
  Ui([handle] {
    return platform::SendWindowMessage(handle, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return !escaped.Get().empty(); }));
  EXPECT_EQ(escaped.Get(), (std::vector<int>{0}));
}

// The owner is covered once for each open box: two boxes give a count of 2, closing the second
// leaves one cover and a disabled owner, and only closing the first enables it. A plain on/off
// flag would enable it too early.
TEST_F(DialogsTest, StackedBoxesKeepTheOwnerDisabledUntilTheLastCloses) {
  Answers first;
  Answers second;
  MsgBox* a = OpenMsgBox(L"", L"OK", false, &first);
  MsgBox* b = OpenMsgBox(L"", L"OK", false, &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Ui([this] { return modal_owner::CoverCount(owner_); }), 2);
  EXPECT_FALSE(Ui([this] { return platform::IsWindowEnabled(owner_); }));
  const platform::WindowHandle bHandle = b->GetHWND();
  Ui([bHandle] {
    return platform::SendWindowMessage(bHandle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return !second.Get().empty(); }));
  // The first box still covers the owner.
  EXPECT_FALSE(Ui([this] { return platform::IsWindowEnabled(owner_); }));
  const platform::WindowHandle aHandle = a->GetHWND();
  Ui([aHandle] {
    return platform::SendWindowMessage(aHandle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return !first.Get().empty(); }));
  // Only the answer was waited for, not the end of the window, so this also holds the dialog to
  // giving the owner back no later than its answer.
  EXPECT_TRUE(Ui([this] { return platform::IsWindowEnabled(owner_); }));
}

// The answer of this box is the zero-based index of the selected option. Escape is the one way out
// here that calls no callback, so a caller must not count on getting an answer.
TEST_F(DialogsTest, TheChoiceBoxAnswersTheSelectionAndEscapeAnswersNothing) {
  Answers answers;
  // Both boxes add to the same list. It has to be still empty after the Escape for the final
  // comparison with a single 1 to hold.
  auto open = [&]() {
    return Ui([&]() -> OptionsBox* {
      auto* box = new OptionsBox;
      box->content = L"STRING_SHUT_OPTION_NOTICE";
      box->groupName = L"shutdown_options";
      box->choices = {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"};
      box->buttonText = L"STRING_CONFIRM";
      if (!box->ShowModal(owner_, [&answers](int value) { answers.Add(value); })) return nullptr;
      return box;
    });
  };
  OptionsBox* box = open();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Ui([&] {
              return static_cast<ui::VBox*>(box->FindControlByName(L"option_vlist"))->GetCount();
            }),
            2);
  Shot(box, "optionsbox");
  // Escape: closed without an answer.
  platform::WindowHandle handle = box->GetHWND();
  Ui([handle] {
    return platform::SendWindowMessage(handle, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
  });
  // There is no answer to wait for here, so the end of the window is awaited; checking the list
  // earlier could miss an answer still on its way.
  EXPECT_TRUE(WaitFor([&] { return Ui([handle] { return !platform::IsWindow(handle); }); }));
  EXPECT_TRUE(answers.Get().empty());

  // The second option, then the window manager's close: its index.
  box = open();
  ASSERT_NE(box, nullptr);
  Ui([&] {
    auto* list = static_cast<ui::VBox*>(box->FindControlByName(L"option_vlist"));
    // The list exists only once the box has been shown, so the selection is made afterwards. Item
    // 1 is the second choice, the exit one, and closing the window answers that index.
    static_cast<ui::Option*>(list->GetItemAt(1))->SetSelected(true, true);
    return 0;
  });
  handle = box->GetHWND();
  Ui([handle] {
    return platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
  EXPECT_EQ(answers.Get(), (std::vector<int>{1}));
}

// The free space the chooser's query reports, per test.
std::atomic<std::uint64_t> reportedFreeBytes{0};
// Set to false to make the query fail. Both values are atomic because the test thread sets them
// while the form asks on the UI thread.
std::atomic<bool> spaceReadable{true};
// Ignores the path and reports twice the free bytes as the total, so the two stay plausible
// together. The outputs are filled in even when it returns false; only the return value says that
// the space could not be read.
bool FakeSpace(const std::wstring&, std::uint64_t& total, std::uint64_t& freeBytes) {
  total = reportedFreeBytes.load() * 2;
  freeBytes = reportedFreeBytes.load();
  return spaceReadable.load();
}

TEST_F(DialogsTest, TheChooserShowsLowSpaceInRedAndRefusesFoldersItCannotUse) {
  SetupPathForm::SetSpaceQueryForTesting(&FakeSpace);
  LauncherModel& model = LauncherModel::Instance();
  model.settings.gamePath = Utf8ToWide(dir()) + L"/Quellmarch Game";
  model.PublishSettings();
  // The limit is 4 GiB inclusive: exactly 4294967296 free bytes keep the normal colour, one byte
  // less turns the label red.
  const struct {
    std::uint64_t freeBytes;
    const wchar_t* color;
  } cases[] = {{4294967296ULL, L"graya2"}, {4294967295ULL, L"red"}};
  for (const auto& c : cases) {
    reportedFreeBytes.store(c.freeBytes);
    Answers answers;
    SetupPathForm* form = Ui([&]() -> SetupPathForm* {
      auto* f = new SetupPathForm;
      if (!f->ShowModal(owner_, [&answers](int value) { answers.Add(value); })) return nullptr;
      return f;
    });
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Ui([&] {
                return static_cast<ui::Label*>(form->FindControlByName(L"lable_free_space"))
                    ->GetStateTextColor(ui::kControlStateNormal);
              }),
              c.color);
    // The game folder is shown as it is, not with the sub-folder name once more.
    EXPECT_EQ(
        Ui([&] {
          return static_cast<ui::Label*>(form->FindControlByName(L"text_set_path"))->GetText();
        }),
        model.settings.gamePath);
    Shot(form, std::string("setup-") + WideToUtf8(c.color));
    // A pick: saved at once, below the picked folder.
    Ui([&] {
      form->SetPath(Utf8ToWide(dir()) + L"/Games", true);
      return 0;
    });
    EXPECT_EQ(model.settings.gamePath, Utf8ToWide(dir()) + L"/Games/Quellmarch Game");
    // A folder whose space cannot be read, and one under a file (never a folder): refused with
    // a notice, nothing changes.
    spaceReadable.store(false);
    Ui([&] {
      form->SetPath(Utf8ToWide(dir()) + L"/Elsewhere", true);
      return 0;
    });
    spaceReadable.store(true);
    // Puts a plain file where the next path needs a folder. No folder can be made below a file,
    // whatever rights the test runs with, so the refusal does not depend on permissions.
    Write("a-file", "x");
    Ui([&] {
      form->SetPath(Utf8ToWide(dir()) + L"/a-file/below", true);
      return 0;
    });
    EXPECT_EQ(model.settings.gamePath, Utf8ToWide(dir()) + L"/Games/Quellmarch Game");
    // Enter installs.
    const platform::WindowHandle handle = form->GetHWND();
    // Low space only colours the label: Enter is answered with 1 in the red run as well.
    Ui([handle] {
      return platform::SendWindowMessage(handle, platform::WM_KEYDOWN, platform::VK_RETURN, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
    EXPECT_EQ(answers.Get(), (std::vector<int>{1}));
    // Puts the starting path back, since the first run has moved it to the Games folder and the
    // second compares the label with it again.
    model.settings.gamePath = Utf8ToWide(dir()) + L"/Quellmarch Game";
    model.PublishSettings();
  }
  // Two runs, each with both notices.
  EXPECT_TRUE(WaitFor([&] { return presenter_.contents().size() == 4; }));
  EXPECT_EQ(presenter_.contents(),
            (std::vector<std::wstring>{
                L"STRING_ERROR_INVALID_DISKSPACE", L"STRING_ERROR_FOLDER_NOT_WRITABLE",
                L"STRING_ERROR_INVALID_DISKSPACE", L"STRING_ERROR_FOLDER_NOT_WRITABLE"}));
  SetupPathForm::SetSpaceQueryForTesting(nullptr);
}

// The ways a player leaves a dialog, sent as the window gets them. A way the dialog's skin has no
// control for is left out.
enum class Way { kAnswerButton, kCloseButton, kEscape, kEnter, kWindowClose };

const char* WayName(Way way) {
  switch (way) {
    case Way::kAnswerButton:
      return "answer button";
    case Way::kCloseButton:
      return "close button";
    case Way::kEscape:
      return "Escape";
    case Way::kEnter:
      return "Enter";
    case Way::kWindowClose:
      return "window manager's close";
  }
  // Reached only for a value outside the enum; it gives the function a result on every path.
  return "?";
}

// A click on |name| as the window gets it from the pointer: press and release at its centre.
void ClickByMessage(ui::Window* window, const wchar_t* name) {
  ui::Control* control = window->FindControlByName(name);
  // Not an error: the message box and the choice box have no btn_close, yet the later round that
  // tries every way out asks for it too.
  if (!control) return;
  // Laid out as on the screen: a window not yet painted has not placed its controls.
  window->PaintAll();
  const ui::UiRect rect = control->GetPos();
  const platform::LParam at =
      platform::MakePointParam((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  platform::SendWindowMessage(window->GetHWND(), platform::WM_MOUSEMOVE, 0, at);
  platform::SendWindowMessage(window->GetHWND(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON,
                              at);
  // The button flag is 0 here because on release no mouse button is held any more, while the press
  // carries MK_LBUTTON.
  platform::SendWindowMessage(window->GetHWND(), platform::WM_LBUTTONUP, 0, at);
}

// Performs one way out on the UI thread, with the handle read once before anything is sent.
// Nothing is checked here: the caller compares the answers afterwards.
void TakeWay(ui::Window* window, Way way, const wchar_t* answerButton) {
  const platform::WindowHandle handle = window->GetHWND();
  switch (way) {
    case Way::kAnswerButton:
      ClickByMessage(window, answerButton);
      break;
    case Way::kCloseButton:
      ClickByMessage(window, L"btn_close");
      break;
    case Way::kEscape:
    case Way::kEnter: {
      const platform::WParam key = way == Way::kEscape ? platform::VK_ESCAPE : platform::VK_RETURN;
      platform::SendWindowMessage(handle, platform::WM_KEYDOWN, key, 0);
      platform::SendWindowMessage(handle, platform::WM_KEYUP, key, 0);
      break;
    }
    case Way::kWindowClose:
      platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
      break;
  }
}

// Each of the five dialogs, each way out: the answer it gives (none for the choice box's Escape),
// and only that one, however the player goes on while the dialog fades out: every other way out,
// taken at once after the first, answers nothing more. The tray-or-exit question is asked with
// "exit" picked, so its answer is 1.
TEST_F(DialogsTest, EveryWayOutOfEveryDialogGivesItsOneAnswer) {
  PreDlcForm::SetFreeSpaceQueryForTesting([](const std::string&, std::uint64_t& bytes) {
    bytes = 5u << 20;
    return true;
  });
  SetupPathForm::SetSpaceQueryForTesting(&FakeSpace);
  // 8 << 30 bytes is 8 GiB, well above the chooser's 4 GiB limit, so low space plays no part in
  // this test.
  reportedFreeBytes.store(8ULL << 30);
  LauncherModel& model = LauncherModel::Instance();
  model.settings.gamePath = Utf8ToWide(dir()) + L"/Quellmarch Game";
  model.PublishSettings();
  using Open = std::function<ui::Window*(ModalDialog::ResultCallback)>;
  struct Dialog {
    const char* name;
    Open open;
    const wchar_t* answerButton;
    // The answer of each way out, in Way's order; -1: no answer, -2: no such way in the skin.
    int answers[5];
  };
  // Reading a row, for the choice box {1, -2, -1, 1, 1}: the answer button gives the picked index
  // 1, there is no close button, Escape answers nothing, and Enter and the window manager's close
  // both give 1. The other dialogs answer 0 to Escape and to that close.
  const Dialog dialogs[] = {
      {"message box",
       [&](ModalDialog::ResultCallback onResult) -> ui::Window* {
         auto* box = new MsgBox;
         box->title = DialogText{L"STRING_NOTICE", true};
         box->content = DialogText{L"STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", true};
         box->SetButtonTexts(L"Cancel", L"OK");
         return box->ShowModal(owner_, std::move(onResult), false) ? box : nullptr;
       },
       L"btn_yes",
       {1, -2, 0, 1, 0}},
      {"choice box",
       [&](ModalDialog::ResultCallback onResult) -> ui::Window* {
         auto* box = new OptionsBox;
         box->content = L"STRING_SHUT_OPTION_NOTICE";
         box->groupName = L"shutdown_options";
         box->choices = {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"};
         box->buttonText = L"STRING_CONFIRM";
         if (!box->ShowModal(owner_, std::move(onResult))) return nullptr;
         auto* list = static_cast<ui::VBox*>(box->FindControlByName(L"option_vlist"));
         static_cast<ui::Option*>(list->GetItemAt(1))->SetSelected(true, true);
         return box;
       },
       L"btn_ok",
       {1, -2, -1, 1, 1}},
      {"pre-download confirmation",
       [&](ModalDialog::ResultCallback onResult) -> ui::Window* {
         auto* form = new PreDlcForm;
         return form->ShowModal(owner_, std::move(onResult)) ? form : nullptr;
       },
       L"btn_confirm",
       {1, 0, 0, 1, 0}},
      {"install-folder chooser",
       [&](ModalDialog::ResultCallback onResult) -> ui::Window* {
         auto* form = new SetupPathForm;
         return form->ShowModal(owner_, std::move(onResult)) ? form : nullptr;
       },
       L"btn_ok",
       {1, 0, 0, 1, 0}},
      {"settings",
       [&](ModalDialog::ResultCallback onResult) -> ui::Window* {
         auto* form = new SettingForm;
         return form->ShowModal(owner_, std::move(onResult)) ? form : nullptr;
       },
       L"btn_confirm",
       {1, 0, 0, 1, 0}},
  };
  // Has to keep the order of the enum and of Dialog::answers, because the same index |w| is used
  // for both the way and its expected answer.
  const Way ways[] = {Way::kAnswerButton, Way::kCloseButton, Way::kEscape, Way::kEnter,
                      Way::kWindowClose};
  for (const Dialog& d : dialogs) {
    for (size_t w = 0; w < std::size(ways); ++w) {
      if (d.answers[w] == -2) continue;
      SCOPED_TRACE(std::string(d.name) + ", " + WayName(ways[w]));
      Answers answers;
      ui::Window* window =
          Ui([&] { return d.open([&answers](int value) { answers.Add(value); }); });
      ASSERT_NE(window, nullptr);
      const platform::WindowHandle handle = Ui([window] { return window->GetHWND(); });
      // The first way and the five that follow run in one task. The UI loop gets no turn between
      // them, so the fade-out cannot finish halfway and |window| stays valid throughout.
      Ui([&] {
        TakeWay(window, ways[w], d.answerButton);
        // During the fade-out the window still takes input: nothing of it may answer again.
        for (Way again : ways) TakeWay(window, again, d.answerButton);
        return 0;
      });
      // Waits for the window to be gone, not for an answer: some ways give none, and a surplus
      // answer needs the time to turn up.
      ASSERT_TRUE(WaitFor([&] { return Ui([handle] { return !platform::IsWindow(handle); }); }));
      // The answer's task runs on the UI thread after the window began to close.
      Ui([] { return 0; });
      // A negative entry becomes an empty list. The lists are compared whole, so a 1 followed by a
      // 0 fails just as a missing answer does.
      const std::vector<int> expected =
          d.answers[w] < 0 ? std::vector<int>{} : std::vector<int>{d.answers[w]};
      EXPECT_EQ(answers.Get(), expected);
      EXPECT_TRUE(Ui([this] { return platform::IsWindowEnabled(owner_); }));
    }
  }
  // The settings live in the singleton model, so the path set for this test is taken out again, as
  // are both queries.
  model.settings.gamePath.clear();
  model.PublishSettings();
  SetupPathForm::SetSpaceQueryForTesting(nullptr);
  PreDlcForm::SetFreeSpaceQueryForTesting(nullptr);
}

// The answer buttons under a real pointer: each dialog as the player sees it, then a click.
TEST_F(DialogsTest, APointerClickOnTheAnswerButtonAnswersOnce) {
  ASSERT_TRUE(platform_testing::XTestInput::Available());
  PreDlcForm::SetFreeSpaceQueryForTesting([](const std::string&, std::uint64_t& bytes) {
    bytes = 5u << 20;
    return true;
  });
  const struct {
    const char* name;
    std::function<ModalDialog*(ModalDialog::ResultCallback)> open;
    const wchar_t* button;
    int answer;
  } cases[] = {
      {"optionsbox-exit",
       [&](ModalDialog::ResultCallback onResult) -> ModalDialog* {
         auto* box = new OptionsBox;
         box->content = L"STRING_SHUT_OPTION_NOTICE";
         box->groupName = L"shutdown_options";
         box->choices = {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"};
         box->buttonText = L"STRING_CONFIRM";
         // The choice is made through the field before the box is shown, so this also checks that
         // |selected| reaches the list; the test above selects the option in the open box.
         box->selected = 1;
         return box->ShowModal(owner_, std::move(onResult)) ? box : nullptr;
       },
       L"btn_ok", 1},
      {"predlc-close",
       [&](ModalDialog::ResultCallback onResult) -> ModalDialog* {
         auto* form = new PreDlcForm;
         return form->ShowModal(owner_, std::move(onResult)) ? form : nullptr;
       },
       L"btn_close", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    ModalDialog* dialog = Ui([&] { return c.open([&answers](int value) { answers.Add(value); }); });
    ASSERT_NE(dialog, nullptr);
    const platform::WindowHandle handle = Ui([dialog] { return dialog->GetHWND(); });
    Shot(dialog, "ways-out-" + std::string(c.name));
    ClickOn(dialog, c.button);
    // The real click is handled some time after ClickOn returns. Once the window is gone and one
    // more task has run, a second answer would be in the list too.
    ASSERT_TRUE(WaitFor([&] { return Ui([handle] { return !platform::IsWindow(handle); }); }));
    Ui([] { return 0; });
    EXPECT_EQ(answers.Get(), std::vector<int>{c.answer});
  }
  PreDlcForm::SetFreeSpaceQueryForTesting(nullptr);
}

// The notice of a game that could not start, as players of other scripts read it: each in its
// own language's words, kept as screenshots.
TEST_F(DialogsTest, TheStartNoticeReadsInThePlayersLanguage) {
  // English comes last: it is the one case whose text must begin with the English words, and it
  // leaves the global language as SetUp chose it.
  for (const wchar_t* language : {L"ja", L"ar", L"th", L"ru", L"en"}) {
    SCOPED_TRACE(WideToUtf8(language));
    Answers answers;
    MsgBox* box = Ui([&]() -> MsgBox* {
      // The language is switched and the resources reloaded before the box is made, so its ids are
      // looked up in the new table. An open box is not relied on to change its texts.
      ui::GlobalManager::SetLanguage(language);
      ui::GlobalManager::ReloadResources(L"", nullptr);
      auto* notice = new MsgBox;
      notice->title = DialogText{L"STRING_ERROR_NOTICE", true};
      notice->content = DialogText{L"STRING_ERROR_GAME_START_FAILED", true};
      // The empty first id hides btn_no, so the notice can only be confirmed and btn_yes answers
      // 1.
      notice->SetButtonTextIds(L"", L"STRING_CONFIRM");
      return notice->ShowModal(
                 owner_, [&answers](int value) { answers.Add(value); }, false)
                 ? notice
                 : nullptr;
    });
    ASSERT_NE(box, nullptr);
    const std::wstring shown = Ui(
        [box] { return static_cast<ui::Label*>(box->FindControlByName(L"content"))->GetText(); });
    // The language's own sentence: neither the bare id nor the English one.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find(L"STRING_"), std::wstring::npos);
    // Both sides are yes-or-no values that have to agree: rfind with position 0 tests whether the
    // text starts with "The game", which must be true for "en" and false for the other four.
    EXPECT_EQ(shown.rfind(L"The game", 0) == 0, std::wstring(language) == L"en")
        << WideToUtf8(shown);
    Shot(box, "start-notice-" + WideToUtf8(language));
    ClickOn(box, L"btn_yes");
    ASSERT_TRUE(WaitFor([&] { return !answers.Get().empty(); }));
    EXPECT_EQ(answers.Get(), std::vector<int>{1});
  }
}

}  // namespace
