/*
 * Cuts the source and destination rectangles into three columns and three rows each and pairs the
 * cells up. Source cuts come from the unscaled insets N and destination cuts from the scaled
 * insets K, so a border cell may change size between the two.
 */
#include "ui/render/nine_grid.h"

namespace ui {

std::vector<ImagePiece> LayoutNineGrid(const UiRect& D, const UiRect& S, const UiRect& N,
                                       const UiRect& K, bool xtiled, bool ytiled) {
  std::vector<ImagePiece> pieces;
  // A border piece is asked for only when its source insets are positive, and either rectangle
  // being empty drops it. With all insets zero just the middle remains, covering the whole image.
  auto add = [&](bool condition, UiRect dest, UiRect source, bool tx, bool ty) {
    if (!condition || dest.IsEmpty() || source.IsEmpty()) return;
    pieces.push_back({dest, source, tx, ty});
  };
  // With D 100 wide, S 50 wide, N.left = N.right = 10 and K.left = K.right = 15, source columns
  // 10..40 go to destination columns 15..85. In a destination 20 wide the middle would run from 15
  // to 5, so it is dropped.
  add(true, {D.left + K.left, D.top + K.top, D.right - K.right, D.bottom - K.bottom},
      {S.left + N.left, S.top + N.top, S.right - N.right, S.bottom - N.bottom}, xtiled, ytiled);
  add(N.left > 0 && N.top > 0, {D.left, D.top, D.left + K.left, D.top + K.top},
      {S.left, S.top, S.left + N.left, S.top + N.top}, false, false);
  add(N.top > 0, {D.left + K.left, D.top, D.right - K.right, D.top + K.top},
      {S.left + N.left, S.top, S.right - N.right, S.top + N.top}, false, false);
  add(N.right > 0 && N.top > 0, {D.right - K.right, D.top, D.right, D.top + K.top},
      {S.right - N.right, S.top, S.right, S.top + N.top}, false, false);
  add(N.left > 0, {D.left, D.top + K.top, D.left + K.left, D.bottom - K.bottom},
      {S.left, S.top + N.top, S.left + N.left, S.bottom - N.bottom}, false, false);
  add(N.right > 0, {D.right - K.right, D.top + K.top, D.right, D.bottom - K.bottom},
      {S.right - N.right, S.top + N.top, S.right, S.bottom - N.bottom}, false, false);
  add(N.left > 0 && N.bottom > 0, {D.left, D.bottom - K.bottom, D.left + K.left, D.bottom},
      {S.left, S.bottom - N.bottom, S.left + N.left, S.bottom}, false, false);
  add(N.bottom > 0, {D.left + K.left, D.bottom - K.bottom, D.right - K.right, D.bottom},
      {S.left + N.left, S.bottom - N.bottom, S.right - N.right, S.bottom}, false, false);
  add(N.right > 0 && N.bottom > 0, {D.right - K.right, D.bottom - K.bottom, D.right, D.bottom},
      {S.right - N.right, S.bottom - N.bottom, S.right, S.bottom}, false, false);
  return pieces;
}

}  // namespace ui
