#pragma once

#include "browser/cef_control.h"

namespace web_comp {

// The windowed browser control: on a desktop whose browser runtime draws into a child window of
// its own, the page would live in that window. The headless shell draws into no window at all,
// and a windowed Chromium would need its own display connection and re-parenting into ours, for a
// control this launcher never makes (the runtime is always off-screen). So this control keeps the
// windowed control's interface and is the off-screen control underneath: it paints, takes input
// and reports exactly as CefControl does, and it has no browser window.
//
// Thread: the UI thread (thread 0).
class CefNativeControl : public CefControl {
 public:
  CefNativeControl() = default;

  // The browser's own window: there is none.
  void* GetBrowserWindowHandle() const { return nullptr; }
};

}  // namespace web_comp
