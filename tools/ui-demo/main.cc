// ui-demo: two skin windows of the UI framework on a live display, for looking at and for
// screenshots. The first shows the UI-core fixture skin (every control of the core); the second
// switches tab pages from options and opens a modal dialog that disables it until the dialog
// closes. Click, Select and focus events are logged.
//
//   ui-demo                                  on the desktop ($DISPLAY); close both windows to end
//   ui-demo --xvfb --screenshots <folder>    on an Xvfb of its own: a short scripted session with
//                                            XTest input, screenshots of both windows as PNGs
//
// Exit status 0, 1 when a window could not be made or a screenshot not written, 2 on bad usage.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/framework_thread.h"
#include "base/logging.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "base/time_delta.h"
#include "platform/quit_message.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/tab_box.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/window_impl_base.h"

// Xlib's macros come after every header that would otherwise meet them.
#include <X11/keysym.h>

#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"

namespace {

namespace fs = std::filesystem;

// The second window's skin and the dialog's, written beside the fixture skins at start.
constexpr const char* kTabsSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window shadowattached="false" size="360,240" caption="0,0,0,30">
  <VBox bkcolor="panel">
    <HBox height="30" bkcolor="white">
      <Label name="caption" text="Tabs" width="stretch" textpadding="8,0,0,0"/>
      <Button name="closebtn" width="30" text="x" bkcolor="red"/>
    </HBox>
    <HBox height="36" childmargin="6" padding="6,6,6,0">
      <Option name="page0" group="pages" width="70" text="First" selected="true" selectednormalcolor="green"/>
      <Option name="page1" group="pages" width="70" text="Second" selectednormalcolor="green"/>
      <Option name="page2" group="pages" width="70" text="Third" selectednormalcolor="green"/>
    </HBox>
    <TabBox name="tabs" selectedid="0">
      <Box bkcolor="red"><Label text="first page" margin="10,10,0,0"/></Box>
      <Box bkcolor="green"><Label text="second page" margin="10,10,0,0"/></Box>
      <Box bkcolor="blue"><Label text="third page" margin="10,10,0,0"/></Box>
    </TabBox>
    <HBox height="40" childmargin="6" padding="6,4,6,4">
      <Button name="modal" width="120" text="Open dialog" bkcolor="white"/>
      <Button name="other" width="120" text="Button" bkcolor="white"/>
    </HBox>
  </VBox>
</Window>
)";

// The script clicks this skin by position. Inside the 1-pixel border the label takes 60 pixels and
// the button the next 40, so the button covers about y 61 to 101 of the 120. A changed height or
// order here means a changed click point in DemoThread::Init.
constexpr const char* kDialogSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window shadowattached="false" size="220,120" caption="0,0,0,30">
  <VBox bkcolor="white" bordersize="1" bordercolor="text">
    <Label text="A modal dialog" height="60" align="center"/>
    <Button name="closebtn" width="stretch" height="40" text="Close" bkcolor="green"/>
  </VBox>
</Window>
)";

// An empty screenshots folder means no script: the windows then stay up until someone closes them.
// Otherwise main turns the folder into an absolute path before the thread gets it. The two options
// are independent of each other.
struct Options {
  bool xvfb = false;
  std::string screenshots;
};

std::string Name(ui::Control* control) {
  return control ? WideToUtf8(control->GetName()) : std::string("?");
}

