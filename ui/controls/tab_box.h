#pragma once

// A box that shows one of its children (pages) at a time. Switching pages hides and shows them
// at once or, with "fadeswitch", slides the old page out and the new one in horizontally. The
// current index follows insertions and removals, and "selectedid" may name it before the pages
// exist. A page that is not current is transparent and takes no mouse; without "fadeswitch" it
// is also invisible. UI thread only.

#include <memory>
#include <string>

#include "ui/core/box.h"

namespace ui {

class TimerManager;

class TabBox : public Box {
 public:
  // The slides' acceleration (pixels per ms²).
  static constexpr double kSlideAcceleration = 0.015;

  explicit TabBox(std::unique_ptr<Layout> layout = std::make_unique<Layout>());

  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool Add(Control* control) override;
  bool AddAt(Control* control, int index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  // Shows page |index| and raises Select (new, old). The current index: true, nothing else.
  // Out of range: false.
  bool SelectItem(int index);
  // Makes page |index| transparent and deaf to the mouse (it stays visible for a slide).
  void HideItemAt(int index);
  int GetCurSel() const { return current_; }
  bool IsFadeSwitch() const { return fadeSwitch_; }

  // The slides tick on this service (the UI thread's by default).
  void SetTimerManagerForTesting(TimerManager* timers) { timers_ = timers; }

 private:
  // A page that is not current, hidden as the fade-switch flag asks.
  void HideNonCurrent(Control* page);
  void ShowCurrent(Control* page);
  // Starts |page|'s horizontal slide from |from| to |to|.
  void Slide(Control* page, int from, int to, bool hideAtEnd, int index);

  int current_ = -1;
  bool fadeSwitch_ = false;
  TimerManager* timers_ = nullptr;
};

}  // namespace ui
