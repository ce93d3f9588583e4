#pragma once

#include <string>

#include "ui/core/window.h"

namespace ui {

// The skin-driven window every launcher window derives from. WM_CREATE builds the tree from the
// skin file GetSkinDirectory()/GetSkinFileName() (wrapped in the shadow), OnInitWindow runs, an
// auto-sized root sizes the window at (0, 0), and the caption buttons "closebtn", "minbtn",
// "maxbtn" and "restorebtn" are wired. There is no system frame: hit testing gives the resize
// margins (the skin's "sizebox") and the caption band (its "caption"), from which the window
// system moves and sizes the window. Each message a window cares about goes to one virtual
// handler.
//
// Handler contract: a handler is entered with |handled| true. One that answers the message
// leaves it true and returns the answer; one that only observes sets it false (the base
// handlers below do so where they only observe), and the message goes on to the event
// translation and the desktop's default handling.
//
// Ownership: allocate with new and call Create; from then on the window owns itself. It deletes
// itself when its native window is destroyed (WM_NCDESTROY), and when Create fails (no display,
// a skin that cannot be built) it is deleted before Create returns: the caller never touches it
// again in either case. UI thread only.
//
// X delivers no DPI change, so OnDpiChanged only runs when something sends WM_DPICHANGED.
class WindowImplBase : public Window, public IUIMessageFilter {
 public:
  WindowImplBase() = default;

  // Restored when minimised; otherwise shown when hidden, then raised and given the focus.
  virtual platform::LResult BringToFront();
  virtual void SetTitleText(const std::wstring& text);

  platform::LResult FilterMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam, bool& handled) override;

 protected:
  ~WindowImplBase() override = default;

  std::uint32_t GetClassStyle() const override;
  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override;
  void OnWindowDestroyed(platform::WindowHandle handle) override;

  // The skin: a folder below the resource root (e.g. "main") and the file in it. A file name
  // that is XML text itself ("<Window ...") is built as it stands when the folder is empty.
  virtual std::wstring GetSkinDirectory() = 0;
  virtual std::wstring GetSkinFileName() = 0;
  virtual std::wstring GetExtraResourceName() { return {}; }
  // The current style without a caption.
  virtual std::uint32_t GetWindowStyle() const;
  // Asked by the skin builder for class names it does not know.
  virtual Control* CreateCustomControl(const std::wstring& /*className*/) { return nullptr; }

  virtual platform::LResult OnCreate(platform::MessageId message, platform::WParam wparam,
                                     platform::LParam lparam);
  virtual bool OnCaptionButtonClick(EventArgs* args);

  virtual platform::LResult OnClose(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam, bool& handled);
  virtual platform::LResult OnDestroy(platform::MessageId message, platform::WParam wparam,
                                      platform::LParam lparam, bool& handled);
  virtual platform::LResult OnNcActivate(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled);
  virtual platform::LResult OnNcCalcSize(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled);
  virtual platform::LResult OnWindowPosChanging(platform::MessageId message,
                                                platform::WParam wparam, platform::LParam lparam,
                                                bool& handled);
  virtual platform::LResult OnNcPaint(platform::MessageId message, platform::WParam wparam,
                                      platform::LParam lparam, bool& handled);
  virtual platform::LResult OnNcLButtonDblClk(platform::MessageId message, platform::WParam wparam,
                                              platform::LParam lparam, bool& handled);
  virtual platform::LResult OnNcHitTest(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam, bool& handled);
  virtual platform::LResult OnGetMinMaxInfo(platform::MessageId message, platform::WParam wparam,
                                            platform::LParam lparam, bool& handled);
  virtual platform::LResult OnMouseWheel(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled);
  virtual platform::LResult OnMouseHover(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled);
  virtual platform::LResult OnDpiChanged(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled);
  virtual platform::LResult OnSize(platform::MessageId message, platform::WParam wparam,
                                   platform::LParam lparam, bool& handled);
  virtual platform::LResult OnChar(platform::MessageId message, platform::WParam wparam,
                                   platform::LParam lparam, bool& handled);
  virtual platform::LResult OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled);
  virtual platform::LResult OnKeyDown(platform::MessageId message, platform::WParam wparam,
                                      platform::LParam lparam, bool& handled);
  virtual platform::LResult OnKillFocus(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam, bool& handled);
  virtual platform::LResult OnSetFocus(platform::MessageId message, platform::WParam wparam,
                                       platform::LParam lparam, bool& handled);
  virtual platform::LResult OnLButtonDown(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam, bool& handled);
  virtual platform::LResult OnLButtonUp(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam, bool& handled);
  virtual platform::LResult OnMouseMove(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam, bool& handled);
};

}  // namespace ui
