#pragma once

// A value between a minimum and a maximum shown as the filled part of the control: from the
// left (horizontal) or from the bottom (vertical), by a colour, an image or both, under the
// label's text. Every download and check panel shows one. The range and the value are repaired
// when painted (max above min, the value inside), and the repair is kept. UI thread only.

#include <string>

#include "ui/controls/label.h"
#include "ui/render/control_image.h"

namespace ui {

class Progress : public LabelTemplate<Control> {
 public:
  // Height of a bar nobody sized, before DPI scaling.
  static constexpr int kDefaultHeight = 12;
  static constexpr int kDefaultMax = 100;

  Progress();

  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void ClearImages() override;

  // Stores the value as given (repaired at the next paint) and repaints.
  void SetValue(double value);
  double GetValue() const { return value_; }
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  bool IsHorizontal() const { return horizontal_; }
  bool IsStretchFore() const { return stretchFore_; }
  const std::wstring& GetProgressColor() const { return progressColor_; }

  // The filled part relative to the control's top-left corner, from the stored values.
  virtual UiRect GetProgressRect();

 protected:
  void PaintStateImage(IRenderContext* rc) override;
  // Makes max greater than min and brings the value inside, stored.
  void RepairRange();

  bool horizontal_ = true;
  bool stretchFore_ = true;
  int max_ = kDefaultMax;
  int min_ = 0;
  double value_ = 0;
  ControlImage progressImage_;
  std::wstring progressColor_;
};

}  // namespace ui
