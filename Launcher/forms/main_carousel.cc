/*
 * Fills a strip of poster pages with matching dots, and a row of news labels with matching pages,
 * from the model's lists. Item i of one list belongs to item i of its partner, and the selection
 * code relies on that. A timer tick, an arrow click and a dot choice all end in
 * SelectCarouselPage, while label events end in SelectNewsTab. InitCarousel and InitNewsTabs must
 * find the controls first; after that the Build methods can run again, because they clear before
 * they fill.
 */
#include "Launcher/forms/main_carousel.h"

#include "Launcher/forms/main_tab_label.h"
#include "Launcher/forms/main_tab_page.h"
#include "Launcher/forms/scroll_dot.h"
#include "Launcher/forms/scroll_page.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/list_box.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/tab_box.h"
#include "ui/core/global_manager.h"
#include "ui/core/window.h"
#include "ui/render/timer_manager.h"

namespace {

// The builder's callback for the elements' skins: the one the framework was started with.
const ui::CreateControlCallback& Callback() {
  return ui::GlobalManager::GetCreateControlCallback();
}

}  // namespace

void MainCarousel::InitCarousel(ui::Window* window, ui::TimerManager* timers) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  pages_ = dynamic_cast<ui::ListBox*>(window->FindControlByName(L"scroll_pages"));
  if (pages_) {
    // The strip moves under program control only.
    if (ui::ScrollBar* bar = pages_->GetHScrollBar()) bar->SetInternalVisible(false);
    pages_->SetKeyboardEnabled(false);
    pages_->SetWheelScrollEnabled(false);
  }
  dots_ = dynamic_cast<ui::ListBox*>(window->FindControlByName(L"dot_list"));
  if (dots_) {
    dots_->AttachEventHandler(ui::EventType::Select, BindWeak([this](ui::EventArgs* args) {
                                return OnDotListEvent(args);
                              }));
  }
  left_ = dynamic_cast<ui::Button*>(window->FindControlByName(L"btn_scroll_left"));
  right_ = dynamic_cast<ui::Button*>(window->FindControlByName(L"btn_scroll_right"));
  for (auto [button, step] : {std::pair{left_, -1}, std::pair{right_, 1}}) {
    if (!button) continue;
    // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
    const int direction = step;
    button->AttachEventHandler(ui::EventType::Click, BindWeak([this, direction](ui::EventArgs* a) {
                                 return OnArrowClick(a, direction);
                               }));
  }
  currentPage_ = -1;
  pauseCountdown_ = -1;
  ui::TimerManager& ticks = timers ? *timers : ui::TimerManager::Instance();
  // The weak flag ties the timer to this object's life. Clear does not stop the timer: a tick that
  // comes after it finds null lists in CarouselNext and does nothing.
  ticks.AddTimer(
      GetWeakFlag(), [this] { Tick(); }, kTickMs, -1);
  BuildCarousel();
}

void MainCarousel::InitNewsTabs(ui::Window* window) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  tabLabels_ = dynamic_cast<ui::ListBox*>(window->FindControlByName(L"tab_labels"));
  if (tabLabels_) {
    tabLabels_->AttachEventHandler(ui::EventType::Select, BindWeak([this](ui::EventArgs* args) {
                                     return OnNewsTabEvent(args);
                                   }));
  }
  tabPages_ = dynamic_cast<ui::TabBox*>(window->FindControlByName(L"tab_pages"));
  BuildNewsTabs();
}

// The two clearing methods return early on null lists, so the pointers may be dropped only after
// both have run.
void MainCarousel::Clear() {
  ClearCarousel();
  ClearNewsTabs();
  pages_ = nullptr;
  dots_ = nullptr;
  left_ = nullptr;
  right_ = nullptr;
  tabLabels_ = nullptr;
  tabPages_ = nullptr;
}

