#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/native_window_seam.h"
#include "platform/window_types.h"
#include "ui/core/window_impl_base.h"

namespace ui {
struct EventArgs;
}

// The tray icon's own menu, for trays that draw none (the XEmbed system tray) and for hosts
// that ask the icon to show one: "open" and "exit" in a small window at the pointer. A pick is
// posted to the main window as WM_COMMAND with the item's id, so it takes the same path as a
// pick in a tray's exported menu. The menu closes on a pick, Escape or a press anywhere else; it
// holds the pointer and the keyboard while open, since the main window may be hidden and no
// other window of ours would hear them. Skin "tray/menu_skin.xml" (buttons "btn_tray_open" and
// "btn_tray_exit"). UI thread only; it owns itself once shown.
class TrayMenuForm : public ui::WindowImplBase {
 public:
  // Opens the menu at the screen point |at| for |target|, with the texts of |items| (ids
  // kMsgShowMainWindow and kMsgExitLauncher). Null when the window could not be made (no skin).
  static TrayMenuForm* Open(platform::WindowHandle target,
                            const std::map<unsigned, std::wstring>& items, platform::Point at);

  // Where a menu of |width| x |height| opens for a press at |at|: its top-left corner there,
  // turned to the left of or above the point where it would leave |screen|, and kept on it.
  static platform::Point Place(platform::Point at, int width, int height,
                               const platform::Rect& screen);

  // Runs once when the menu closes, however it closes.
  void SetClosedCallback(std::function<void()> closed) { closed_ = std::move(closed); }
  // Closes the menu without a pick.
  void Dismiss();

 protected:
  std::string GetWindowClassName() const override { return "TrayMenuForm"; }
  std::wstring GetSkinDirectory() override { return L"tray"; }
  std::wstring GetSkinFileName() override { return L"menu_skin.xml"; }
  void OnInitWindow() override;
  // A menu appears at once.
  void FadeIn() override {}
  platform::LResult OnKeyDown(platform::MessageId message, platform::WParam wparam,
                              platform::LParam lparam, bool& handled) override;
  platform::LResult OnKillFocus(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam, bool& handled) override;
  ~TrayMenuForm() override;

 private:
  TrayMenuForm(platform::WindowHandle target, std::map<unsigned, std::wstring> items);
  bool OnClick(ui::EventArgs* args);
  // Hides the window and gives the pointer and keyboard back at once; the window goes later.
  void Finish();

  platform::WindowHandle target_;
  std::map<unsigned, std::wstring> items_;
  bool finished_ = false;
  std::function<void()> closed_;
};