// Logs the events a player would notice on every named control of the window.
void LogEvents(ui::Window* window, const char* title) {
  ui::Control* root = window->GetRoot();
  if (!root) return;
  // FindControl serves as a tree walk here. The callback returns nullptr for named and unnamed
  // controls alike, so no match ever ends the search early. The title travels through the void
  // pointer because a lambda passed as a plain function pointer cannot capture.
  root->FindControl(
      [](ui::Control* control, void* data) -> ui::Control* {
        const char* owner = static_cast<const char*>(data);
        if (control->GetName().empty()) return nullptr;
        for (ui::EventType type : {ui::EventType::Click, ui::EventType::Select,
                                   ui::EventType::SetFocus, ui::EventType::KillFocus}) {
          // The handler keeps the bare title pointer for as long as the control can raise events,
          // so the title has to outlive the window. The callers pass string literals, which do.
          control->AttachEventHandler(type, [owner, type](ui::EventArgs* args) {
            const char* what = type == ui::EventType::Click      ? "Click"
                               : type == ui::EventType::Select   ? "Select"
                               : type == ui::EventType::SetFocus ? "SetFocus"
                                                                 : "KillFocus";
            std::printf("ui-demo: %s: %s on %s\n", owner, what, Name(args->sender).c_str());
            // When stdout is a pipe or a file it is block buffered, and without the flush the
            // events would show up long after the input that caused them.
            std::fflush(stdout);
            return true;
          });
        }
        return nullptr;
      },
      const_cast<char*>(title), 0);
}

// A skin window of the demo; the last one to go ends the loop.
class DemoWindow : public ui::WindowImplBase {
 public:
  DemoWindow(std::wstring folder, std::wstring file, const char* title)
      : folder_(std::move(folder)), file_(std::move(file)), title_(title) {
    // Counting starts at construction, not at Create, and dialogs count too because they derive
    // from this class. With both main windows and the dialog up the count is 3.
    ++open_;
  }

  static int open() { return open_; }

 protected:
  ~DemoWindow() override {
    // Closing one of two windows takes the count from 2 to 1 and the loop goes on; the next one
    // reaches 0 and posts the quit message. This relies on the window object being destroyed when
    // its window goes, as no code here deletes one.
    if (--open_ == 0) platform::PostQuitMessage(0);
  }
  std::string GetWindowClassName() const override { return "QuellmarchUiDemo"; }
  std::wstring GetSkinDirectory() override { return folder_; }
  std::wstring GetSkinFileName() override { return file_; }
  void OnInitWindow() override { LogEvents(this, title_); }

 private:
  static inline int open_ = 0;
  std::wstring folder_;
  std::wstring file_;
  const char* title_;
};

// The dialog: its owner is disabled while it is open and gets the focus back when it closes.
class DialogWindow : public DemoWindow {
 public:
  DialogWindow() : DemoWindow(L"demo", L"dialog.xml", "dialog") {}

  void Close(int result) override {
    // The owner is looked up before the base Close, while the dialog's handle is still good for
    // it. Enabling it undoes the EnableWindow(false) of TabsWindow::OpenDialog; without this step
    // the tabs window would go on refusing input after the dialog has gone.
    const platform::WindowHandle owner = platform::GetWindow(GetHWND(), platform::GW_OWNER);
    if (owner) {
      platform::EnableWindow(owner, true);
      platform::SetForegroundWindow(owner);
    }
    DemoWindow::Close(result);
  }
};

class TabsWindow : public DemoWindow {
 public:
  TabsWindow() : DemoWindow(L"demo", L"tabs.xml", "tabs") {}

 protected:
  void OnInitWindow() override {
    DemoWindow::OnInitWindow();
    auto* tabs = dynamic_cast<ui::TabBox*>(FindControlByName(L"tabs"));
    // The number ties three things in kTabsSkin together: option "page1" selects item 1 of the
    // TabBox, its second Box. A new page needs an option, a Box at the same position and a higher
    // limit here. A missing control is skipped without a message.
    for (int page = 0; page < 3; ++page) {
      ui::Control* option = FindControlByName(L"page" + std::to_wstring(page));
      if (!option || !tabs) continue;
      option->AttachEventHandler(ui::EventType::Select, [tabs, page](ui::EventArgs*) {
        tabs->SelectItem(page);
        return true;
      });
    }
    if (ui::Control* modal = FindControlByName(L"modal")) {
      modal->AttachEventHandler(ui::EventType::Click, [this](ui::EventArgs*) {
        OpenDialog();
        return true;
      });
    }
  }

