/*
 * The window keeps the group lists, keyed by group name, and each option enters or leaves them
 * when it is attached, regrouped or destroyed. Activate leads to SetSelected(true), which has
 * UnselectOthers call SetSelected(false) on the other members; that branch leaves the group alone,
 * so the calls do not recurse further. Event handlers may destroy the option, so weak flags are
 * tested after raising an event and before touching members again.
 */
#pragma once

// A check box in a named group of its window: selecting one member unselects every other, and
// activating it raises Click and then selects it. Over Control ("Option") and over Box
// ("OptionBox"). UI thread only.

#include <vector>

#include "ui/controls/check_box.h"

namespace ui {

template <typename Base>
class OptionTemplate : public CheckBoxTemplate<Base> {
 public:
  ~OptionTemplate() override {
    if (!group_.empty() && this->window_) this->window_->RemoveFromOptionGroup(group_, this);
  }

  void SetWindowAndParent(Window* window, Box* parent, bool init) override {
    CheckBoxTemplate<Base>::SetWindowAndParent(window, parent, init);
    // A group named before the option had a window was only stored by SetGroup; it is registered
    // here, once the base call has set the window.
    if (init && !group_.empty() && this->window_) this->window_->AddToOptionGroup(group_, this);
  }

  void SetSelected(bool selected, bool raiseEvent) override {
    // Stored before any event is raised, so handlers already read the new state.
    this->selected_ = selected;
    Window* window = this->window_;
    if (window) {
      const std::weak_ptr<base::WeakFlag> alive = this->GetWeakFlag();
      if (selected) {
        // The others go first: their Unselect handlers run before this option's Select is raised.
        if (!group_.empty()) UnselectOthers(raiseEvent);
        if (alive.expired()) return;
        if (raiseEvent) this->RaiseEvent(EventType::Select, 0, 0, 0, this->LastMousePos());
      } else {
        this->RaiseEvent(EventType::Unselect, 0, 0, 0, this->LastMousePos());
      }
      if (alive.expired()) return;
    }
    this->Invalidate();
  }

  void Activate() override {
    if (!this->CanActivate() || !this->window_) return;
    const std::weak_ptr<base::WeakFlag> alive = this->GetWeakFlag();
    this->RaiseEvent(EventType::Click, 0, 0, 0, this->LastMousePos());
    if (alive.expired()) return;
    // A Click handler may have hidden or disabled it.
    if (this->CanActivate()) SetSelected(true, true);
  }

  const std::wstring& GetGroup() const { return group_; }

  void SetGroup(const std::wstring& group) {
    Window* window = this->window_;
    if (group == group_) return;
    if (!group_.empty() && window) window->RemoveFromOptionGroup(group_, this);
    group_ = group;
    if (window && !group_.empty()) window->AddToOptionGroup(group_, this);
    // Applies the current state to the new group: a selected option that joins a group holding
    // another selected one unselects that one.
    SetSelected(this->selected_, true);
  }

  void SetAttribute(const std::wstring& name, const std::wstring& value) override {
    if (name == L"group") {
      SetGroup(value);
      return;
    }
    CheckBoxTemplate<Base>::SetAttribute(name, value);
  }

 private:
  // Unselect handlers may destroy or regroup members: walk a copy and skip who is gone or left.
  void UnselectOthers(bool raiseEvent) {
    Window* window = this->window_;
    const std::vector<Control*>* members = window->GetOptionGroup(group_);
    if (!members) return;
    const std::vector<Control*> snapshot = *members;
    // Taken before any handler runs and matched to the snapshot by index, so a destroyed member's
    // pointer is never dereferenced.
    std::vector<std::weak_ptr<base::WeakFlag>> alive;
    alive.reserve(snapshot.size());
    for (Control* member : snapshot) alive.push_back(member->GetWeakFlag());
    const std::weak_ptr<base::WeakFlag> self = this->GetWeakFlag();
    for (size_t i = 0; i < snapshot.size(); ++i) {
      if (self.expired()) return;
      if (snapshot[i] == this || alive[i].expired()) continue;
      const std::vector<Control*>* now = window->GetOptionGroup(group_);
      if (!now || std::find(now->begin(), now->end(), snapshot[i]) == now->end()) continue;
      // Option and OptionBox are separate template instances, so each needs its own cast.
      if (auto* option = dynamic_cast<OptionTemplate<Control>*>(snapshot[i])) {
        option->SetSelected(false, raiseEvent);
      } else if (auto* boxOption = dynamic_cast<OptionTemplate<Box>*>(snapshot[i])) {
        boxOption->SetSelected(false, raiseEvent);
      }
    }
  }

  std::wstring group_;
};

using Option = OptionTemplate<Control>;
using OptionBox = OptionTemplate<Box>;

}  // namespace ui
