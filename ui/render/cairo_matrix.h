#pragma once

#include "ui/render/render_objects.h"

namespace ui {

// An affine transform; the six values have Cairo's order (xx, yx, xy, yy, x0, y0).
class Matrix_Cairo : public IMatrix {
 public:
  void Translate(int dx, int dy) override;
  void Scale(int sx, int sy) override;
  void Rotate(float degrees) override;
  void RotateAt(float degrees, const UiPoint& centre) override;
  void TransformPoint(double* x, double* y) const override;

  const double* values() const { return m_; }

 private:
  double m_[6] = {1, 0, 0, 1, 0, 0};
};

}  // namespace ui
