// Skins: both roots, includes, events, classes and the bad input a skin file can hold.

#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/label.h"
#include "ui/core/box.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/resource/language_table.h"

namespace ui {
namespace {

// Feeds skins, given as text or as resource files, to a SkinBuilder and checks what comes out: the
// control tree, the global tables, the window's size and the log. Build makes a new headless
// window for its skin, so window_ holds the latest one and controls must be looked up again after
// each call. Log lines pile up in logs_ across the builds of one test.
class SkinBuilderTest : public test::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    RegisterBuiltinControls();
    // Installed last, so lines logged by the fixture's setup or the registration do not disturb
    // the exact counts taken from logs_.
    base::SetLogSinkForTesting(
        [this](base::LogLevel, const std::string& line) { logs_.push_back(line); });
  }
  void TearDown() override {
    // The sink captures this, so it is removed first and cannot be called once the fixture is
    // gone.
    base::SetLogSinkForTesting(nullptr);
    UiFixture::TearDown();
  }

  // Builds |skin| (text or file) into a fresh headless window as its root.
  Control* Build(const std::wstring& skin) {
    window_ = std::make_unique<Window>();
    EXPECT_TRUE(window_->CreateHeadless(300, 200));
    SkinBuilder builder;
    // Create gets the window so that attributes of the Window element can reach it. A skin that
    // fails yields null, which is returned with the window left rootless.
    Control* root = builder.Create(skin, nullptr, window_.get()).release();
    if (root) window_->SetRoot(root);
    return root;
  }

  std::vector<std::string> logs_;
};

TEST_F(SkinBuilderTest, IncludeBuildsTheFileCountTimesIntoTheEnclosingBox) {
  WriteResource("parts/item.xml", "<Window><Label name=\"item\" text=\"x\"/></Window>");
  Control* root =
      Build(L"<Window><VBox><Include source=\"parts/item.xml\" count=\"3\"/></VBox></Window>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(static_cast<Box*>(root)->GetCount(), 3);
}

TEST_F(SkinBuilderTest, EventElementsAttachOneHandlerPerTypeAndReceiver) {
  // Two types times two receivers make four handlers, two under each type. x and y stand after the
  // button, so they do not exist yet when its Event element is read.
  Control* root = Build(
      L"<Window><VBox name=\"root\">"
      L"<Button name=\"b\"><Event type=\"buttondown buttonup\" receiver=\"x y\" "
      L"applyattribute=\"visible=&quot;false&quot;\"/></Button>"
      L"<BubbledEvent type=\"select\" receiver=\"x\" applyattribute=\"visible=&quot;false&quot;\"/>"
      L"<Control name=\"x\"/><Control name=\"y\"/></VBox></Window>");
  ASSERT_NE(root, nullptr);
  Control* button = window_->FindControlByName(L"b");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->XmlHandlerCount(EventType::ButtonDown), 2u);
  EXPECT_EQ(button->XmlHandlerCount(EventType::ButtonUp), 2u);
  EXPECT_EQ(static_cast<Box*>(root)->XmlBubbledHandlerCount(EventType::Select), 1u);
  button->RaiseEvent(EventType::ButtonDown);
  EXPECT_FALSE(window_->FindControlByName(L"x")->IsVisible());
  EXPECT_FALSE(window_->FindControlByName(L"y")->IsVisible());
}

