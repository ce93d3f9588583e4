#pragma once

// A window of the UI framework holding one web view, made the way the launcher's main window
// makes its own: a skin with a "CefControl" element, the control created through the skin's
// custom-control callback (transparent painting, alpha 254; a plain placeholder control when the
// browser runtime is not running), hidden until its page has loaded, pop-up addresses handed to
// the desktop's browser. For the browser control's window tests and the web-view tool.

#include <filesystem>
#include <functional>
#include <string>

#include "base/weak_callback.h"
#include "browser/cef_control.h"
#include "ui/core/window.h"

namespace browser_testing {

// Writes the window's resource folder (global settings and the skin) below |folder|, for
// ui::GlobalManager::Startup(folder / "resources/", ...).
bool WriteWebViewResources(const std::filesystem::path& folder);

class WebViewWindow : public base::SupportWeakCallback {
 public:
  // The view's place in the window's client area, and the window's size.
  static constexpr int kViewLeft = 50;
  static constexpr int kViewTop = 60;
  static constexpr int kViewWidth = 800;
  static constexpr int kViewHeight = 600;
  static constexpr int kWidth = 900;
  static constexpr int kHeight = 700;
  // The window's own background, which a page's transparent parts show.
  static constexpr std::uint32_t kBackground = 0xFF2B3A55;

  WebViewWindow();
  ~WebViewWindow() override;

  // Builds the skin into a shown X window at (x, y) of the screen. UI thread, after the global
  // manager started with WriteWebViewResources' folder. The window goes with this object, or
  // earlier when the player closes it.
  bool Create(int x, int y);
  // The control the skin asked for ("CefControl" with the runtime running, else a placeholder).
  static ui::Control* CreateCustomControl(const std::wstring& class_name);
  // Sets a new view up as the main window does (transparent painting, alpha 254, shown once its
  // page loaded, pop-up addresses to the desktop's browser); returns it.
  static web_comp::CefControl* ConfigureView(web_comp::CefControl* view);

  // Runs when the player closes the window (the window itself stays with this object).
  void SetCloseHandler(std::function<void()> handler);

  ui::Window* window() const;
  // Null when the runtime was not running (the placeholder stands there).
  web_comp::CefControl* view() const;
  // A framework button above the view that can take the focus.
  ui::Control* button() const;

 private:
  class ViewWindow;
  void OnWindowGone();

  ViewWindow* window_ = nullptr;  // owns itself
  std::function<void()> close_handler_;
};

}  // namespace browser_testing
