#pragma once

// A control's images and colours per state (normal, hot, pushed, disabled), with the state
// fallbacks and the hot-fade blend used while the control's hot alpha animates.

#include <map>
#include <string>

#include "ui/render/control_image.h"
#include "ui/render/render_context.h"

namespace ui {

enum ControlState : int {
  kControlStateNormal = 0,
  kControlStateHot = 1,
  kControlStatePushed = 2,
  kControlStateDisabled = 3
};

enum StateImageType : int {
  kStateImageBackground = 0,
  kStateImageForeground = 1,
  kStateImageSelectedBackground = 2,
  kStateImageSelectedForeground = 3
};

// What the image and colour sets need from the control that owns them.
class IStateImageOwner {
 public:
  virtual ~IStateImageOwner() = default;
  // 0-255: how far the hot look has faded in.
  virtual int GetHotAlpha() const = 0;
  // Whether the control animates its hot look (a fade-hot player exists).
  virtual bool HasFadeHot() const = 0;
  // Draws one image inside the control (see DrawControlImage); fade_override -1 = own fade.
  virtual bool DrawImage(IRenderContext* rc, ControlImage& image, const std::wstring& extra,
                         int fade_override) = 0;
};

class StateImageSet {
 public:
  void SetOwner(IStateImageOwner* owner) { owner_ = owner; }
  ControlImage& operator[](ControlState state) { return images_[state]; }

  // Draws the image of `state`: a missing Pushed image falls back to Hot (drawn opaque, for
  // this drawing only), a missing Hot or Disabled image to Normal. While the owner fades its hot
  // look, Normal and Hot are blended by the hot alpha. Returns the last drawing's result.
  bool Paint(IRenderContext* rc, ControlState state, const std::wstring& extra = L"");
  void ClearCache();

 private:
  bool HasImage(ControlState state) {
    auto it = images_.find(state);
    return it != images_.end() && !it->second.spec.file.empty();
  }

  IStateImageOwner* owner_ = nullptr;
  std::map<ControlState, ControlImage> images_;
};

class StateImageTable {
 public:
  void SetOwner(IStateImageOwner* owner);
  StateImageSet& operator[](StateImageType type) { return sets_[type]; }
  // Clears the entry's cache, resets its description and parses `text` into it; a bare file
  // name is a complete description.
  void SetImageString(StateImageType type, ControlState state, const std::wstring& text);
  // The first image of `type` with a file, trying Normal, Hot, Pushed, Disabled; null if none.
  ControlImage* FirstAvailableImage(StateImageType type);

 private:
  std::map<StateImageType, StateImageSet> sets_;
};

class StateColorSet {
 public:
  void SetOwner(IStateImageOwner* owner) { owner_ = owner; }
  std::wstring& operator[](ControlState state) { return colors_[state]; }
  // Fills `rect` with the state's named colour (fallbacks as for images; hot-fade blend).
  void Paint(IRenderContext* rc, const UiRect& rect, ControlState state);

 private:
  IStateImageOwner* owner_ = nullptr;
  std::map<ControlState, std::wstring> colors_;
};

}  // namespace ui