TEST_F(SkinBuilderTest, UnknownClassesAndChildrenOfNonContainersAreDropped) {
  // Gadget is no known class, so it goes with its whole subtree, while Label is kept and loses
  // just its child. The controls a, after and last show that building goes on at the right level
  // behind each dropped element.
  Control* root = Build(
      L"<Window><VBox><Gadget name=\"g\"><Control name=\"inside\"/></Gadget>"
      L"<Control name=\"a\"/>"
      L"<HBox><Label name=\"l\"><Control name=\"bad\"/></Label><Control name=\"after\"/></HBox>"
      L"<Control name=\"last\"/></VBox></Window>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(window_->FindControlByName(L"g"), nullptr);
  EXPECT_EQ(window_->FindControlByName(L"inside"), nullptr);
  EXPECT_NE(window_->FindControlByName(L"a"), nullptr);
  EXPECT_NE(window_->FindControlByName(L"l"), nullptr);
  EXPECT_EQ(window_->FindControlByName(L"bad"), nullptr);
  EXPECT_NE(window_->FindControlByName(L"after"), nullptr);
  EXPECT_NE(window_->FindControlByName(L"last"), nullptr);
}

TEST_F(SkinBuilderTest, GlobalTablesKeepTheFirstFontAndTheLastColour) {
  Window scratch;
  SkinBuilder builder;
  builder.Create(
      L"<Global><Font id=\"f\" name=\"DejaVu Sans\" size=\"10\"/>"
      L"<Font id=\"f\" name=\"DejaVu Serif\" size=\"30\"/>"
      L"<TextColor name=\"c\" value=\"#FF000001\"/><TextColor name=\"c\" value=\"#FF000002\"/>"
      L"<Class name=\"k\" _value=\"0\" value=\"width=&quot;5&quot;\" height=\"7\"/>"
      L"</Global>",
      nullptr, &scratch);
  ASSERT_NE(GlobalManager::GetFont(L"f"), nullptr);
  EXPECT_EQ(GlobalManager::GetFont(L"f")->font.size_px, 10);
  EXPECT_EQ(GlobalManager::colors[L"c"], 0xFF000002u);
  // The entries are joined into one attribute string: _value="0" loses its underscore and becomes
  // value="0", the text inside value is copied in as attributes, and height is written as it
  // stands.
  EXPECT_EQ(GlobalManager::classes[L"k"], L"value=\"0\"width=\"5\" height=\"7\"");
}

TEST_F(SkinBuilderTest, WindowSizeCountsTheShadowThatIsAttachedWhenItIsRead) {
  struct Case {
    const wchar_t* skin;
    UiSize size;
  };
  // Attributes apply in written order. Read while the shadow is still attached, 100 x 50 grows by
  // 28 each way to 128 x 78; with the shadow turned off first it stays 100 x 50.
  const Case cases[] = {
      {L"<Window size=\"100,50\" shadowattached=\"false\"><Box/></Window>", {128, 78}},
      {L"<Window shadowattached=\"false\" size=\"100,50\"><Box/></Window>", {100, 50}},
  };
  for (const Case& c : cases) {
    Build(c.skin);
    EXPECT_EQ(window_->GetInitialSize(), c.size) << c.skin;
  }
}

TEST_F(SkinBuilderTest, IncludeCyclesAndHugeCountsAreRefusedWithALogLine) {
  WriteResource("self.xml", "<Window><VBox><Include source=\"self.xml\"/></VBox></Window>");
  WriteResource("a.xml", "<Window><VBox><Include source=\"b.xml\"/></VBox></Window>");
  WriteResource("b.xml", "<Window><VBox><Include source=\"a.xml\"/></VBox></Window>");
  WriteResource("leaf.xml", "<Window><Control/></Window>");
  EXPECT_NE(Build(L"self.xml"), nullptr);
  EXPECT_NE(Build(L"a.xml"), nullptr);
  // One line per build: each loop is cut at an include, and the outer tree is still returned.
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_NE(logs_[0].find("self.xml"), std::string::npos);
  EXPECT_NE(logs_[1].find("refused"), std::string::npos);
  logs_.clear();
  Control* root =
      Build(L"<Window><VBox><Include source=\"leaf.xml\" count=\"99999999\"/></VBox></Window>");
  // A count over the limit is clamped, not dropped: the box holds kMaxIncludeCount leaves.
  EXPECT_EQ(static_cast<Box*>(root)->GetCount(), SkinBuilder::kMaxIncludeCount);
  EXPECT_EQ(logs_.size(), 1u);
}

TEST_F(SkinBuilderTest, AMalformedSkinIsOneLogLineWithFileAndLocation) {
  WriteResource("broken.xml", "<Window><VBox></Window>");
  EXPECT_EQ(Build(L"broken.xml"), nullptr);
  EXPECT_EQ(Build(L"missing.xml"), nullptr);
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_NE(logs_[0].find("broken.xml"), std::string::npos);
  EXPECT_NE(logs_[0].find(" at "), std::string::npos);
  EXPECT_NE(logs_[1].find("missing.xml"), std::string::npos);
}

TEST_F(SkinBuilderTest, ALanguageSwitchKeepsWindowsAndReTextsLabels) {
  std::filesystem::create_directories("resources/lang");
  // Each temporary stream closes at the end of its statement, so the table is written out before a
  // reload reads it.
  std::ofstream("resources/lang/en.ini") << "STRING_HELLO = Hello\n";
  std::ofstream("resources/lang/ja.ini") << "STRING_HELLO = こんにちは\n";
  GlobalManager::SetLanguage(L"en");
  GlobalManager::ReloadResources(L"", nullptr);
  Control* root =
      Build(L"<Window><VBox><Label name=\"l\" textid=\"STRING_HELLO\"/></VBox></Window>");
  ASSERT_NE(root, nullptr);
  auto* label = static_cast<Label*>(window_->FindControlByName(L"l"));
  EXPECT_EQ(label->GetText(), L"Hello");
  bool called = false;
  // The label pointer from before the switch is used after it, so the reload must change the
  // existing control's text and not rebuild the window.
  GlobalManager::SetLanguage(L"ja");
  GlobalManager::ReloadResources(L"", [&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_EQ(GlobalManager::windows().size(), 1u);
  EXPECT_EQ(label->GetText(), L"こんにちは");
  EXPECT_NE(GlobalManager::GetFont(L"0"), nullptr);  // global.xml read again
}

}  // namespace
}  // namespace ui
