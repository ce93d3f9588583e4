// The dispatch order of handler lists, bubbling through boxes, the look states of the default
// handling and a handler that destroys what it runs on.

#include <memory>
#include <string>
#include <vector>

#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

// Activating raises Click, as a button does.
class Clickable : public Control {
 public:
  void Activate() override { RaiseEvent(EventType::Click); }
};

class ControlEventTest : public test::UiFixture {
 protected:
  // Appends |name| to the log and answers |result|.
  EventHandler Log(const std::string& name, bool result = true) {
    // The name is captured by copy because the handler runs long after this call has returned,
    // while the log is reached through the fixture.
    return [this, name, result](EventArgs* args) {
      // A missing sender adds "?" to the entry, so each comparison with plain names also checks
      // that the sender was set.
      log_.push_back(name + (args->sender ? "" : "?"));
      return result;
    };
  }
  std::vector<std::string> log_;
};

TEST_F(ControlEventTest, ListsRunInOrderAndAnAllListReplacesTheTypeListsAnswer) {
  struct Case {
    bool codeType;
    bool codeAll;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The code list says stop but its All list answers true: the XML lists still run.
      {false, true, {"code-type", "code-all", "xml-type", "xml-all"}},
      // The All list says stop: no XML list, no default handling.
      {true, false, {"code-type", "code-all"}},
      {true, true, {"code-type", "code-all", "xml-type", "xml-all"}},
  };
  for (const Case& c : cases) {
    // The log belongs to the fixture and is shared by the cases, so it has to start empty for
    // each.
    log_.clear();
    Control control;
    control.AttachEventHandler(EventType::KeyDown, Log("code-type", c.codeType));
    control.AttachEventHandler(EventType::All, Log("code-all", c.codeAll));
    control.AttachXmlEventHandler(EventType::KeyDown, Log("xml-type"));
    control.AttachXmlEventHandler(EventType::All, Log("xml-all"));
    control.RaiseEvent(EventType::KeyDown);
    EXPECT_EQ(log_, c.expected) << c.codeType << c.codeAll;
  }
}

TEST_F(ControlEventTest, ClickBubblesToTheBubbledListsOfEveryAncestorWithTheButtonAsSender) {
  auto* root = new VBox;
  auto* inner = new VBox;
  auto* button = new Clickable;
  root->Add(inner);
  inner->Add(button);
  MakeWindow(root);
  std::vector<Control*> senders;
  root->AttachBubbledEventHandler(EventType::Click, [&](EventArgs* args) {
    senders.push_back(args->sender);
    log_.push_back("root-bubbled");
    return true;
  });
  inner->AttachXmlBubbledEventHandler(EventType::Click, Log("inner-xml-bubbled"));
  inner->AttachEventHandler(EventType::Click, Log("inner-own"));
  button->AttachEventHandler(EventType::Click, Log("button"));

  // The position makes (1, 1) lie inside the button; a release outside it would raise no click.
  button->SetPos({0, 0, 10, 10});
  // Press and release go through the default handling, which calls Activate, and that raises the
  // Click under test.
  button->RaiseEvent(EventType::ButtonDown, 0, 0, 0, {1, 1});
  button->RaiseEvent(EventType::ButtonUp, 0, 0, 0, {1, 1});

  // The button's own list runs first, then the bubbled lists from the nearest ancestor outwards.
  // "inner-own" is absent because a bubbling event skips an ancestor's ordinary handlers.
  EXPECT_EQ(log_, (std::vector<std::string>{"button", "inner-xml-bubbled", "root-bubbled"}));
  EXPECT_EQ(senders, std::vector<Control*>{button});
}

TEST_F(ControlEventTest, AMouseDisabledChildHandsItsMouseEventsToItsParentsBubbledLists) {
  auto* box = new Box;
  auto* child = new Control;
  // With the mouse disabled the child neither reacts nor changes its look; the event moves on to
  // the parent as a bubbled one, which is why "box-own" stays out of the log.
  child->SetMouseEnabled(false);
  box->Add(child);
  MakeWindow(box);
  box->AttachEventHandler(EventType::ButtonDown, Log("box-own"));
  box->AttachBubbledEventHandler(EventType::ButtonDown, Log("box-bubbled"));
  child->RaiseEvent(EventType::ButtonDown);
  EXPECT_EQ(log_, std::vector<std::string>{"box-bubbled"});
  EXPECT_EQ(child->GetState(), kControlStateNormal);
  // The box's default handling took the press.
  EXPECT_EQ(box->GetState(), kControlStatePushed);
}

// Under ASan a later handler, list or default step touching the freed tree would be reported.
TEST_F(ControlEventTest, AClickHandlerThatDeletesTheTreeStopsEverythingAfterIt) {
  // The tree is held here without a window, so resetting this pointer destroys the box and the
  // button at once.
  auto tree = std::make_unique<VBox>();
  auto* button = new Clickable;
  tree->Add(button);
  tree->AttachBubbledEventHandler(EventType::Click, Log("bubbled"));
  button->AttachEventHandler(EventType::Click, [&](EventArgs*) {
    log_.push_back("first");
    // This destroys the button whose handler is running, and with it the handler lists. The log
    // entry is written before, and nothing but a constant is returned after, so the lambda needs
    // none of its captures any more.
    tree.reset();
    return true;
  });
  button->AttachEventHandler(EventType::Click, Log("second"));
  button->AttachEventHandler(EventType::All, Log("all"));
  button->AttachXmlEventHandler(EventType::Click, Log("xml"));
  button->Activate();
  // The button pointer dangles from here on, so the checks use just the log and the tree pointer.
  EXPECT_EQ(log_, std::vector<std::string>{"first"});
  EXPECT_EQ(tree, nullptr);
}

