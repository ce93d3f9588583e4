#include "browser/testing/web_view_window.h"

#include <fstream>

#include "Launcher/game/game_process.h"
#include "base/strings/string_util.h"
#include "browser/cef_manager.h"
#include "ui/core/box.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"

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

class WebViewWindow::ViewWindow : public ui::Window {
 public:
  std::function<void()> on_close;

 protected:
  void OnClose() override {
    if (on_close) on_close();
  }
};

WebViewWindow::WebViewWindow() = default;

WebViewWindow::~WebViewWindow() = default;

ui::Control* WebViewWindow::CreateCustomControl(const std::wstring& class_name) {
  if (class_name != L"CefControl") return nullptr;
  if (!web_comp::CefManager::GetInstance()->IsInitialized()) return new ui::Control();
  auto* view = new web_comp::CefControl();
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
  window_ = std::make_unique<ViewWindow>();
  if (!window_->Create(0, L"Web view", 0, 0, false, {x, y, x + kWidth, y + kHeight})) {
    window_.reset();
    return false;
  }
  ui::SkinBuilder builder;
  ui::Control* root =
      builder.Create(L"web/web_view.xml", &CreateCustomControl, window_.get(), nullptr, nullptr);
  if (!root) {
    window_.reset();
    return false;
  }
  window_->SetRoot(root);
  window_->ShowWindow(true, true);
  window_->PaintAll();
  return true;
}

ui::Window* WebViewWindow::window() const { return window_.get(); }

void WebViewWindow::SetCloseHandler(std::function<void()> handler) {
  if (window_) window_->on_close = std::move(handler);
}

web_comp::CefControl* WebViewWindow::view() const {
  return window_ ? dynamic_cast<web_comp::CefControl*>(window_->FindControlByName(L"web_view"))
                 : nullptr;
}

ui::Control* WebViewWindow::button() const {
  return window_ ? window_->FindControlByName(L"framework_button") : nullptr;
}

}  // namespace browser_testing
