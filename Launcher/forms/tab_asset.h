#pragma once

#include <string>

#include "ui/core/vbox.h"
#include "ui/core/window.h"

namespace MainComponents {

// One page of the main window's asset panel (`tab_assets`): nothing to show, the install folder,
// a running download, a running check. Each page is filled from its own skin file below "main"
// and owned by the tab box; the main window calls these in this order over a page's life.
// UI thread only.
class TabAsset : public ui::VBox {
 public:
  // Finds the page's controls and attaches its handlers.
  virtual void InitPanel() {}
  // Drops the page's pointers to its controls before the pages are destroyed.
  virtual void ForgetControls() {}
  // Brings the page's texts up to date.
  virtual void Refresh() {}

 protected:
  // The control of that name inside this page, or null.
  ui::Control* FindSubControl(const std::wstring& name) {
    return FindControl(&ui::Window::FindSubControl, const_cast<std::wstring*>(&name), 0);
  }
};

}  // namespace MainComponents
