// web-view: opens the launcher's web view on any address in a window of the UI framework, for a
// person to look at and click (the same window the browser control's window tests use).
//
//   web-view <address> [--shot FILE]
//
// The browser gets a profile and home of its own below a temporary folder, removed at the end.
// With --shot the window's own drawable is written as FILE (PNG) once the page has loaded and
// the program ends; otherwise it runs until the window is closed.
// Exit status 0 on success, 1 when the browser or the window cannot be started or the page fails,
// 2 on bad usage.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/framework_thread.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/cef_manager.h"
#include "browser/testing/web_view_window.h"
#include "platform/ui_message_loop.h"
#include "ui/controls/builtin_controls.h"
#include "ui/core/global_manager.h"
#include "ui/render/png_writer.h"

namespace {

// How long a --shot run waits after the load for the page's frames to reach the window.
constexpr int kShotDelayMs = 1500;

struct Options {
  std::string url;
  std::string shot;
};

class ViewerThread : public base::FrameworkThread {
 public:
  ViewerThread(Options options, std::filesystem::path folder)
      : FrameworkThread("ui"), options_(std::move(options)), folder_(std::move(folder)) {}
  ~ViewerThread() override = default;
  int status() const { return status_; }

 protected:
  void Init() override {
    base::ThreadRegistry::RegisterCurrentThread(kMainThreadId);
    ui::RegisterBuiltinControls();
    ui::GlobalManager::Startup(Utf8ToWide((folder_ / "resources/").string()),
                               &browser_testing::WebViewWindow::CreateCustomControl,
                               L"themes/default", L"en");
    window_ = std::make_unique<browser_testing::WebViewWindow>();
    if (!window_->Create(40, 40) || !window_->view()) {
      std::fprintf(stderr, "web-view: the window cannot be made\n");
      Finish(1);
      return;
    }
    window_->SetCloseHandler(BindWeak([this] { Finish(0); }));
    web_comp::CefControl* view = window_->view();
    auto fade_in = view->LoadEndCallback;
    view->LoadEndCallback = [this, fade_in](int status) {
      fade_in(status);
      std::printf("loaded (HTTP %d)\n", status);
      if (!options_.shot.empty()) {
        base::ThreadRegistry::PostDelayedTask(kMainThreadId, BindWeak([this] { Shoot(); }),
                                              base::TimeDelta::FromMilliseconds(kShotDelayMs));
      }
    };
    view->LoadErrorCallback = [this](cef_errorcode_t code, const CefString& text,
                                     const CefString& url) {
      std::fprintf(stderr, "web-view: %s failed: %s (%d)\n", url.ToString().c_str(),
                   text.ToString().c_str(), static_cast<int>(code));
      if (!options_.shot.empty()) Finish(1);
    };
    view->LoadURL(options_.url);
  }

  void Cleanup() override {
    window_.reset();
    ui::GlobalManager::Shutdown();
    base::ThreadRegistry::UnregisterCurrentThread();
  }

 private:
  void Shoot() {
    ui::Window* window = window_->window();
    window->PaintAll();
    const bool written =
        window->GetRenderContext() && ui::WritePng(*window->GetRenderContext(), options_.shot);
    if (!written) std::fprintf(stderr, "web-view: %s cannot be written\n", options_.shot.c_str());
    Finish(written ? 0 : 1);
  }
  // As the launcher ends: the window goes, its browser closes, then the loop ends.
  void Finish(int status) {
    status_ = status;
    base::ThreadRegistry::PostTask(kMainThreadId, [this] {
      window_.reset();
      web_comp::CefManager::GetInstance()->SetQuitHandler([this](int) { Stop(); });
      web_comp::CefManager::GetInstance()->QuitWhenBrowsersClosed(status_);
    });
  }

  Options options_;
  std::filesystem::path folder_;
  std::unique_ptr<browser_testing::WebViewWindow> window_;
  int status_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--shot" && i + 1 < argc) {
      options.shot = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options.url.empty()) {
      options.url = arg;
    } else {
      options.url.clear();
      break;
    }
  }
  if (options.url.empty()) {
    std::fprintf(stderr, "usage: %s <address> [--shot FILE]\n", argv[0]);
    return 2;
  }
  char pattern[] = "/tmp/web-view-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;
  int status = 1;
  if (browser_testing::WriteWebViewResources(folder)) {
    CefSettings settings;
    settings.extra_environment = {"HOME=" + (folder / "home").string()};
    settings.extra_arguments = {"--disable-gpu"};
    if (!web_comp::CefManager::GetInstance()->Initialize(
            Utf8ToWide((folder / "cef_temp/").string()), settings)) {
      std::fprintf(stderr, "web-view: the browser runtime did not start\n");
    } else {
      platform::InstallUiMessageLoop();
      ViewerThread viewer(options, folder);
      viewer.RunOnCallingThread(base::MessageLoopType::kUI);
      status = viewer.status();
      web_comp::CefManager::GetInstance()->Shutdown();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