 private:
  void OpenDialog() {
    auto* dialog = new DialogWindow;
    // The tabs window is passed as the parent, and DialogWindow::Close later finds it again as
    // GW_OWNER. It is disabled after Create has succeeded, so a dialog that could not be made does
    // not leave its owner locked.
    if (!dialog->Create(GetHWND(), L"dialog", 0, 0, true, ui::WindowRect{})) return;
    platform::EnableWindow(GetHWND(), false);
    dialog->CenterWindow();
    // This returns at once instead of running a loop of its own. Being modal rests on the disabled
    // owner alone, and the one UI loop goes on serving both windows as well as the script's steps.
    dialog->ShowWindow(true, true);
  }
};

// The scripted session: steps run one after another on the UI loop, each after a pause long
// enough for the fades and the input to arrive.
class Script {
 public:
  Script(std::string folder, platform::WindowHandle fixture, platform::WindowHandle tabs)
      : folder_(std::move(folder)), fixture_(fixture), tabs_(tabs) {}

  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // Steps are added before this call. Next stops for good once it finds none left, so a step added
  // after the last one has run would stay unexecuted.
  void Start() { Next(); }

  bool failed() const { return failed_; }

  void ClickAt(platform::WindowHandle window, int x, int y) {
    // XTest input is given in screen coordinates, so the client point is converted first. That way
    // the steps need not know where a window stands on the screen.
    platform::Point point{x, y};
    platform::ClientToScreen(window, &point);
    platform_testing::XTestInput::ClickAt(point.x, point.y);
  }

  void Shot(platform::WindowHandle window, const std::string& name) {
    platform_testing::WindowSnapshot shot;
    const std::string path = folder_ + "/" + name + ".png";
    if (!platform_testing::CaptureWindow(window, &shot) ||
        !platform_testing::WritePng(shot, path)) {
      std::fprintf(stderr, "ui-demo: could not write %s\n", path.c_str());
      // A failed shot does not stop the script, so the later steps still run and close the
      // windows. DemoThread::Cleanup turns the flag into exit status 1.
      failed_ = true;
      return;
    }
    std::printf("ui-demo: wrote %s\n", path.c_str());
  }

  platform::WindowHandle fixture() const { return fixture_; }
  platform::WindowHandle tabs() const { return tabs_; }

 private:
  static constexpr int kStepMs = 600;

  void Next() {
    if (next_ >= steps_.size()) return;
    // The first step waits 600 ms as well, which gives the new windows time to paint. The task
    // holds a bare pointer to the Script, which therefore has to live until the task has run or
    // been dropped.
    base::MessageLoop::Current()->PostDelayedTask(
        [this] {
          // The index moves on before the step is called, and the following step is posted after
          // this one returns, so steps cannot overlap. Eleven steps take at least 11 x 600 ms, or
          // 6.6 seconds.
          steps_[next_++]();
          Next();
        },
        base::TimeDelta::FromMilliseconds(kStepMs));
  }

  std::string folder_;
  platform::WindowHandle fixture_;
  platform::WindowHandle tabs_;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  bool failed_ = false;
};

// Copies the UI-core fixture skins and adds the demo's own below <base>/themes/default.
bool WriteResources(const fs::path& base) {
  std::error_code error;
  // Without an overwrite option the copy reports an error when a file is already there, so the
  // base is expected to be a fresh folder.
  fs::copy(QM_UI_DEMO_FIXTURE_DIR, base, fs::copy_options::recursive, error);
  if (error) return false;
  const fs::path demo = base / "themes/default/demo";
  fs::create_directories(demo, error);
  std::ofstream(demo / "tabs.xml") << kTabsSkin;
  std::ofstream(demo / "dialog.xml") << kDialogSkin;
  return fs::exists(demo / "dialog.xml");
}

