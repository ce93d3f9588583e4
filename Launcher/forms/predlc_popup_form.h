#pragma once

#include <functional>
#include <string>

#include "platform/native_window_seam.h"
#include "ui/core/window_impl_base.h"

namespace ui {
class Control;
}

// The small window above the pre-download panel while the pointer is over its hint box: the
// size fetched so far, the time left and the speed. It never takes the focus (the main window
// keeps the keyboard) and has no frame of the window manager's. Skin "predlc/popup_skin.xml".
// UI thread only; it owns itself once shown.
class PreDlcPopupForm : public ui::WindowImplBase {
 public:
  // The distance kept from the main window's right edge and above the panel, at 100 %.
  static constexpr int kMargin = 5;

  // Creates the popup over the main window, places it by |anchor| (the panel's box) and shows it
  // with the three texts. Null when there is no main window or the window could not be made.
  static PreDlcPopupForm* ShowBeside(ui::Control* anchor, const std::wstring& size,
                                     const std::wstring& time, const std::wstring& speed);

  // Where a popup of |popup| size goes: its right edge |margin| inside |main|'s, its bottom
  // |margin| above the panel whose top is |anchor_top| inside the main window; kept on |screen|.
  static platform::Point PlaceBeside(const platform::Rect& main, int anchor_top,
                                     const platform::Rect& popup, int margin,
                                     const platform::Rect& screen);

  void SetSizeText(const std::wstring& size);
  void UpdateTexts(const std::wstring& time, const std::wstring& speed);
  // Runs once when the popup closes, however it closes.
  void SetClosedCallback(std::function<void()> closed) { closed_ = std::move(closed); }

  void Close(int result) override;

 protected:
  std::string GetWindowClassName() const override { return "PreDlcPopupForm"; }
  std::wstring GetSkinDirectory() override { return L"predlc"; }
  std::wstring GetSkinFileName() override { return L"popup_skin.xml"; }
  void OnInitWindow() override;
  ~PreDlcPopupForm() override;

 private:
  void SetLabel(const wchar_t* name, const std::wstring& text);

  std::function<void()> closed_;
};
