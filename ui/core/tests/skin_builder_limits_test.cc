// The budget of one skin build: hostile nesting, includes that multiply and floods of elements
// are refused whole, with one log line, and leave nothing built behind.

#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "ui/core/box.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

// `depth` VBoxes, each inside the one before, around `inner`.
std::string Nested(int depth, const std::string& inner = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<VBox>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</VBox>";
  return text;
}

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string WindowSkin(const std::string& body) { return "<Window>" + body + "</Window>"; }

class SkinBuilderLimitsTest : public test::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    base::SetLogSinkForTesting(
        [this](base::LogLevel, const std::string& line) { logs_.push_back(line); });
  }
  void TearDown() override {
    base::SetLogSinkForTesting(nullptr);
    UiFixture::TearDown();
  }

  // Builds the skin file |path| into a fresh headless window as its root.
  Control* Build(const std::string& path) {
    window_ = std::make_unique<ui::Window>();
    EXPECT_TRUE(window_->CreateHeadless(300, 200));
    SkinBuilder builder;
    Control* root =
        builder.Create(std::wstring(path.begin(), path.end()), nullptr, window_.get()).release();
    if (root) window_->SetRoot(root);
    return root;
  }

  // The log lines that contain every one of |words|.
  size_t LinesWith(const std::vector<std::string>& words) const {
    size_t count = 0;
    for (const std::string& line : logs_) {
      bool all = true;
      for (const std::string& word : words) all = all && line.find(word) != std::string::npos;
      count += all ? 1 : 0;
    }
    return count;
  }

  std::vector<std::string> logs_;
};

struct Case {
  const char* what;
  // Files below the theme folder; the first is the one built.
  std::vector<std::pair<std::string, std::string>> files;
  bool built;
  // Words of the one log line a refusal gives (besides the built file's name).
  std::vector<std::string> words;
};

