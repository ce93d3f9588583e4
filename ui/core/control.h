#pragma once

// Every element of a window: a rectangle that measures itself, is placed by its parent box,
// paints itself into the window's render context and reacts to events. It carries the event
// model (handler lists and their dispatch order), the look by state (colours, images, border),
// focus, cursor, tooltip, user data and animations. UI thread only.
//
// Handler lists may destroy the control they run on: dispatch checks the control's liveness
// token after every handler and touches nothing more once it is gone.

#include <memory>
#include <string>

#include "base/weak_callback.h"
#include "ui/core/event_args.h"
#include "ui/core/place_holder.h"
#include "ui/render/animation_manager.h"
#include "ui/render/control_image.h"
#include "ui/render/state_images.h"

namespace ui {

// Data a program hangs on a control; deleted with the control.
class UserDataBase {
 public:
  virtual ~UserDataBase() = default;
};

class Control : public PlaceHolder, public IStateImageOwner, public IAnimationTarget {
 public:
  Control();
  ~Control() override;

  // --- geometry (PlaceHolder overrides) ---
  UiSize MeasureSize(const UiSize& available) override;
  void SetPos(const UiRect& rect) override;
  void Invalidate() override;
  void SetFixedWidth(int width, bool arrange, bool needDpiScale) override {
    PlaceHolder::SetFixedWidth(width, arrange, needDpiScale);
  }
  void SetFixedHeight(int height, bool needDpiScale) override {
    PlaceHolder::SetFixedHeight(height, needDpiScale);
  }
  std::weak_ptr<base::WeakFlag> GetWeakFlag() override {
    return SupportWeakCallback::GetWeakFlag();
  }

  // --- look and images ---
  virtual ControlImage* GetSizingImage();
  virtual CursorType GetCursorType() const { return cursorType_; }
  void SetCursorType(CursorType type) { cursorType_ = type; }

  // --- tooltip, data, user data ---
  virtual std::wstring GetTooltipText() const;
  virtual std::string GetUtf8TooltipText() const;
  virtual void SetTooltipText(const std::wstring& text);
  virtual void SetUtf8TooltipText(const std::string& text);
  virtual void SetTooltipTextId(const std::wstring& id);
  virtual void SetUtf8TooltipTextId(const std::string& id);
  virtual void SetTooltipWidth(int width);
  virtual int GetTooltipWidth() const { return tooltipWidth_; }
  virtual bool IsContextMenuEnabled() const { return contextMenu_; }
  virtual void SetContextMenuEnabled(bool enabled) { contextMenu_ = enabled; }
  virtual std::wstring GetDataId() const { return dataId_; }
  virtual std::string GetUtf8DataId() const;
  virtual void SetDataId(const std::wstring& id) { dataId_ = id; }
  virtual void SetUtf8DataId(const std::string& id);
  virtual UserDataBase* GetUserData() const { return userData_.get(); }
  virtual void SetUserData(std::unique_ptr<UserDataBase> data) { userData_ = std::move(data); }

  // --- visibility, state, flags ---
  virtual void SetFadeVisible(bool visible);
  virtual void SetInternalVisible(bool visible);
  void SetVisible(bool visible) override;
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  virtual bool IsMouseEnabled() const { return mouseEnabled_; }
  virtual void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
  virtual bool IsKeyboardEnabled() const { return keyboardEnabled_; }
  virtual void SetKeyboardEnabled(bool enabled) { keyboardEnabled_ = enabled; }
  virtual bool IsFocused() const { return focused_; }
  virtual void SetFocus();
  bool IsNoFocus() const { return noFocus_; }
  virtual int GetTabStopFlags() const { return 1; }
  // A control that takes Tab itself while focused (a text edit with "wanttab"): the window
  // then moves no focus.
  virtual bool WantsTab() const { return false; }
  // Buttons and text edits inside a window's caption band keep their presses: the band is not
  // dragged there, and a caption button ("closebtn", ...) must be one of them.
  virtual bool KeepsCaptionMouse() const { return false; }
  // Whether this is a button over a plain control (not a box): only such a control named as a
  // caption button ("closebtn", ...) runs the window's caption command when clicked.
  virtual bool IsPlainButton() const { return false; }
  virtual bool IsMouseHeld() const { return mouseHeld_; }
  virtual void SetMouseHeld(bool held) { mouseHeld_ = held; }
  virtual bool CanActivate() const { return IsVisible() && IsEnabled(); }
  // Whether this is an element of a list, which list searches stop at (the list controls say so).
  virtual bool IsListElement() const { return false; }
  virtual void Activate() {}
  virtual void Deactivate() {}
  ControlState GetState() const { return state_; }
  void SetState(ControlState state);
  bool ReleasesOnFocusLoss() const { return releaseOnFocusLoss_; }

