#include "browser/testing/web_view_window.h"

#include <fstream>

#include "Launcher/game/game_process.h"
#include "base/strings/string_util.h"
#include "browser/cef_manager.h"
#include "platform/window_system.h"
#include "ui/core/box.h"
#include "ui/core/global_manager.h"
#include "ui/core/window_impl_base.h"

namespace browser_testing {

namespace {

// The control's alpha below opaque: it paints through a layer of its own, so the page's
// transparent pixels show the window beneath instead of wiping it.
constexpr int kViewAlpha = 254;

constexpr const char* kGlobalXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Global>
  <Font id="0" name="DejaVu Sans" size="13" default="true"/>
  <TextColor name="windowbg" value="#FF2B3A55"/>
  <TextColor name="buttonbg" value="#FFE9C46A"/>
  <TextColor name="buttonhot" value="#FFF4A261"/>
  <TextColor name="text" value="#FF1D1D1D"/>
</Global>
)";

constexpr const char* kSkinXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Window shadowattached="false" size="900,700">
  <Box bkcolor="windowbg">
    <Button name="framework_button" margin="50,10,0,0" width="200" height="40"
            text="Framework button" normalcolor="buttonbg" hotcolor="buttonhot"
            normaltextcolor="text"/>
    <CefControl name="web_view" margin="50,60,0,0" width="800" height="600" visible="false"/>
  </Box>
</Window>
)";

}  // namespace

bool WriteWebViewResources(const std::filesystem::path& folder) {
  const std::filesystem::path theme = folder / "resources/themes/default";
  std::error_code error;
  std::filesystem::create_directories(theme / "web", error);
  std::filesystem::create_directories(folder / "resources/lang", error);
  std::ofstream global(theme / "global.xml");
  global << kGlobalXml;
  std::ofstream skin(theme / "web/web_view.xml");
  skin << kSkinXml;
  return global.good() && skin.good();
}

// The launcher's windows are skin windows that own themselves; this one tells its holder when it
// goes.
class WebViewWindow::ViewWindow : public ui::WindowImplBase {
 public:
  explicit ViewWindow(WebViewWindow* holder) : holder_(holder) {}
  void Forget() { holder_ = nullptr; }

 protected:
  std::wstring GetSkinDirectory() override { return L"web/"; }
  std::wstring GetSkinFileName() override { return L"web_view.xml"; }
  ui::Control* CreateCustomControl(const std::wstring& class_name) override {
    return WebViewWindow::CreateCustomControl(class_name);
  }
  void OnWindowDestroyed(platform::WindowHandle handle) override {
    if (holder_) holder_->OnWindowGone();
    ui::WindowImplBase::OnWindowDestroyed(handle);  // deletes this
  }

 private:
  WebViewWindow* holder_;
};

WebViewWindow::WebViewWindow() = default;

WebViewWindow::~WebViewWindow() {
  if (!window_) return;
  window_->Forget();
  platform::DestroyWindow(window_->GetHWND());
}

void WebViewWindow::OnWindowGone() {
  window_ = nullptr;
  if (close_handler_) close_handler_();
}

ui::Control* WebViewWindow::CreateCustomControl(const std::wstring& class_name) {
  if (class_name != L"CefControl") return nullptr;
  if (!web_comp::CefManager::GetInstance()->IsInitialized()) return new ui::Control();
  return ConfigureView(new web_comp::CefControl());
}

web_comp::CefControl* WebViewWindow::ConfigureView(web_comp::CefControl* view) {
  view->SetTransparentPainting(true);
  view->SetAlpha(kViewAlpha);
  // The page shows once it has loaded; a page that failed keeps the view hidden.
  view->LoadEndCallback = [view](int) { view->SetFadeVisible(true); };
  // Runtime thread: the address goes to the desktop's browser (http and https only), the view
  // stays on its page.
  view->PopupUrlCallback = [](const std::wstring& url) {
    OpenUrlInBrowser(WideToUtf8(url));
    return false;
  };
  return view;
}

bool WebViewWindow::Create(int x, int y) {
  auto* window = new ViewWindow(this);
  window_ = window;
  // A failed Create has deleted the window and told us so.
  if (!window->Create(0, L"Web view", 0, 0, false, {x, y, x + kWidth, y + kHeight})) return false;
  if (!window_) return false;
  window_->ShowWindow(true, true);
  window_->PaintAll();
  return true;
}

ui::Window* WebViewWindow::window() const { return window_; }

void WebViewWindow::SetCloseHandler(std::function<void()> handler) {
  close_handler_ = std::move(handler);
}

web_comp::CefControl* WebViewWindow::view() const {
  return window_ ? dynamic_cast<web_comp::CefControl*>(window_->FindControlByName(L"web_view"))
                 : nullptr;
}

ui::Control* WebViewWindow::button() const {
  return window_ ? window_->FindControlByName(L"framework_button") : nullptr;
}

}  // namespace browser_testing
