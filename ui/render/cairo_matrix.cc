/*
 * Keeps an affine transform as six plain doubles and borrows Cairo's matrix functions by copying
 * them into a cairo_matrix_t and back.
 */
#include "ui/render/cairo_matrix.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace ui {

namespace {

// The byte copies in Load and Store rely on the struct being exactly six doubles.
static_assert(sizeof(cairo_matrix_t) == 6 * sizeof(double), "matrix layout");

cairo_matrix_t Load(const double* m) {
  cairo_matrix_t c;
  std::memcpy(&c, m, sizeof c);
  return c;
}

void Store(const cairo_matrix_t& c, double* m) { std::memcpy(m, &c, sizeof c); }

}  // namespace

// Cairo's matrix operations already apply the new transform before the existing one.
void Matrix_Cairo::Translate(int dx, int dy) {
  cairo_matrix_t c = Load(m_);
  cairo_matrix_translate(&c, dx, dy);
  Store(c, m_);
}

void Matrix_Cairo::Scale(int sx, int sy) {
  cairo_matrix_t c = Load(m_);
  cairo_matrix_scale(&c, sx, sy);
  Store(c, m_);
}

void Matrix_Cairo::Rotate(float degrees) {
  cairo_matrix_t c = Load(m_);
  cairo_matrix_rotate(&c, degrees * M_PI / 180.0);
  Store(c, m_);
}

// A point meets these steps in reverse order: centre to origin, turn, move back. Turning (20, 10)
// by 90 degrees about (10, 10) gives (10, 20).
void Matrix_Cairo::RotateAt(float degrees, const UiPoint& centre) {
  Translate(centre.x, centre.y);
  Rotate(degrees);
  Translate(-centre.x, -centre.y);
}

void Matrix_Cairo::TransformPoint(double* x, double* y) const {
  cairo_matrix_t c = Load(m_);
  cairo_matrix_transform_point(&c, x, y);
}

}  // namespace ui
