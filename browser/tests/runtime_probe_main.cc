// A launcher in miniature for the process tests: starts the browser the way the launcher does
// (a "cef" folder, data below "cef_temp/"), opens one page, prints "ready" and then either waits
// to be killed or shuts down.
//   browser_runtime_probe FOLDER wait|shutdown

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <string>

#include "base/strings/string_util.h"
#include "browser/cef_manager.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/cef_handlers.h"

namespace {

// Receives the browser's callbacks for main: creation fulfils a promise that main waits on, and
// painted frames are dropped because only the process's lifetime matters here.
class ProbeClient : public CefClient, public CefLifeSpanHandler, public CefRenderHandler {
 public:
  // A promise can be set only once, so one client serves one browser.
  std::promise<void> created;
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser>) override { created.set_value(); }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 64, 48);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
               const void*, int, int) override {}
  IMPLEMENT_REFCOUNTING(ProbeClient);
};

}  // namespace

// Each failed step returns its own code, 2 to 6, before "ready" is printed.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string folder = argv[1];
  // Any word other than "wait" selects the shutdown path.
  bool wait = std::strcmp(argv[2], "wait") == 0;
  web_comp::CefManager* manager = web_comp::CefManager::GetInstance();
  if (!manager->PrepareCefEnvironment(Utf8ToWide(folder))) return 3;
  CefSettings settings;
  // The folder must end in a slash, since names are appended directly: "/tmp/x/" gives
  // "/tmp/x/config".
  settings.extra_environment = {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "config",
                                "XDG_CACHE_HOME=" + folder + "cache"};
  settings.extra_arguments = {"--disable-quic"};
  if (!manager->Initialize(Utf8ToWide(folder + "cef_temp/"), settings)) return 4;
  CefRefPtr<ProbeClient> client = new ProbeClient();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  if (!CefBrowserHost::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings())) {
    return 5;
  }
  // Main blocks here, so OnAfterCreated has to arrive on another thread.
  if (client->created.get_future().wait_for(std::chrono::seconds(30)) !=
      std::future_status::ready) {
    return 6;
  }
  std::printf("ready %d\n", cef_runtime::BrowserProcessId());
  // Stdout is fully buffered on a pipe; unflushed, the line would stay here while the probe
  // pauses.
  std::fflush(stdout);
  if (wait) {
    // pause returns after a handled signal, hence the loop.
    for (;;) ::pause();
  }
  manager->Shutdown();
  return 0;
}