TEST_F(SkinBuilderLimitsTest, BuildsPastALimitAreRefusedWithOneLineNamingFileAndLimit) {
  const int depth = SkinBuilder::kMaxControlDepth;
  // Seven files, each including the next a thousand times: 10^18 copies unbounded.
  std::vector<std::pair<std::string, std::string>> multiplying;
  for (int i = 1; i <= 7; ++i) {
    const std::string next = "m" + std::to_string(i + 1) + ".xml";
    multiplying.emplace_back(
        "m" + std::to_string(i) + ".xml",
        i < 7 ? WindowSkin("<VBox><Include source=\"" + next + "\" count=\"1000\"/></VBox>")
              : WindowSkin("<Control/>"));
  }
  const std::string manyControls = WindowSkin("<VBox>" + Repeated("<Control/>", 20) + "</VBox>");
  const std::string handlers = "<Event type=\"" + Repeated("all ", 400) + "\" receiver=\"" +
                               Repeated("x ", 400) +
                               "\" applyattribute=\"visible=&quot;false&quot;\"/>";
  const Case cases[] = {
      {"as deep as allowed", {{"deep.xml", WindowSkin(Nested(depth - 1, "<Control/>"))}}, true, {}},
      {"one level too deep",
       {{"deep.xml", WindowSkin(Nested(depth, "<Control/>"))}},
       false,
       {"refused", "nested deeper than 100"}},
      {"100,000 levels",
       {{"deep.xml", WindowSkin(Nested(100000))}},
       false,
       {"cannot be loaded", "nested deeper than 256"}},
      {"too deep across includes",
       {{"outer.xml", WindowSkin(Nested(depth / 2, "<Include source=\"inner.xml\"/>"))},
        {"inner.xml", WindowSkin(Nested(depth - depth / 2, "<Control/>"))}},
       false,
       {"refused", "nested deeper than 100", "inner.xml"}},
      {"includes that multiply", multiplying, false, {"refused", "more than 2000 included copies"}},
      {"controls past the budget",
       {{"wide.xml", WindowSkin("<VBox><Include source=\"many.xml\" count=\"1000\"/></VBox>")},
        {"many.xml", manyControls}},
       false,
       {"refused", "more than 10000 controls"}},
      {"event handlers past the budget",
       {{"events.xml", WindowSkin("<VBox name=\"x\">" + handlers + "</VBox>")}},
       false,
       {"refused", "more than 100000 elements and event handlers"}},
      {"elements that make nothing",
       {{"empty.xml", WindowSkin("<VBox>" + Repeated("<Gadget/>", 100001) + "</VBox>")}},
       false,
       {"refused", "more than 100000 elements and event handlers"}},
  };
  for (const Case& c : cases) {
    for (const auto& [path, text] : c.files) WriteResource(path, text);
    logs_.clear();
    const std::string& top = c.files.front().first;
    Control* root = Build(top);
    EXPECT_EQ(root != nullptr, c.built) << c.what;
    if (c.built) {
      EXPECT_TRUE(logs_.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(logs_.size(), 1u) << c.what;
    std::vector<std::string> words = c.words;
    words.push_back(top);
    EXPECT_EQ(LinesWith(words), 1u) << c.what << ": " << (logs_.empty() ? "" : logs_.back());
  }
}

TEST_F(SkinBuilderLimitsTest, ARefusedIncludeIsLoggedOncePerFileNotPerCopy) {
  // Every copy of b.xml meets the same cycle and the same cut count.
  WriteResource("a.xml", WindowSkin("<VBox><Include source=\"b.xml\" count=\"500\"/></VBox>"));
  WriteResource("b.xml", WindowSkin("<VBox><Include source=\"a.xml\"/>"
                                    "<Include source=\"c.xml\" count=\"5000\"/></VBox>"));
  WriteResource("c.xml", WindowSkin("<Gadget/>"));
  WriteResource("broken.xml", WindowSkin("<VBox><Include source=\"bad.xml\" count=\"50\"/>"
                                         "<Include source=\"bad.xml\"/></VBox>"));
  WriteResource("bad.xml", "<Window><VBox></Window>");
  Control* root = Build("a.xml");
  EXPECT_EQ(root, nullptr);  // 500 copies of 1000 copies of c.xml
  EXPECT_EQ(LinesWith({"b.xml", "Include a.xml refused"}), 1u);
  EXPECT_EQ(LinesWith({"b.xml", "Include c.xml count 5000 cut to 1000"}), 1u);
  EXPECT_EQ(LinesWith({"a.xml", "refused", "included copies"}), 1u);
  EXPECT_EQ(logs_.size(), 3u);

  logs_.clear();
  ASSERT_NE(Build("broken.xml"), nullptr);
  EXPECT_EQ(LinesWith({"bad.xml", "cannot be loaded"}), 1u);
  EXPECT_EQ(logs_.size(), 1u);
}

TEST_F(SkinBuilderLimitsTest, ARefusedBuildLeavesTheBoxItFillsAsItWas) {
  WriteResource("row.xml", WindowSkin("<Control name=\"cell\"/>"));
  WriteResource("rows.xml", WindowSkin("<VBox><Include source=\"row.xml\" count=\"10\"/>" +
                                       Nested(SkinBuilder::kMaxControlDepth + 1) + "</VBox>"));
  WriteResource("fine.xml",
                WindowSkin("<VBox><Include source=\"row.xml\" count=\"1000\"/></VBox>"));
  auto* box = new VBox;
  MakeWindow(box);
  box->Add(new Control);
  for (bool cached : {false, true}) {
    if (cached) {
      GlobalManager::FillBoxFromXmlCached(box, L"rows.xml", nullptr);
    } else {
      GlobalManager::FillBoxFromXml(box, L"rows.xml", nullptr);
    }
    EXPECT_EQ(box->GetCount(), 1) << cached;
  }
  EXPECT_EQ(GlobalManager::BuildBoxCached(L"rows.xml", nullptr), nullptr);
  // Refused builds were not cached: the same path built again is refused again.
  logs_.clear();
  EXPECT_EQ(GlobalManager::BuildBoxCached(L"rows.xml", nullptr), nullptr);
  EXPECT_EQ(LinesWith({"rows.xml", "refused"}), 1u);
  // The budget is per build: a cached skin builds again and again.
  for (int i = 0; i < 3; ++i) GlobalManager::FillBoxFromXmlCached(box, L"fine.xml", nullptr);
  EXPECT_EQ(box->GetCount(), 3001);
  RunPending();
  EXPECT_EQ(logs_.size(), 1u);
}

// A ChildBox fills itself from its file as it joins the window, and each box of that file in
// turn: a file that contains itself, files that contain each other and boxes that multiply are
// refused with a line, where the filling never ended (a stack overflow).
TEST_F(SkinBuilderLimitsTest, ChildBoxesThatContainThemselvesAreRefusedWithALine) {
  WriteResource(
      "self.xml",
      WindowSkin("<VBox><Control name=\"mine\"/><ChildBox xmlfile=\"self.xml\"/></VBox>"));
  WriteResource("a.xml", WindowSkin("<HBox><ChildBox xmlfile=\"b.xml\"/></HBox>"));
  WriteResource("b.xml", WindowSkin("<HBox><ChildBox xmlfile=\"a.xml\"/></HBox>"));
  // Three boxes a level, eight levels: 6,561 fills unbounded.
  for (int i = 1; i <= 8; ++i) {
    WriteResource(
        "m" + std::to_string(i) + ".xml",
        WindowSkin("<HBox>" +
                   Repeated("<ChildBox xmlfile=\"m" + std::to_string(i + 1) + ".xml\"/>", 3) +
                   "</HBox>"));
  }
  WriteResource("m9.xml", WindowSkin("<Control/>"));
  for (const char* path : {"self.xml", "a.xml", "m1.xml"}) {
    SCOPED_TRACE(path);
    logs_.clear();
    ASSERT_NE(Build(path), nullptr);
    EXPECT_GE(LinesWith({"ChildBox refused"}), 1u);
    // A box is filled again each time its tree joins a window deeper down; still a line per
    // chain of fills, not one per box (thousands for m1.xml).
    EXPECT_LT(logs_.size(), 100u) << ::testing::PrintToString(logs_);
  }
  window_.reset();
  RunPending();
}

// A control that counts the live ones, so a control the build made and nobody holds shows.
class CountedControl : public Control {
 public:
  CountedControl() { ++live; }
  ~CountedControl() override { --live; }
  static inline int live = 0;
};

// Controls that have no place in the tree (more than one at the top of a skin, an include inside
// a control that holds no children) are dropped at once with a log line, not kept by nobody.
TEST_F(SkinBuilderLimitsTest, ControlsWithNoPlaceInTheTreeAreDroppedWithALine) {
  WriteResource("part.xml", WindowSkin("<Counted/><Counted/>"));
  const struct {
    const char* what;
    std::string skin;
    const char* line;  // words of the one line it gives
  } cases[] = {
      {"three at the top", WindowSkin("<Counted/><Counted/><Counted/>"), "beside the first"},
      {"an include inside a plain control",
       WindowSkin("<VBox><Counted><Include source=\"part.xml\" count=\"3\"/></Counted></VBox>"),
       "holds no children"},
      {"an include at the top", WindowSkin("<VBox/><Include source=\"part.xml\"/>"),
       "beside the first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logs_.clear();
    WriteResource("skin.xml", c.skin);
    window_ = std::make_unique<ui::Window>();
    ASSERT_TRUE(window_->CreateHeadless(300, 200));
    SkinBuilder builder;
    Control* root = builder
                        .Create(
                            L"skin.xml",
                            [](const std::wstring& name) -> Control* {
                              return name == L"Counted" ? new CountedControl : nullptr;
                            },
                            window_.get())
                        .release();
    ASSERT_NE(root, nullptr);
    window_->SetRoot(root);
    EXPECT_EQ(LinesWith({"skin.xml", c.line}), 1u) << ::testing::PrintToString(logs_);
    window_.reset();
    RunPending();
    EXPECT_EQ(CountedControl::live, 0);
  }
}

}  // namespace
}  // namespace ui