// A release outside gives no click and the normal look, and a mouse release inside gives one click
// and the full hot look. A pointer release inside also clicks once but goes back to normal with no
// hot alpha.
TEST_F(ControlEventTest, PressedLooksFollowWhereTheButtonIsReleased) {
  struct Case {
    EventType up;
    UiPoint point;
    ControlState state;
    int hotAlpha;
    int clicks;
  };
  const Case cases[] = {
      {EventType::ButtonUp, {50, 50}, kControlStateNormal, 0, 0},  // dragged out
      {EventType::ButtonUp, {5, 5}, kControlStateHot, 255, 1},     // released inside
      {EventType::PointerUp, {5, 5}, kControlStateNormal, 0, 1},   // pointer up inside
  };
  for (const Case& c : cases) {
    auto* button = new Clickable;
    // The button is the root of a 10 by 10 window, so (5, 5) is inside it and (50, 50) well
    // outside.
    MakeWindow(button, 10, 10);
    window_->PaintAll();
    int clicks = 0;
    button->AttachEventHandler(EventType::Click, [&](EventArgs*) { return ++clicks > 0; });
    // The press has to be of the same kind as the release: PointerDown goes with PointerUp,
    // ButtonDown with ButtonUp.
    button->RaiseEvent(
        c.up == EventType::PointerUp ? EventType::PointerDown : EventType::ButtonDown, 0, 0, 0,
        {5, 5});
    EXPECT_EQ(button->GetState(), kControlStatePushed);
    EXPECT_TRUE(button->IsMouseHeld());
    button->RaiseEvent(c.up, 0, 0, 0, c.point);
    EXPECT_EQ(button->GetState(), c.state) << static_cast<int>(c.up);
    EXPECT_EQ(button->GetHotAlpha(), c.hotAlpha);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_FALSE(button->IsMouseHeld());
  }
}

TEST_F(ControlEventTest, SettingThePositionTwiceRaisesOnePosChangedAndDamagesOnce) {
  auto* root = new Box;
  auto* child = new Control;
  root->Add(child);
  MakeWindow(root);
  // Painting first gets the initial layout out of the way, before the counting handler is
  // attached.
  window_->PaintAll();
  int moves = 0;
  child->AttachEventHandler(EventType::PosChanged, [&](EventArgs*) {
    ++moves;
    child->SetPos({20, 20, 40, 40});  // moving again from the handler raises nothing more
    return true;
  });
  // The move raises one event; its handler moves the child on to 20, 20, which counts as part of
  // the same change. A second event would make the count 2.
  child->SetPos({10, 10, 30, 30});
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(child->GetPos(), (UiRect{20, 20, 40, 40}));
  const platform::Rect damage = window_->native()->GetUpdateRect();
  EXPECT_FALSE(damage.IsEmpty());
  // Empties the update area, so whatever it holds after the next call comes from that call alone.
  window_->native()->Validate();
  // The child is already at this rectangle, so the call must neither raise an event nor ask for a
  // repaint.
  child->SetPos({20, 20, 40, 40});
  EXPECT_EQ(moves, 1);
  EXPECT_TRUE(window_->native()->GetUpdateRect().IsEmpty());
}

TEST_F(ControlEventTest, DestroyingOneOfTwoNamesakesKeepsTheLiveOneFindable) {
  auto* root = new Box;
  auto* first = new Control;
  auto* second = new Control;
  first->SetName(L"twin");
  second->SetName(L"twin");
  root->Add(first);
  root->Add(second);
  MakeWindow(root);
  // With equal names the control added last is the one found.
  EXPECT_EQ(window_->FindControlByName(L"twin"), second);
  // Makes Remove destroy the control immediately; with deferred deletion it could still be alive
  // when the lookups below run.
  root->SetDeferredDelete(false);
  root->Remove(first);
  // Destroying the older namesake must not take away the name entry, which by now belongs to the
  // second control.
  EXPECT_EQ(window_->FindControlByName(L"twin"), second);
  root->Remove(second);
  EXPECT_EQ(window_->FindControlByName(L"twin"), nullptr);
}

TEST_F(ControlEventTest, FocusMovesWithInternalAndPublicEvents) {
  auto* root = new VBox;
  auto* a = new Control;
  auto* b = new Control;
  root->Add(a);
  root->Add(b);
  MakeWindow(root);
  a->AttachEventHandler(EventType::SetFocus, Log("a-set"));
  a->AttachEventHandler(EventType::KillFocus, Log("a-kill"));
  b->AttachEventHandler(EventType::SetFocus, Log("b-set"));
  a->SetFocus();
  EXPECT_TRUE(a->IsFocused());
  // The focus change reaches the old control first: "a-kill" is logged before "b-set".
  b->SetFocus();
  EXPECT_FALSE(a->IsFocused());
  EXPECT_TRUE(b->IsFocused());
  EXPECT_EQ(window_->GetFocusedControl(), b);
  b->SetVisible(false);  // hiding the focused control takes the focus away
  EXPECT_EQ(window_->GetFocusedControl(), nullptr);
  // Hiding b adds no entry because b has no KillFocus handler attached; the focus check above
  // covers that step.
  EXPECT_EQ(log_, (std::vector<std::string>{"a-set", "a-kill", "b-set"}));
}

}  // namespace
}  // namespace ui