// Runs the demo on the thread that calls RunOnCallingThread. Init builds the windows and queues
// the script, the loop then does the work, and Cleanup settles the result and takes down what Init
// set up.
class DemoThread : public base::FrameworkThread {
 public:
  DemoThread(Options options, fs::path resources)
      : FrameworkThread("ui-demo"),
        options_(std::move(options)),
        resources_(std::move(resources)) {}
  // Stop has to be called here: once the base destructor runs, virtual calls no longer reach this
  // class's Cleanup.
  ~DemoThread() override { Stop(); }

  int result() const { return result_; }

 protected:
  void Init() override {
    base::ThreadRegistry::RegisterCurrentThread(kMainThreadId);
    // The controls are registered and the manager is started before the first Create, since
    // building a skin needs the control classes and the resource folder.
    ui::RegisterBuiltinControls();
    ui::GlobalManager::Startup(Utf8ToWide(resources_.string() + "/"), nullptr, L"themes/default",
                               L"en");
    auto* fixture = new DemoWindow(L"main", L"skin.xml", "fixture");
    const platform::WindowHandle first =
        fixture->Create(0, L"UI-core fixture", 0, 0, true, ui::WindowRect{60, 60, 460, 360});
    auto* tabs = new TabsWindow;
    const platform::WindowHandle second =
        tabs->Create(0, L"Tabs", 0, 0, true, ui::WindowRect{520, 60, 880, 300});
    if (!first || !second) {
      std::fprintf(stderr, "ui-demo: the windows could not be created (is there a display?)\n");
      // The quit code is not what main returns; it reads result(), so the failure has to be stored
      // here too. A window that did get made is destroyed, so that it does not stay behind alone.
      result_ = 1;
      if (first) platform::DestroyWindow(first);
      if (second) platform::DestroyWindow(second);
      platform::PostQuitMessage(1);
      return;
    }
    // Here the last two numbers are width and height, while the rectangles above hold right and
    // bottom edges: 520 + 360 = 880. The script's click points depend on these sizes, and the 60
    // free pixels between the windows keep one from covering the other in a screenshot.
    platform::MoveWindow(first, 60, 60, 400, 300, true);
    platform::MoveWindow(second, 520, 60, 360, 240, true);
    fixture->ShowWindow(true, false);
    tabs->ShowWindow(true, true);
    if (options_.screenshots.empty()) return;
    script_ = std::make_unique<Script>(options_.screenshots, first, second);
    Script* s = script_.get();
    s->Add([s] { s->Shot(s->fixture(), "fixture"); });
    s->Add([s] { s->Shot(s->tabs(), "tabs_first_page"); });
    // x is 6 padding + 70 for the first option + 6 gap + 35 for half of the second, 117 in all. y
    // is the 30-pixel caption row plus half of the 36-pixel row below it, 48.
    s->Add([s] { s->ClickAt(s->tabs(), 6 + 70 + 6 + 35, 30 + 18); });  // "Second"
    s->Add([s] { s->Shot(s->tabs(), "tabs_second_page"); });
    s->Add([s] { s->ClickAt(s->fixture(), 8 + 50, 30 + 40 + 25); });  // the fixture's "OK"
    // The button row is the bottom 40 of 240 pixels, so y 220 is its middle. The button starts
    // after 6 pixels of padding and is 120 wide, so x 66 is its centre.
    s->Add([s] { s->ClickAt(s->tabs(), 6 + 60, 240 - 20); });         // "Open dialog"
    s->Add([s] {
      // The owner refuses input while the dialog is up: this click reaches nothing.
      s->ClickAt(s->tabs(), 6 + 70 + 6 + 70 + 6 + 35, 30 + 18);
    });
    s->Add([s] {
      s->Shot(s->tabs(), "tabs_disabled_under_dialog");
      // The script has no handle for the dialog and finds it by the keyboard focus. The comparison
      // with the tabs window covers the case that no dialog opened; the shot is then left out and
      // the run goes on.
      const platform::WindowHandle dialog = platform::GetFocus();
      if (dialog && dialog != s->tabs()) s->Shot(dialog, "dialog");
      // This answer and the one after the dialog has closed are printed for the reader and do not
      // affect the exit status. "no" is the expected answer here.
      std::printf("ui-demo: owner enabled while the dialog is open: %s\n",
                  platform::IsWindowEnabled(s->tabs()) ? "yes" : "no");
    });
    s->Add([s] {
      const platform::WindowHandle dialog = platform::GetFocus();
      // 110 is half of the dialog's width of 220, and y 90 falls within the button under the
      // 60-pixel label.
      if (dialog && dialog != s->tabs()) s->ClickAt(dialog, 110, 90);  // its "Close"
    });
    // A key press names no window and goes to whichever has the focus. That is the tabs window,
    // provided the dialog's Close has handed the focus back.
    s->Add([] { platform_testing::XTestInput::Key(XK_Tab); });
    s->Add([s] {
      std::printf("ui-demo: owner enabled after the dialog closed: %s, focus on it: %s\n",
                  platform::IsWindowEnabled(s->tabs()) ? "yes" : "no",
                  platform::GetFocus() == s->tabs() ? "yes" : "no");
      s->Shot(s->tabs(), "tabs_after_dialog");
      s->Shot(s->fixture(), "fixture_after_click");
      if (s->failed()) platform::PostQuitMessage(1);
      // The close messages are posted, not carried out on the spot, so both windows go after this
      // step has returned. The last DemoWindow destructor then ends the loop.
      platform::PostWindowMessage(s->fixture(), platform::WM_CLOSE, 0, 0);
      platform::PostWindowMessage(s->tabs(), platform::WM_CLOSE, 0, 0);
    });
    s->Start();
  }

