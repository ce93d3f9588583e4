#pragma once

#include <cstddef>
#include <limits>

// One visual caret step along a laid-out line, as Pango takes it: the line's cursor positions
// ordered by where their strong carets stand (those at the same x in text order), the step goes
// from the last of those at the caret's own x to the next one right, or from the first of them to
// the one before it left. A step past either end of that order, or left from a place whose caret
// stands where no cursor position's does, lands on the line's end. A right step from such a
// place lands on the first cursor position in that order.
//
// The layouts offer it the cursor positions near the caret, in any order, and ask whether the
// ones further away can still change the answer; so a step reads a few pieces of a long line,
// not the whole of it. Header only, no text library: the layouts of this folder measure.
namespace ui {

class VisualCaretStep {
 public:
  // From the caret before `index`, whose strong caret stands at `x`.
  VisualCaretStep(int x, bool right) : x_(x), right_(right) {}

  // A cursor position of the line and the x of its strong caret.
  void Offer(size_t index, int x) {
    if (x == x_) matched_ = true;
    if (x < first_x_ || (x == first_x_ && index < first_)) {
      first_ = index;
      first_x_ = x;
    }
    if (right_ ? x <= x_ : x >= x_) return;
    // Right: the least x past the caret, the first in text order; left: the greatest before it,
    // the last in text order.
    const bool better = !found_ || (right_ ? x < best_x_ || (x == best_x_ && index < best_)
                                           : x > best_x_ || (x == best_x_ && index > best_));
    if (better) {
      found_ = true;
      best_ = index;
      best_x_ = x;
    }
  }

  // Whether no cursor position whose caret stands within [left, right] can change the answer
  // any more (the caret's own x must have been looked at, all places there offered).
  bool Settled(int left, int right) const {
    if (!found_) return false;
    return right_ ? left > best_x_ : right < best_x_;
  }

  // Whether a cursor position's caret stands at the caret's own x (else the step is decided by
  // the line's ends or its first cursor position, and every position must be offered).
  bool Matched() const { return matched_; }

  // The index the step lands on, with every position that could matter offered; `line_end`:
  // the line's end (its last index).
  size_t Result(size_t line_end) const {
    if (!matched_) return right_ ? first_ : line_end;
    return found_ ? best_ : line_end;
  }

 private:
  int x_;
  bool right_;
  bool matched_ = false;
  bool found_ = false;
  size_t best_ = 0;
  int best_x_ = 0;
  size_t first_ = std::numeric_limits<size_t>::max();
  int first_x_ = std::numeric_limits<int>::max();
};

}  // namespace ui
