// Check boxes and options: the events of selection, groups in the window, and handlers that
// disable, regroup or destroy members while a selection runs.

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/check_box.h"
#include "ui/controls/option.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

class SelectionTest : public test::UiFixture {
 protected:
  void Track(Control* control, const std::string& name) {
    for (EventType type : {EventType::Click, EventType::Select, EventType::Unselect}) {
      control->AttachEventHandler(type, [this, name, type](EventArgs*) {
        log_.push_back(name + (type == EventType::Click    ? ".click"
                               : type == EventType::Select ? ".select"
                                                           : ".unselect"));
        return true;
      });
    }
  }
  // Three options of group "g" in a window.
  std::vector<Option*> MakeGroup() {
    auto* root = new VBox;
    std::vector<Option*> options;
    for (int i = 0; i < 3; ++i) {
      auto* option = new Option;
      option->SetAttribute(L"group", L"g");
      root->Add(option);
      Track(option, std::string(1, static_cast<char>('a' + i)));
      options.push_back(option);
    }
    MakeWindow(root);
    return options;
  }
  std::vector<std::string> log_;
};

TEST_F(SelectionTest, ACheckBoxTogglesWithSelectAndUnselectAndNoClick) {
  auto* box = new CheckBox;
  MakeWindow(box);
  Track(box, "c");
  box->Activate();
  box->Activate();
  EXPECT_EQ(log_, (std::vector<std::string>{"c.select", "c.unselect"}));
  box->SetSelected(true, false);
  box->SetSelected(true, true);
  EXPECT_TRUE(box->IsSelected());
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(SelectionTest, AnOptionClicksThenUnselectsTheOthersThenSelectsItself) {
  std::vector<Option*> o = MakeGroup();
  o[1]->Activate();
  const std::vector<std::string> once{"b.click", "a.unselect", "c.unselect", "b.select"};
  EXPECT_EQ(log_, once);
  log_.clear();
  o[1]->Activate();  // again: all three again
  EXPECT_EQ(log_, once);
  EXPECT_TRUE(o[1]->IsSelected());
  EXPECT_FALSE(o[0]->IsSelected());
}

TEST_F(SelectionTest, AClickHandlerThatDisablesTheOptionPreventsTheSelection) {
  std::vector<Option*> o = MakeGroup();
  o[0]->AttachEventHandler(EventType::Click, [&](EventArgs*) {
    o[0]->SetEnabled(false);
    return true;
  });
  o[0]->Activate();
  EXPECT_FALSE(o[0]->IsSelected());
  EXPECT_EQ(log_, std::vector<std::string>{"a.click"});
}

// The group is walked as a copy: a member destroyed by another's Unselect handler is skipped
// (ASan would report the freed one otherwise).
TEST_F(SelectionTest, AnUnselectHandlerThatDeletesAMemberLeavesTheWalkSound) {
  std::vector<Option*> o = MakeGroup();
  auto* root = static_cast<Box*>(window_->GetRoot());
  root->SetDeferredDelete(false);
  o[0]->AttachEventHandler(EventType::Unselect, [&](EventArgs*) {
    root->Remove(o[1]);
    return true;
  });
  o[2]->Activate();
  EXPECT_EQ(log_, (std::vector<std::string>{"c.click", "a.unselect", "c.select"}));
  EXPECT_EQ(window_->GetOptionGroup(L"g")->size(), 2u);
}

TEST_F(SelectionTest, SelectedBeforeAttachJoinsLaterAndUnselectingRaisesUnselectAlways) {
  auto* root = new VBox;
  auto* early = new Option;
  early->SetAttribute(L"group", L"g");
  early->SetAttribute(L"selected", L"true");  // no window yet: no events, no group effects
  root->Add(early);
  MakeWindow(root);
  Track(early, "e");
  EXPECT_TRUE(early->IsSelected());
  EXPECT_EQ(window_->GetOptionGroup(L"g")->size(), 1u);
  early->SetSelected(false, false);
  EXPECT_EQ(log_, std::vector<std::string>{"e.unselect"});
  early->SetGroup(L"");
  EXPECT_EQ(window_->GetOptionGroup(L"g"), nullptr);
}

}  // namespace
}  // namespace ui