void MainCarousel::BuildCarousel() {
  if (!dots_ || !pages_) return;
  // A refresh calls this on a filled carousel, so the old items go first. That also ends a running
  // rest and takes the player back to the first poster.
  ClearCarousel();
  const auto& entries = LauncherModel::Instance().carouselPages;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    auto* dot = new MainComponents::ScrollDot;
    ui::GlobalManager::FillBoxFromXmlCached(dot, L"main/scroll_dot.xml", Callback());
    dots_->AddAt(dot, i);
    std::wstring name = L"btn_dot";
    dot->dotButton = dot->FindControl(&ui::Window::FindSubControl, &name, 0);
    auto* page = new MainComponents::ScrollPage;
    ui::GlobalManager::FillBoxFromXmlCached(page, L"main/scroll_page.xml", Callback());
    pages_->AddAt(page, i);
    page->Init(entries[i].image, entries[i].linkName);
  }
  // With no posters the arrows are hidden and currentPage_ stays at the -1 that ClearCarousel set.
  const bool any = !entries.empty();
  for (ui::Button* arrow : {left_, right_}) {
    if (arrow) arrow->SetFadeVisible(any);
  }
  if (any) SelectCarouselPage(0, false);
}

void MainCarousel::ClearCarousel() {
  if (!dots_ || !pages_) return;
  dots_->RemoveAll();
  // Forget has to reach the pages while the strip still holds them, so this loop comes before
  // RemoveAll.
  for (int i = 0; i < pages_->GetCount(); ++i) {
    if (auto* page = dynamic_cast<MainComponents::ScrollPage*>(pages_->GetItemAt(i))) {
      page->Forget();
    }
  }
  pages_->RemoveAll();
  currentPage_ = -1;
  pauseCountdown_ = -1;
}

// Brings dots, strip, arrows and currentPage_ to the same index. An index out of range changes
// nothing.
void MainCarousel::SelectCarouselPage(int index, bool animate) {
  if (!dots_ || !pages_) return;
  const int count = dots_->GetCount();
  if (index < 0 || index >= count) return;
  dots_->SelectItem(index, true, false);
  for (int i = 0; i < count; ++i) {
    auto* dot = dynamic_cast<MainComponents::ScrollDot*>(dots_->GetItemAt(i));
    if (!dot) continue;
    if (i != index) dot->ClearSelectedFlag();
    // The button of the current dot is disabled and the others enabled, so only another poster can
    // be clicked.
    if (dot->dotButton) dot->dotButton->SetEnabled(i != index);
  }
  // The strip is moved by a distance, not to a position. With a unit of 800, index 2 and the strip
  // at 800, the target is 1600 and it goes right by 800; from there, index 0 means left by 1600.
  const int target = pages_->GetHScrollUnit() * index;
  const int x = pages_->GetScrollPos().x;
  if (x < target) {
    pages_->LineRight(target - x, animate);
  } else {
    pages_->LineLeft(x - target, animate);
  }
  currentPage_ = index;
  // Of three posters, the first leaves only the right arrow enabled, the last only the left one,
  // and the middle one both.
  if (count > 1) {
    if (left_) left_->SetEnabled(index > 0);
    if (right_) right_->SetEnabled(index < count - 1);
  } else {
    if (left_) left_->SetEnabled(false);
    if (right_) right_->SetEnabled(false);
  }
}

bool MainCarousel::OnArrowClick(ui::EventArgs*, int step) {
  if (!dots_) return true;
  const int index = dots_->GetCurSel();
  // The arrows stop at both ends; only the automatic advance wraps round.
  if ((step < 0 && index > 0) || (step > 0 && index < dots_->GetCount() - 1)) {
    SelectCarouselPage(index + step, true);
    pauseCountdown_ = kPauseTicks;
  }
  return true;
}

bool MainCarousel::OnDotListEvent(ui::EventArgs* args) {
  if (!dots_ || !pages_) return false;
  if (args->type != ui::EventType::Select || !args->sender ||
      args->sender->GetName() != L"dot_list") {
    return false;
  }
  const int index = dots_->GetCurSel();
  if (index >= 0 && index < dots_->GetCount()) {
    SelectCarouselPage(index, true);
    pauseCountdown_ = kPauseTicks;
  }
  return false;
}

