#pragma once

// The pop-up of a drop-down box: a window without frame, kept out of the window manager's hands
// (it leaves the focus where it is), that shows the combo's list while it is open. It closes
// when the platform reports that the focus went elsewhere (WM_KILLFOCUS: a press outside it,
// the owner window losing the focus or hidden) or when the combo posts that itself. Closing is
// posted: the combo's selection and Select come first, the window goes after. The pop-up
// deletes itself when its window is gone.
//
// State: open -> closing (WM_KILLFOCUS: the list taken back, WM_CLOSE posted) -> gone
// (WM_NCDESTROY: the combo forgets it). UI thread only.

#include <functional>

#include "ui/core/window.h"

namespace ui {

class Box;
class Combo;

class CComboWnd : public Window {
 public:
  // Where the pop-up goes: below |combo| (screen coordinates, 1 px gap), as wide as the combo or
  // the drop box width, rows + 2 high at most the drop box height; above it (no gap) when
  // |above| or when it would pass the bottom of |workArea|.
  static UiRect Place(const UiRect& combo, const UiSize& dropBox, int rowsHeight,
                      const UiRect& workArea, bool above);
  // The work area of the monitor holding a screen point; tests replace it (null: the platform's).
  using WorkAreaLookup = std::function<UiRect(const UiPoint& screenPoint)>;
  static void SetWorkAreaLookupForTesting(WorkAreaLookup lookup);

  explicit CComboWnd(Combo* combo);

  // Places and shows the pop-up with the combo's list; false (and the object deleted) when
  // there is nothing to show or the window cannot be made.
  bool Init();
  // The combo is going away: its list leaves the pop-up at once, the pop-up closes later.
  void AbandonCombo();
  UiRect GetPlacement() const { return placement_; }
  bool IsClosing() const { return closing_; }

 protected:
  std::string GetWindowClassName() const override { return "ComboWnd"; }
  void OnInitWindow() override;
  // A drop-down list appears at once.
  void FadeIn() override {}
  void OnWindowDestroyed(platform::WindowHandle handle) override;
  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override;

 private:
  ~CComboWnd() override = default;
  // The root box holding the list (not owning it).
  void BuildRoot();
  // Takes the list out of the root; the window forgets every control of it.
  void ReleaseList();
  UiRect ComputePlacement() const;

  Combo* combo_;
  int initialSelection_ = -1;
  bool closing_ = false;
  Box* root_ = nullptr;
  UiRect placement_;
};

}  // namespace ui
