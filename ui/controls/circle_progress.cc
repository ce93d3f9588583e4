/*
 * Draws a progress value as an arc over a full background ring, with an optional indicator image
 * at the arc's end. Attributes set the colours, the ring width and the direction, and painting
 * reads them afresh each time. The indicator is turned once when it is loaded, to suit the ring's
 * top, and then rotated at each paint by the same sweep that the arc uses. The base class paints
 * first, because the sweep depends on the range it has put right.
 */
#include "ui/controls/circle_progress.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/core/global_manager.h"
#include "ui/core/layout.h"
#include "ui/render/image_rotation.h"
#include "ui/render/render_factory.h"

namespace ui {

namespace {

// Arcs start at the top: angles run clockwise from three o'clock.
constexpr float kTopDegrees = 270;
constexpr float kFullCircle = 360;

// Mixes two colours channel by channel, alpha included. Share 0 gives from and share 1 gives to: a
// channel going from 0 to 255 at share 0.4 becomes 102.
UiColor Blend(UiColor from, UiColor to, double share) {
  auto mix = [share](int a, int b) {
    return static_cast<UiColor>(std::lround(a + (b - a) * share)) & 0xFFu;
  };
  return mix(ColorAlpha(from), ColorAlpha(to)) << 24 | mix(ColorRed(from), ColorRed(to)) << 16 |
         mix(ColorGreen(from), ColorGreen(to)) << 8 | mix(ColorBlue(from), ColorBlue(to));
}

}  // namespace

CircleProgress::CircleProgress() = default;

UiColor CircleProgress::ColorOf(const std::wstring& value) {
  // Leading blanks and control characters are skipped, so " red" is looked up as "red".
  size_t start = 0;
  while (start < value.size() && value[start] >= 1 && value[start] <= L' ') ++start;
  return GlobalManager::GetTextColor(value.substr(start));
}

void CircleProgress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"circular") {
    circular_ = value == L"true";
    Invalidate();
  } else if (name == L"circlewidth") {
    circleWidth_ = ReadNumberList(value, 1)[0];
    Invalidate();
  } else if (name == L"indicator") {
    SetIndicator(value);
  } else if (name == L"clockwise") {
    const bool clockwise = value == L"true";
    // The stored image already has its quarter turn, 90 or 270 degrees, so changing direction
    // takes another 180. The comparison must come before clockwise_ is overwritten. A half turn
    // keeps width and height, so indicatorSize_ stays valid.
    if (clockwise != clockwise_ && indicator_) {
      indicator_ = RotateImage(indicator_.get(), ImageRotation::kRotate180);
    }
    clockwise_ = clockwise;
  } else if (name == L"bgcolor") {
    bgColor_ = ColorOf(value);
    Invalidate();
  } else if (name == L"fgcolor") {
    fgColor_ = ColorOf(value);
    Invalidate();
  } else if (name == L"gradientcolor") {
    gradientColor_ = ColorOf(value);
    Invalidate();
  } else {
    Progress::SetAttribute(name, value);
  }
}

void CircleProgress::ClearImages() {
  Progress::ClearImages();
  indicator_.reset();
}

void CircleProgress::SetIndicator(const std::wstring& path) {
  if (path == indicatorPath_) return;
  // The path is remembered before loading, so a path that fails is not tried again until a
  // different one is set.
  indicatorPath_ = path;
  indicator_.reset();
  if (path.empty()) return;
  // The one loader of the framework: the package first, then the disk below the resource root.
  const std::shared_ptr<ImageInfo> image = GlobalManager::GetImage(ResolveImagePath(path));
  if (!image || image->FrameCount() == 0) return;
  indicator_ = RotateImage(image->Frame(0),
                           clockwise_ ? ImageRotation::kRotate90 : ImageRotation::kRotate270);
  if (!indicator_) return;
  // A quarter turn swaps the sides.
  indicatorSize_ = {image->height, image->width};
  Invalidate();
}

void CircleProgress::PaintStateImage(IRenderContext* rc) {
  Progress::PaintStateImage(rc);
  IRenderFactory* factory = GlobalManager::GetRenderFactory();
  if (!circular_ || !factory) return;
  const UiRect r = pos_;
  const int cx = r.left + r.Width() / 2;
  const int cy = r.top + r.Height() / 2;
  const int d = std::min(r.Width(), r.Height());
  const UiRect square{cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d};
  // k is the thickness the ring must leave room for: the turned indicator's width if there is one,
  // else the ring's own width. In a 100 by 100 box at the origin with width 10 and no indicator,
  // the arc's square starts at 6 and measures 88, so the stroke stays between 1 and 99.
  const int k = indicator_ ? indicatorSize_.cx : circleWidth_;
  const int arcLeft = cx - d / 2 + k / 2 + 1;
  const int arcTop = cy - d / 2 + k / 2 + 1;
  const int arcSize = d - k - 2;
  // The paint above repaired and stored the range.
  const float sweep =
      static_cast<float>((value_ - min_) * (clockwise_ ? kFullCircle : -kFullCircle) /
                         (static_cast<double>(max_) - min_));
  // A box too small for the ring gives a size of zero or less, and both arcs are skipped. As for
  // the sweep, a value of 25 in a range of 0 to 100 is 90 degrees, or -90 when anticlockwise.
  if (arcSize > 0) {
    std::unique_ptr<IPath> ring = factory->CreatePath();
    ring->AddArc(arcLeft, arcTop, arcSize, arcSize, kTopDegrees, kFullCircle);
    rc->DrawPath(*ring, *factory->CreatePen(bgColor_, circleWidth_));
    if (sweep != 0) {
      std::unique_ptr<IPath> arc = factory->CreatePath();
      arc->AddArc(arcLeft, arcTop, arcSize, arcSize, kTopDegrees, sweep);
      std::unique_ptr<IPen> pen = factory->CreatePen(fgColor_, circleWidth_);
      // A gradient colour of 0 means that no gradient is wanted.
      if (gradientColor_ == 0) {
        rc->DrawPath(*arc, *pen);
      } else {
        std::vector<GradientStop> stops;
        for (size_t i = 0; i < std::size(kBlendFactors); ++i) {
          stops.push_back({kBlendPositions[i], Blend(fgColor_, gradientColor_, kBlendFactors[i])});
        }
        // The gradient's axis runs down the whole square, so a point's colour depends on its
        // height and not on how far the arc has come.
        rc->DrawPathGradient(*arc, *pen, {square.left, square.top}, {square.left, square.bottom},
                             stops);
      }
    }
  }
  if (!indicator_) return;
  std::unique_ptr<IMatrix> turn = factory->CreateMatrix();
  // The image is placed with its centre on the ring's topmost point and the matrix then swings it
  // around the centre of the control, so it lands where the arc ends.
  turn->RotateAt(sweep, {cx, cy});
  rc->DrawImageTransformed(indicator_.get(), cx - indicatorSize_.cx / 2,
                           arcTop - indicatorSize_.cy / 2, *turn, 255);
}

}  // namespace ui