void MainCarousel::Tick() {
  // A negative countdown means the carousel is running. A choice sets 3, four ticks take it
  // through 2, 1 and 0 to -1, and the fifth advances, so a chosen poster stays for 8 to 10
  // seconds.
  if (pauseCountdown_ < 0) {
    CarouselNext();
  } else {
    --pauseCountdown_;
  }
}

void MainCarousel::CarouselNext() {
  if (!dots_ || !pages_) return;
  const int count = pages_->GetCount();
  if (count <= 0) return;
  // The -1 of a fresh carousel leads to page 0, and of three pages the last gives (2 + 1) % 3 = 0,
  // which scrolls all the way back.
  SelectCarouselPage((currentPage_ + 1) % count, true);
}

void MainCarousel::BuildNewsTabs() {
  if (!tabLabels_ || !tabPages_) return;
  ClearNewsTabs();
  const auto& tabs = LauncherModel::Instance().newsTabs;
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
    auto* label = new MainComponents::TabLabel;
    ui::GlobalManager::FillBoxFromXmlCached(label, L"main/tab_label.xml", Callback());
    tabLabels_->AddAt(label, i);
    label->InitLabel();
    if (auto* name = dynamic_cast<ui::Label*>(label->name())) name->SetUtf8Text(tabs[i].name);
    // A press on the label itself is heard as well as the list's Select event; OnNewsTabEvent
    // tells the two apart.
    label->AttachEventHandler(ui::EventType::ButtonDown, BindWeak([this](ui::EventArgs* args) {
                                return OnNewsTabEvent(args);
                              }));
    auto* page = new MainComponents::TabPage;
    ui::GlobalManager::FillBoxFromXmlCached(page, L"main/tab_page.xml", Callback());
    tabPages_->AddAt(page, i);
    for (const auto& entry : tabs[i].entries) {
      page->AddNews(entry.content, entry.date, entry.tooltip, entry.linkName);
    }
  }
  if (!tabs.empty()) SelectNewsTab(0);
}

void MainCarousel::ClearNewsTabs() {
  if (!tabLabels_ || !tabPages_) return;
  tabLabels_->RemoveAll();
  for (int i = 0; i < tabPages_->GetCount(); ++i) {
    if (auto* page = dynamic_cast<MainComponents::TabPage*>(tabPages_->GetItemAt(i))) {
      page->RemoveAll();
    }
  }
  tabPages_->RemoveAll();
}

void MainCarousel::SelectNewsTab(int index) {
  if (!tabLabels_ || !tabPages_) return;
  const int count = tabPages_->GetCount();
  if (index < 0 || index >= count) return;
  tabLabels_->SelectItem(index, false, false);
  for (int i = 0; i < count; ++i) {
    auto* label = dynamic_cast<MainComponents::TabLabel*>(tabLabels_->GetItemAt(i));
    if (!label) continue;
    if (i != index) label->ClearSelectedFlag();
    // The open tab's name is disabled and its line shown; the other labels get the opposite.
    if (label->name()) label->name()->SetEnabled(i != index);
    if (label->line()) label->line()->SetFadeVisible(i == index);
  }
  tabPages_->SelectItem(index);
}

// Both events are reduced to a label first: Select comes from the list, so its current item is
// looked up, while ButtonDown comes from the label itself. A sender of another type casts to null
// and is ignored.
bool MainCarousel::OnNewsTabEvent(ui::EventArgs* args) {
  MainComponents::TabLabel* label = nullptr;
  if (args->type == ui::EventType::Select && args->sender &&
      args->sender->GetName() == L"tab_labels" && tabLabels_) {
    label = dynamic_cast<MainComponents::TabLabel*>(tabLabels_->GetItemAt(tabLabels_->GetCurSel()));
  } else if (args->type == ui::EventType::ButtonDown) {
    label = dynamic_cast<MainComponents::TabLabel*>(args->sender);
  }
  if (label && tabLabels_) SelectNewsTab(tabLabels_->GetItemIndex(label));
  return false;
}
