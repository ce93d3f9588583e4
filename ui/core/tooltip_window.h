#pragma once

#include <memory>
#include <string>

#include "platform/native_window_seam.h"
#include "ui/render/render_context.h"

namespace ui {

// The tooltip of a window: a popup of our own that takes no focus and that no window manager
// handles (override-redirect), drawn by the render layer within a maximum width, placed below
// the pointer and kept on the work area. Empty text shows nothing. UI thread only.
class TooltipWindow final : public platform::WindowDelegate {
 public:
  // Room between the text and the edge, and below the pointer.
  static constexpr int kPadding = 4;
  static constexpr int kPointerGap = 20;
  // Without a width of its own a tooltip wraps at this many pixels.
  static constexpr int kDefaultMaxWidth = 300;

  explicit TooltipWindow(platform::WindowHandle owner);
  ~TooltipWindow();
  TooltipWindow(const TooltipWindow&) = delete;
  TooltipWindow& operator=(const TooltipWindow&) = delete;

  // |anchor| in the owner's client coordinates.
  void Show(const std::wstring& text, int maxWidth, const UiPoint& anchor);
  void Hide();
  bool IsShown() const { return shown_; }
  const std::wstring& text() const { return text_; }
  platform::WindowHandle handle() const { return native_ ? native_->handle() : 0; }

  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) override;

 private:
  void Paint();

  platform::WindowHandle owner_;
  std::unique_ptr<platform::NativeWindowSeam> native_;
  std::unique_ptr<IRenderContext> renderContext_;
  std::wstring text_;
  int textWidth_ = 0;
  bool shown_ = false;
};

}  // namespace ui