  void Cleanup() override {
    // The flag is read before the script is destroyed on the next line. main picks the result up
    // after the loop, so this is the last chance to change it.
    if (script_ && script_->failed()) result_ = 1;
    script_.reset();
    ui::GlobalManager::Shutdown();
    base::ThreadRegistry::UnregisterCurrentThread();
  }

 private:
  Options options_;
  fs::path resources_;
  // Null when no screenshots were asked for or the windows could not be made.
  std::unique_ptr<Script> script_;
  int result_ = 0;
};

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--xvfb] [--screenshots <folder>]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--xvfb") {
      options.xvfb = true;
    } else if (flag == "--screenshots" && i + 1 < argc) {
      options.screenshots = argv[++i];
    } else {
      return Usage(argv[0]);
    }
  }
  if (!options.screenshots.empty()) {
    std::error_code error;
    // An error is not reported here; a folder that cannot be made shows up later as a failed shot.
    fs::create_directories(options.screenshots, error);
    options.screenshots = fs::absolute(options.screenshots).string();
  }
  // Declared outside the block of the thread, so the server is still up while the windows are
  // taken down. The 1280x800 screen has room for both windows, which reach to x 880 and y 360.
  platform_testing::PrivateXServer server;
  if (options.xvfb && !server.Start(false, "1280x800x24")) {
    std::fprintf(stderr, "ui-demo: Xvfb did not start\n");
    return 1;
  }
  // The process id keeps two demos running at the same time from writing into one folder.
  const fs::path resources = fs::temp_directory_path() / ("qm-ui-demo-" + std::to_string(getpid()));
  if (!WriteResources(resources)) {
    std::fprintf(stderr, "ui-demo: could not write the skins to %s\n", resources.c_str());
    return 1;
  }
  platform::InstallUiMessageLoop();
  int result = 0;
  {
    DemoThread thread(options, resources);
    thread.RunOnCallingThread(base::MessageLoopType::kUI);
    // The inner block destroys the thread object before the skins are deleted, so the result is
    // copied out first.
    result = thread.result();
  }
  std::error_code ignored;
  // A folder that cannot be removed does not change the exit status.
  fs::remove_all(resources, ignored);
  return result;
}