  // Flags of FindControl.
  static constexpr unsigned kFindVisible = 1;
  static constexpr unsigned kFindEnabled = 2;
  static constexpr unsigned kFindHitTest = 4;
  static constexpr unsigned kFindTopFirst = 8;
  static constexpr unsigned kFindMeFirst = 0x80000000u;
  using FindVisitor = Control* (*)(Control* control, void* data);
  // A control failing a requested test gives null; else visitor(this, data).
  virtual Control* FindControl(FindVisitor visitor, void* data, unsigned flags);

  virtual UiRect GetMargin() const { return margin_; }
  virtual void SetMargin(const UiRect& margin, bool needDpiScale);
  // The text size of a label; (0, 0) here.
  virtual UiSize MeasureText(const UiSize& available, bool* needsMeasure);
  // The point plus the scroll offset lies in the position (right and bottom excluded).
  virtual bool ContainsPoint(const UiPoint& point) const;

  // --- events ---
  void RaiseEvent(EventType type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                  char16_t keyChar = 0, const UiPoint& point = {}, float pressure = 0.0f);
  virtual void DispatchEvent(EventArgs* args);
  virtual void HandleEvent(EventArgs* args);
  void AttachEventHandler(EventType type, EventHandler handler);
  void AttachXmlEventHandler(EventType type, EventHandler handler);
  void AttachAnimationEndHandler(EventHandler handler);
  // How many handlers the skin attached for a type.
  size_t XmlHandlerCount(EventType type) const;
  virtual bool HasHotAppearance();

  // --- attributes ---
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  void ApplyClasses(const std::wstring& classList);
  void ApplyAttributeString(const std::wstring& text);
  // The skin's event-bound attribute change: always true, so the event goes on.
  static bool ApplyAttributesOnEvent(Control* holder, const std::wstring& receiver,
                                     const std::wstring& attributes);
  void SetChannel(const std::wstring& channels);
  void SetBackgroundImage(const std::wstring& description);
  const ControlImage& GetBackgroundImage() const { return bkImage_; }
  ControlImage& GetBackgroundImage() { return bkImage_; }
  // Milliseconds a frame of an animated image shows for its delay in hundredths of a second.
  static int GifFrameIntervalMs(int delayHundredths);
  void SetBkColor(const std::wstring& name);
  const std::wstring& GetBkColor() const { return bkColor_; }
  void SetStateColor(ControlState state, const std::wstring& name);
  void SetBorderColor(const std::wstring& name);
  void SetBorderSize(int size);
  void SetBorderSizes(const UiRect& sides);
  void SetBorderRound(const UiSize& round);
  UiSize GetBorderRound() const { return borderRound_; }
  void SetStateImage(StateImageType type, ControlState state, const std::wstring& description);
  // The description of that state image as set ("" when there is none).
  std::wstring GetStateImage(StateImageType type, ControlState state);
  // The resolved path of an image file: root, window folder, language variant.
  std::wstring ResolveImagePath(const std::wstring& file) const;
  void LoadImage(ControlImage& image);
  // Draws one image of this control (IStateImageOwner).
  bool DrawImage(IRenderContext* rc, ControlImage& image, const std::wstring& modifier,
                 int fade) override;
  void PlayGif();
  void SetGifFrame(int frame);
  void StopGif();
  // Animation value callbacks.
  void SetAlpha(int alpha) override;
  int GetAlpha() const { return alpha_; }
  void SetHotAlpha(int alpha) override;
  int GetHotAlpha() const override { return hotAlpha_; }
  bool HasFadeHot() const override;
  void SetRenderOffsetX(int x) override;
  void SetRenderOffsetY(int y) override;
  UiPoint GetRenderOffset() const { return renderOffset_; }
  AnimationManager& animations() { return animations_; }

