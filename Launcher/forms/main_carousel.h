#pragma once

#include "base/weak_callback.h"

#include "ui/controls/button.h"
#include "ui/controls/list_box.h"
#include "ui/controls/tab_box.h"
#include "ui/core/event_args.h"
#include "ui/core/window.h"
#include "ui/render/timer_manager.h"

// The main window's publicity: the poster carousel ("scroll_pages", "dot_list", the two arrows)
// and the news tabs ("tab_labels", "tab_pages"), built from the model's lists. The carousel
// advances every 2 seconds and rests for four ticks after the player picks a poster. Every
// control is optional: what the skin lacks is simply not shown, and with empty lists nothing is.
//
// The tick is a UI timer, so nothing here ever runs on another thread: a form closed between
// two ticks takes its timer with it. UI thread only; owned by the main window.
class MainCarousel : public base::SupportWeakCallback {
 public:
  // The period of the automatic advance, and the ticks a choice rests it.
  static constexpr unsigned kTickMs = 2000;
  static constexpr int kPauseTicks = 3;

  // Finds the carousel's controls in |window|, starts the tick on |timers| (the UI thread's by
  // default) and builds it from the model.
  void InitCarousel(ui::Window* window, ui::TimerManager* timers = nullptr);
  // Finds the news tabs' controls in |window| and builds them from the model.
  void InitNewsTabs(ui::Window* window);
  // Empties both and forgets every control (the form is closing).
  void Clear();

  void BuildCarousel();
  void ClearCarousel();
  void SelectCarouselPage(int index, bool animate);
  // One automatic step: counts a rest down, else advances.
  void Tick();
  void CarouselNext();

  void BuildNewsTabs();
  void ClearNewsTabs();
  void SelectNewsTab(int index);

  int currentPage() const { return currentPage_; }
  int pauseCountdown() const { return pauseCountdown_; }

 private:
  bool OnDotListEvent(ui::EventArgs* args);
  bool OnArrowClick(ui::EventArgs* args, int step);
  bool OnNewsTabEvent(ui::EventArgs* args);

  ui::ListBox* pages_ = nullptr;
  ui::ListBox* dots_ = nullptr;
  ui::Button* left_ = nullptr;
  ui::Button* right_ = nullptr;
  ui::ListBox* tabLabels_ = nullptr;
  ui::TabBox* tabPages_ = nullptr;
  int currentPage_ = -1;
  int pauseCountdown_ = -1;
};
