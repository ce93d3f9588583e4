#pragma once

#include <cstdint>

#include "browser/cef_control_base.h"
#include "browser/memory_dc.h"
#include "platform/window_types.h"
#include "ui/core/window.h"

namespace web_comp {

// The off-screen browser control: the runtime renders the page into frames, the control keeps
// the newest one in a bitmap of the render layer and blits it when the window paints; as a message
// filter of its window it forwards the window's mouse, wheel, keyboard, cursor and capture
// messages to the browser (cef_control_input.cc).
//
// The view bitmap is the runtime's newest decoded frame itself, kept without a copy (OnPaint's
// pixels, valid for the call only, are copied once into a frame). Paint copies it with its alpha
// bytes unchanged, clipped to the control and to the bitmap, so transparency is the page's own
// (transparent painting) and the control's alpha; translucent and showing nothing but the page,
// the control blends the frame straight onto the window instead of through a layer. The
// headless shell paints no separate pop-up widgets, so nothing feeds the pop-up bitmap here; it
// is kept for a runtime that does.
//
// Thread: the UI thread (thread 0); see CefControlBase for the delegate operations.
class CefControl : public CefControlBase, public ui::IUIMessageFilter {
 public:
  CefControl();
  ~CefControl() override;

  // Handed to the runtime when the browser is made: set it before Init.
  void SetTransparentPainting(bool transparent) { transparent_painting_ = transparent; }
  bool IsTransparentPainting() const { return transparent_painting_; }

  // --- ui::Control ---
  void SetWindowAndParent(ui::Window* window, ui::Box* parent, bool init) override;
  void Init() override;
  void SetPos(const ui::UiRect& rect) override;
  void SetFadeVisible(bool visible) override;
  void SetInternalVisible(bool visible) override;
  void Paint(ui::IRenderContext* rc, const ui::UiRect& paint_rect) override;
  // Translucent, with nothing to draw but the page: the page blended straight onto the window.
  void PaintComposited(ui::IRenderContext* rc, const ui::UiRect& paint_rect) override;
  void HandleEvent(ui::EventArgs* args) override;

  bool AttachDevTools(ui::Control* view) override;

  // --- delegate operations painting the page (thread 0) ---
  void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
               const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
               int height) override;
  void OnPaintFrame(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                    const std::vector<CefRect>& dirty_rects,
                    const cef_runtime::PaintFramePtr& frame) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  // The page's last frame goes with its browser: until another browser draws (the runtime makes
  // the page again when the browser process was lost), the place shows what lies beneath.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // The window's messages, before the framework turns them into events. Always 0; |handled|
  // true when the framework must not see the message.
  platform::LResult FilterMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam, bool& handled) override;
  // The wheel branch of FilterMessage: lParam is a screen point.
  platform::LResult ForwardMouseWheel(platform::WParam wparam, platform::LParam lparam,
                                      bool& handled);

  // What the control holds, for tests and tools.
  const MemoryDC& view_bitmap() const { return view_dc_; }
  const MemoryDC& popup_bitmap() const { return popup_dc_; }
  const CefRect& popup_rect() const { return popup_rect_; }
  // The page's cursor as an Xcursor name ("default" until the page asks for another).
  static const char* CursorName(cef_cursor_type_t type);

 protected:
  void CreateBrowserInstance() override;

 private:
  void AddFilterTo(ui::Window* window);
  void RemoveFilterFrom(ui::Window* window);
  void OnPageCursor(cef_cursor_type_t type);
  void ShowPageCursor();
  bool WindowHoldsCapture() const;
  CefMouseEvent MouseEventAt(int client_x, int client_y, platform::WParam wparam) const;
  void WasHidden(bool hidden);
  // Paints again only the part of the control a frame following the shown one changed.
  void InvalidateChangedArea(const cef_runtime::FrameArea& changed);
  // The control has no background, border, state look or pop-up of its own: only the page.
  bool DrawsOnlyThePage();

  MemoryDC view_dc_;
  MemoryDC popup_dc_;
  CefRect popup_rect_;
  bool transparent_painting_ = false;
  // The pointer was last seen over the control (a leave is owed to the page when it goes).
  bool pointer_over_ = false;
  cef_cursor_type_t page_cursor_ = CT_POINTER;
  ui::Window* filter_window_ = nullptr;
};

// Runtime event flags of a mouse message: buttons and Shift/Control from its wParam, Alt and the
// lock keys from the keyboard state.
uint32_t MouseModifiersFromWParam(platform::WParam wparam);

// The keyboard state as the window system saw it (bit 15 down, bit 0 toggled), by virtual key.
using KeyStateReader = std::int16_t (*)(int virtual_key);

// Runtime event flags of a key message: Shift, Control, Alt and the lock keys from the keyboard
// state; the keypad flag from the key and its extended bit; left or right for the modifier keys.
// The window system names a modifier by its side (VK_LSHIFT), where the neutral key (VK_SHIFT)
// asks the key state which side is down: both give the side.
uint32_t KeyModifiersFromMessage(platform::WParam virtual_key, platform::LParam lparam);
uint32_t KeyModifiersFromMessage(platform::WParam virtual_key, platform::LParam lparam,
                                 KeyStateReader key_state);

}  // namespace web_comp
