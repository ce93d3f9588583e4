/*
 * Shows a combo's list in a pop-up window placed next to the combo. Init works out the place,
 * creates the window and takes the pop-up grab, and BuildRoot hangs the borrowed list into a root
 * box. Losing the focus starts the close: the list is given back at once, and a posted WM_CLOSE
 * ends the window later. The object lives on the heap and deletes itself, either in a failed Init
 * or when its window is destroyed. The list must leave the window before combo_ is cleared, since
 * ReleaseList reaches it through the combo.
 */
#include "ui/controls/combo_wnd.h"

#include <algorithm>

#include "platform/popup_grab.h"
#include "platform/window_constants.h"
#include "platform/window_system.h"
#include "ui/controls/combo.h"
#include "ui/core/box.h"

namespace ui {

namespace {

// The rows' frame: one pixel above and below them.
constexpr int kRowsFrame = 2;

// An empty lookup means that the real monitor is asked.
CComboWnd::WorkAreaLookup& WorkAreaOverride() {
  static CComboWnd::WorkAreaLookup lookup;
  return lookup;
}

Control* ForgetVisitor(Control* control, void* data) {
  static_cast<Window*>(data)->ForgetControl(control);
  return nullptr;  // visit everything
}

}  // namespace

void CComboWnd::SetWorkAreaLookupForTesting(WorkAreaLookup lookup) {
  WorkAreaOverride() = std::move(lookup);
}

// Works in screen coordinates. For a combo at 100,200,300,230 with a drop box of 0 by 150 and 90
// pixels of rows, the height is min(92, 150) = 92 and the pop-up takes 100,231,300,323. If the
// work area ends at 300, or above is set, it becomes 100,108,300,200.
UiRect CComboWnd::Place(const UiRect& combo, const UiSize& dropBox, int rowsHeight,
                        const UiRect& workArea, bool above) {
  const int right = dropBox.cx > 0 ? combo.left + dropBox.cx : combo.right;
  const int height = std::min(rowsHeight + kRowsFrame, dropBox.cy);
  UiRect rect{combo.left, combo.bottom + 1, right, combo.bottom + 1 + height};
  if (above || rect.bottom > workArea.bottom) {
    rect = {combo.left, combo.top - height, right, combo.top};
  }
  return rect;
}

CComboWnd::CComboWnd(Combo* combo) : combo_(combo), initialSelection_(combo->GetCurSel()) {}

UiRect CComboWnd::ComputePlacement() const {
  Window* owner = combo_->GetWindow();
  UiRect rc = combo_->GetPos(true);
  // Positions do not include scrolling, so the offset of scrolled ancestors is subtracted to get
  // the place where the combo is seen.
  const UiPoint scroll = combo_->GetAncestorScrollOffset();
  rc = {rc.left - scroll.x, rc.top - scroll.y, rc.right - scroll.x, rc.bottom - scroll.y};
  const UiSize dropBox = combo_->GetDropBoxSize();
  const int width = dropBox.cx > 0 ? dropBox.cx : rc.Width();
  int rowsHeight = 0;
  ListBox* list = combo_->GetListBox();
  for (int i = 0; i < list->GetCount(); ++i) {
    Control* row = list->GetItemAt(i);
    // Hidden rows take no space. The others are measured at the pop-up's width, because a row's
    // height can depend on it.
    if (row->IsVisible()) rowsHeight += row->MeasureSize({width, dropBox.cy}).cy;
  }
  // The owner's client area in screen coordinates.
  UiPoint origin{0, 0};
  if (owner->GetHWND()) {
    platform::Point p{0, 0};
    platform::ClientToScreen(owner->GetHWND(), &p);
    origin = {p.x, p.y};
  } else if (owner->native()) {
    const platform::Rect outer = owner->native()->GetWindowRect();
    origin = {outer.left, outer.top};
  }
  const UiRect screen{rc.left + origin.x, rc.top + origin.y, rc.right + origin.x,
                      rc.bottom + origin.y};
  // The monitor that holds the combo, which need not be the primary one.
  const UiPoint centre{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
  UiRect work;
  platform::MonitorInfo monitor;
  // The test lookup takes precedence over the platform, so placement can be checked without a real
  // monitor.
  if (WorkAreaOverride()) {
    work = WorkAreaOverride()(centre);
  } else if (owner->GetHWND() && platform::GetMonitorInfoForPoint({centre.x, centre.y}, &monitor)) {
    work = {monitor.work.left, monitor.work.top, monitor.work.right, monitor.work.bottom};
  } else if (owner->native()) {
    const platform::Rect area = owner->native()->GetWorkArea();
    work = {area.left, area.top, area.right, area.bottom};
  }
  return Place(screen, dropBox, rowsHeight, work, combo_->IsPopupTop());
}

// After a false return the object no longer exists, and the caller must just drop its pointer.
bool CComboWnd::Init() {
  Window* owner = combo_->GetWindow();
  placement_ = owner ? ComputePlacement() : UiRect{};
  // An empty rectangle, for example from a drop box height of 0, opens no window.
  if (!owner || placement_.IsEmpty()) {
    delete this;
    return false;
  }
  if (owner->GetHWND()) {
    // A tool window that takes no focus: the platform keeps it out of the window manager's
    // hands and leaves the focus with the owner.
    const WindowRect rect{placement_.left, placement_.top, placement_.right, placement_.bottom};
    if (!Create(owner->GetHWND(), L"", platform::WS_POPUP,
                platform::WS_EX_TOOLWINDOW | platform::WS_EX_NOACTIVATE, true, rect)) {
      return false;  // the failed creation ended the object (OnWindowDestroyed)
    }
    ShowWindow(true, false);
    platform::SetPopupGrab(GetHWND(), owner->GetHWND());
  } else {
    // A headless owner (tools, tests) gets a headless pop-up at the same place.
    if (!CreateHeadless(placement_.Width(), placement_.Height())) {
      delete this;
      return false;
    }
    native()->SetWindowRect({placement_.left, placement_.top, placement_.right, placement_.bottom});
  }
  return true;
}

void CComboWnd::BuildRoot() {
  // Both WM_CREATE and OnInitWindow lead here. Whichever comes first builds the root, and the
  // other finds root_ set.
  if (root_ || !combo_) return;
  SetWindowAttribute(L"shadowattached", L"false");
  if (Window* owner = combo_->GetWindow()) SetResourcePath(owner->GetResourcePath());
  auto* root = new Box;
  // The combo owns the list. A root that owned its children would delete it along with the window.
  root->SetOwnsChildren(false);
  root->Add(combo_->GetListBox());
  root_ = root;
  SetRoot(root);
}

void CComboWnd::OnInitWindow() { BuildRoot(); }

void CComboWnd::ReleaseList() {
  // A second call finds the root empty and does nothing, so the closing paths may each call this.
  if (!root_ || root_->GetCount() == 0) return;
  ListBox* list = combo_->GetListBox();
  // The window is made to forget each control in the list, so it keeps no pointer to a row that
  // may be deleted before the window is.
  list->FindControl(&ForgetVisitor, this, 0);
  root_->RemoveAt(0);
  list->SetWindowAndParent(nullptr, nullptr, false);
}

// Called from the combo's destructor. With combo_ cleared and closing_ set, later messages go
// straight to the default procedure, and the posted WM_CLOSE ends the window without touching the
// combo.
void CComboWnd::AbandonCombo() {
  if (!combo_) return;
  ReleaseList();
  combo_ = nullptr;
  closing_ = true;
  if (GetHWND()) {
    platform::ReleasePopupGrab(GetHWND());
    ShowWindow(false, false);
  }
  PostMessage(platform::WM_CLOSE, 0, 0);
}

platform::LResult CComboWnd::HandleMessage(platform::MessageId message, platform::WParam wparam,
                                           platform::LParam lparam) {
  if (message == platform::WM_CREATE) {
    Window::Init();
    BuildRoot();
    return 0;
  }
  // wparam names the window that gains the focus, and a change to the pop-up itself is ignored.
  // closing_ lets this branch run once, however many such messages were posted.
  if (message == platform::WM_KILLFOCUS &&
      (wparam == 0 || wparam != static_cast<platform::WParam>(GetHWND())) && !closing_ && combo_) {
    closing_ = true;
    if (GetHWND()) platform::ReleasePopupGrab(GetHWND());
    PostMessage(platform::WM_CLOSE, 0, 0);
    // Takes over the list's selection quietly, before the list leaves the window. It does nothing
    // if the combo already has that row.
    combo_->SelectItem(combo_->GetListBox()->GetCurSel());
    ReleaseList();
  } else if (message == platform::WM_CLOSE && combo_) {
    Combo* combo = combo_;
    // The combo is attached and laid out again in its own window before it takes the focus back.
    combo->SetWindowAndParent(combo->GetWindow(), combo->GetParent(), false);
    combo->SetPos(combo->GetPos(true));
    combo->SetFocus();
  } else if (!closing_) {
    bool handled = false;
    const platform::LResult result = TranslateMessageToEvents(message, wparam, lparam, handled);
    if (handled) return result;
  }
  return DefaultProcedure(message, wparam, lparam);
}

void CComboWnd::OnWindowDestroyed(platform::WindowHandle handle) {
  Window::OnWindowDestroyed(handle);
  if (combo_) {
    // Destroyed without closing (e.g. its owner went first): the list goes back unharmed.
    ReleaseList();
    // Clearing the pointer lets the combo open a new pop-up. After AbandonCombo, combo_ is null
    // and this block is skipped.
    combo_->popup_ = nullptr;
    combo_->Invalidate();
  }
  // This must stay last, as no member may be used after it.
  delete this;
}

}  // namespace ui
