#pragma once

// A progress shown as a ring: a background ring and, from the top, an arc whose sweep is the
// value (clockwise or not), in one colour or a top-to-bottom gradient, with an optional
// indicator image that sits on the ring turned to the arc's end. The progress paint (fill and
// text) runs first. UI thread only.

#include <string>

#include "ui/controls/progress.h"
#include "ui/render/image_info.h"

namespace ui {

class CircleProgress : public Progress {
 public:
  CircleProgress();

  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // Also drops the indicator (its path stays, so the same path does not bring it back).
  void ClearImages() override;
  // Loads the indicator through the framework's image loader (resource package, then disk
  // below the resource root), turned a quarter for the ring's top.
  void SetIndicator(const std::wstring& path);
  bool HasIndicator() const { return indicator_ != nullptr; }

  // The gradient's blend: the share of the gradient colour at each position, top to bottom.
  static constexpr double kBlendFactors[] = {0, 0.4, 0.6, 1};
  static constexpr double kBlendPositions[] = {0, 0.2, 0.8, 1};

 protected:
  void PaintStateImage(IRenderContext* rc) override;

 private:
  static UiColor ColorOf(const std::wstring& value);

  bool circular_ = true;
  bool clockwise_ = true;
  int circleWidth_ = 1;
  UiColor bgColor_ = 0;
  UiColor fgColor_ = 0;
  UiColor gradientColor_ = 0;
  SurfacePtr indicator_;
  UiSize indicatorSize_;
  std::wstring indicatorPath_;
};

}  // namespace ui
