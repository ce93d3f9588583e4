#pragma once

// A progress bar with a thumb the player drags along it. A press on the thumb holds it and the
// value follows the mouse; a release anywhere on the bar jumps there and raises ValueChange, as
// does each wheel step. The fill ends under the thumb's centre. UI thread only.

#include <string>

#include "ui/controls/progress.h"

namespace ui {

class Slider : public Progress {
 public:
  static constexpr int kDefaultThumbSize = 10;

  Slider();

  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void ClearImages() override;
  void HandleEvent(EventArgs* args) override;
  UiRect GetProgressRect() override;

  // The thumb in window coordinates.
  UiRect GetThumbRect() const;
  void SetThumbStateImage(ControlState state, const std::wstring& description);
  int GetStep() const { return step_; }
  UiSize GetThumbSize() const { return thumbSize_; }
  UiRect GetBarInset() const { return barInset_; }

 protected:
  void PaintStateImage(IRenderContext* rc) override;

 private:
  // The range and value to compute with: the paint's repair applied to copies, so nothing
  // divides by zero before the first paint stored it.
  struct Range {
    double min, max, value;
  };
  Range RepairedRange() const;
  // The value under a point of the bar.
  double ValueAt(const UiPoint& point) const;
  void RaiseValueChange();

  int step_ = 1;
  UiSize thumbSize_{kDefaultThumbSize, kDefaultThumbSize};
  ControlImage thumbImages_[4];
  UiRect barInset_;
};

}  // namespace ui