  // --- painting ---
  virtual void PaintComposited(IRenderContext* rc, const UiRect& paintRect);
  virtual void Paint(IRenderContext* rc, const UiRect& paintRect);
  virtual void PaintChildren(IRenderContext* /*rc*/, const UiRect& /*paintRect*/) {}
  IRenderContext* GetLayerContext();
  virtual void LoadImages();
  virtual void UnloadImages();
  virtual void ClearImages();
  // How many times Paint ran (tests tell a cached layer from a repaint by it).
  int paintCount() const { return paintCount_; }

  virtual bool OnMouseEnter(EventArgs* args);
  virtual bool OnMouseLeave(EventArgs* args);
  virtual bool OnButtonDown(EventArgs* args);
  virtual bool OnButtonUp(EventArgs* args);

 protected:
  virtual void PaintBackgroundColor(IRenderContext* rc);
  virtual void PaintBackgroundImage(IRenderContext* rc);
  virtual void PaintStateColor(IRenderContext* rc);
  virtual void PaintStateImage(IRenderContext* rc);
  virtual void PaintText(IRenderContext* /*rc*/) {}
  virtual void PaintBorder(IRenderContext* rc);

  // Runs one list; false when a handler said stop. *destroyed becomes true, and the list stops,
  // when a handler destroyed this control.
  bool RunHandlerList(const EventHandlerMap& map, EventType type, EventArgs* args,
                      const std::weak_ptr<base::WeakFlag>& alive, bool* ran, bool* destroyed);
  // Runs the type list and then the All list of one map with liveness checks; the All list's
  // result replaces the type list's when it exists. False from *destroyed means go on.
  bool RunMap(const EventHandlerMap& map, EventArgs* args,
              const std::weak_ptr<base::WeakFlag>& alive, bool* destroyed);
  // Sends the event to the parent's DispatchEvent; dropped without a parent.
  void Bubble(EventArgs* args);
  // Re-measure when an auto-sized dimension depends on the change, else repaint.
  void ArrangeOrInvalidate();
  // Re-arrange for a floating control, re-measure otherwise.
  void Rearrange();
  // The window's last mouse position, or (0, 0) without a window.
  UiPoint LastMousePos() const;
  void StopAnimatedImage();
  void ApplyPaintClip(IRenderContext* rc, const UiRect& rect, bool round) const;

  EventHandlerMap xmlHandlers_;
  EventHandlerMap codeHandlers_;
  EventHandlerMap animationEndHandlers_;
  std::unique_ptr<UserDataBase> userData_;
  bool contextMenu_ = false;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  bool keyboardEnabled_ = true;
  bool focused_ = false;
  bool mouseHeld_ = false;
  bool posEventGuard_ = false;
  bool noFocus_ = false;
  bool gifAutoPlay_ = true;
  bool receivePointer_ = true;
  bool imageAdaptsLanguage_ = false;
  bool releaseOnFocusLoss_ = false;
  int borderSize_ = 0;
  int tooltipWidth_ = 300;
  int alpha_ = 255;
  int hotAlpha_ = 0;
  UiSize measuredSize_;
  UiPoint renderOffset_;
  UiSize borderRound_;
  UiRect margin_;
  UiRect paintRect_;
  UiRect borderSides_;
  CursorType cursorType_ = CursorType::Arrow;
  ControlState state_ = kControlStateNormal;
  std::wstring tooltipText_;
  std::wstring tooltipTextId_;
  std::wstring dataId_;
  std::wstring bkColor_;
  StateColorSet colors_;
  ControlImage bkImage_;
  StateImageTable images_;
  std::wstring borderColor_;
  base::WeakCallbackFlag gifTimerFlag_;
  AnimationManager animations_;
  std::wstring channel_ = L"AppStore";
  int paintCount_ = 0;
};

}  // namespace ui
