// The pre-download panels built from the shipped page skins (with test classes and texts), driven
// as the main window drives them, and the size rule and popup placement they share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Launcher/forms/predlc_popup_form.h"
#include "Launcher/forms/tab_predlc.h"
#include "Launcher/forms/tab_predlc_before.h"
#include "Launcher/forms/tab_predlc_download.h"
#include "Launcher/forms/tab_predlc_finish.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/update_state.h"
#include "base/strings/dpi_manager.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/core/global_manager.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"
#include "ui/resource/language_table.h"

namespace {

using MainComponents::TabPreDlc;
using MainComponents::TabPreDlcBefore;
using MainComponents::TabPreDlcDownload;
using MainComponents::TabPreDlcFinish;

// A state of the given type, as the worker would install it.
class FakeState : public State {
 public:
  // The stage is fixed and the hooks are empty, so installing or removing a FakeState changes
  // nothing but the type that GetType reports.
  explicit FakeState(int type) : State(UpdateStage::Game), type_(type) {}
  int GetType() const override { return type_; }
  void OnEnter(State*) override {}
  void Update() override {}
  void OnExit(State*) override {}

 private:
  int type_;
};

// The classes mark themselves through the tooltip, so a test sees which one the button got.
constexpr const char* kGlobal = R"(<?xml version="1.0" encoding="utf-8"?>
<Global defaultfontcolor="text">
  <Font id="0" name="DejaVu Sans" size="12" default="true"/>
  <TextColor name="text" value="#FF000000"/>
  <Class name="btn_download_predlc" tooltiptext="download" width="90" height="30"/>
  <Class name="btn_continue_predlc" tooltiptext="continue" width="20" height="20"/>
  <Class name="btn_pause_predlc" tooltiptext="pause" width="20" height="20"/>
</Global>
)";

// Each key has its own distinct text, so comparing a label with one of them also shows which key
// the page looked up.
constexpr const char* kTexts =
    "STRING_CHECK_ASSET = Checking\n"
    "STRING_PREDLC_DOWNLOAD = Pre-downloading\n"
    "STRING_PREDLC_PAUSE = Paused\n"
    "STRING_PREDLC_BEFORE = Offered\n"
    "STRING_PREDLC_CONTINUE = Resume\n"
    "STRING_PREDLC_FINISH = Done\n";

// The language type under which the percent sign is expected in front of the number: 42 reads
// "%42" instead of "42%".
constexpr int kTurkish = 10;

// Runs the panels on one thread that plays both roles: it counts as the main thread except inside
// SetState, which borrows the worker's role for a moment. LauncherModel is a single shared
// instance, so whatever a test changes in it has to be put back in TearDown.
class PreDlcPanelsTest : public ui::test::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    base::SetThreadRoleForTesting(kMainThreadId);
    ui::RegisterBuiltinControls();
    // The global styles have to be in place before LoadGlobalXml reads them, and both the controls
    // and the styles are ready before Make builds a page from its skin.
    WriteResource("global.xml", kGlobal);
    ui::GlobalManager::LoadGlobalXml();
    ui::LanguageTable::Instance().LoadFromMemory(kTexts);
    // The shipped page skins, as the package carries them.
    const std::filesystem::path shipped =
        std::filesystem::path(QM_SOURCE_DIR) / "resources/themes/default/main";
    for (const char* page : {"tab_predlc_none.xml", "tab_predlc_before.xml",
                             "tab_predlc_download.xml", "tab_predlc_finish.xml"}) {
      std::ifstream in(shipped / page);
      WriteResource(std::string("main/") + page,
                    std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // This box is both the parent of the pages that Make builds and the anchor handed to them.
    tabs_ = new ui::VBox;
    MakeWindow(tabs_, 340, 120);
  }

  void TearDown() override {
    // Drops the fake state first, then resets the model fields the tests write. A leftover
    // language, version or message box flag would otherwise change what the next test sees.
    SetState(-1);
    LauncherModel& model = LauncherModel::Instance();
    model.settings.languageType = 0;
    model.preDownloadRequested.store(false);
    model.msgBoxShown.store(false);
    model.msgBoxOpen.store(false);
    model.preDownloadVersion.clear();
    UiFixture::TearDown();
    // The role is given up last, so the base class's teardown still runs as the main thread.
    base::SetThreadRoleForTesting(-1);
  }

  // The page built as the main window builds it.
  template <typename Page>
  Page* Make(const wchar_t* skin) {
    // The order matters: the page is filled from its skin and added to the window's tree before
    // InitPanel, which therefore runs on a page that already has its controls. The paint
    // afterwards settles the window before a test looks at the page.
    auto* page = new Page;
    page->SetAnchor(tabs_);
    ui::GlobalManager::FillBoxFromXml(page, std::wstring(L"main/") + skin, nullptr);
    tabs_->Add(page);
    page->InitPanel();
    window_->PaintAll();
    return page;
  }

  // The worker's current state (-1: none).
  static void SetState(int type) {
    // The state belongs to the worker, so the thread takes the worker's role for the call and then
    // goes back to the main role, whatever it had before. A negative type installs a null state.
    base::SetThreadRoleForTesting(kMiscThreadId);
    LauncherModel::Instance().SetState(type < 0 ? nullptr : std::make_unique<FakeState>(type));
    base::SetThreadRoleForTesting(kMainThreadId);
  }

  static std::wstring TextOf(ui::Control* page, const wchar_t* name) {
    std::wstring wanted = name;
    auto* label =
        dynamic_cast<ui::Label*>(page->FindControl(&ui::Window::FindSubControl, &wanted, 0));
    return label ? label->GetText() : L"<none>";
  }
  // Gives null when the page has no such button. The tests use the result directly, so ask only
  // pages whose skin contains it.
  static ui::Button* ButtonOf(ui::Control* page) {
    std::wstring wanted = L"btn_download_ctrl";
    return dynamic_cast<ui::Button*>(page->FindControl(&ui::Window::FindSubControl, &wanted, 0));
  }

  ui::VBox* tabs_ = nullptr;
};

// The steps run on one download page without a reset in between, so their order is part of the
// test: "resumed" is checked on a page that the step before it has paused.
TEST_F(PreDlcPanelsTest, PagesFollowTheWorkersMessagesAndAnswerTheGame) {
  auto* none = Make<TabPreDlc>(L"tab_predlc_none.xml");
  auto* before = Make<TabPreDlcBefore>(L"tab_predlc_before.xml");
  auto* download = Make<TabPreDlcDownload>(L"tab_predlc_download.xml");
  auto* finish = Make<TabPreDlcFinish>(L"tab_predlc_finish.xml");
  EXPECT_EQ(none->StatusForGame(), kGamePreDownloadNone);
  EXPECT_EQ(before->StatusForGame(), kGamePreDownloadAvailable);
  EXPECT_EQ(TextOf(before, L"text_info"), L"Offered");
  EXPECT_EQ(ButtonOf(before)->GetTooltipText(), L"download");

  struct Step {
    const char* what;
    int refresh;  // -100: a pause report instead, -101 a resume report
    const wchar_t* title;
    const wchar_t* buttonClass;
    int game;
  };
  const Step steps[] = {
      {"(2,0) checking", 0, L"Checking", L"pause", kGamePreDownloadDownloading},
      {"(2,1) downloading", 1, L"Pre-downloading", L"pause", kGamePreDownloadDownloading},
      {"paused", -100, L"Paused", L"continue", kGamePreDownloadPausedOrBusy},
      {"resumed", -101, L"Pre-downloading", L"pause", kGamePreDownloadDownloading},
      {"(-1,-1) a check stopped it", TabPreDlc::kRefreshReset, L"Paused", L"continue",
       kGamePreDownloadPausedOrBusy},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // -100 and -101 are markers of this table and never reach the page. They become
    // ShowPauseState(1) and ShowPauseState(0); the other values go to Refresh as they are.
    if (step.refresh == -100) {
      download->ShowPauseState(1);
    } else if (step.refresh == -101) {
      download->ShowPauseState(0);
    } else {
      download->Refresh(step.refresh);
    }
    EXPECT_EQ(TextOf(download, L"text_title"), step.title);
    // The tooltip comes from the class in kGlobal, so this checks which class the button was given
    // last.
    EXPECT_EQ(ButtonOf(download)->GetTooltipText(), step.buttonClass);
    EXPECT_TRUE(ButtonOf(download)->IsEnabled());
    EXPECT_EQ(download->StatusForGame(), step.game);
  }
  // A class never resizes the button: it keeps its first size.
  EXPECT_EQ(ButtonOf(download)->GetFixedWidth(), 20);
  EXPECT_EQ(finish->StatusForGame(), kGamePreDownloadFinished);
  EXPECT_EQ(TextOf(finish, L"text_info"), L"Done");
}

TEST_F(PreDlcPanelsTest, PercentProgressAndTheDots) {
  auto* download = Make<TabPreDlcDownload>(L"tab_predlc_download.xml");
  download->Refresh(1);
  // The total comes first in the call but last in the text. 420 of 1000 is 42%, 420 / 1024 gives
  // 0.41KB and 1000 / 1024 gives 0.98KB.
  download->ShowProgress(1000, 420);
  EXPECT_EQ(TextOf(download, L"text_info"), L"42%");
  EXPECT_EQ(download->sizeText(), L"( 0.41KB/ 0.98KB)");
  LauncherModel::Instance().settings.languageType = kTurkish;
  // No new progress is reported here, so the page has to render the 42 again from the figures it
  // kept, now in the Turkish order.
  download->Refresh(TabPreDlc::kRefreshTextsOnly);
  EXPECT_EQ(TextOf(download, L"text_info"), L"%42");

  // Done beyond total: the screen stays, the game's query still gets the figures.
  download->ShowProgress(100, 900);
  EXPECT_EQ(TextOf(download, L"text_info"), L"%42");
  EXPECT_EQ(download->total(), 100);
  EXPECT_EQ(download->done(), 900);

  // The dots cycle every tick while it runs, and stand still while paused.
  std::vector<std::wstring> titles;
  // Four ticks make one full cycle: one dot, two, three, then none again.
  for (int i = 0; i < 4; ++i) {
    download->AnimateTitle();
    titles.push_back(TextOf(download, L"text_title"));
  }
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"Pre-downloading.", L"Pre-downloading..",
                                               L"Pre-downloading...", L"Pre-downloading"}));
  download->ShowPauseState(1);
  download->AnimateTitle();
  EXPECT_EQ(TextOf(download, L"text_title"), L"Paused");
  // A reload renders the texts again and leaves status and button alone.
  ButtonOf(download)->SetEnabled(false);
  download->Refresh(TabPreDlc::kRefreshTextsOnly);
  EXPECT_EQ(download->status(), TabPreDlcDownload::kStatusStopped);
  // The button was disabled by hand above, so a refresh that also set up the button again would
  // show here.
  EXPECT_FALSE(ButtonOf(download)->IsEnabled());
}

TEST_F(PreDlcPanelsTest, BusyMainUpdateHoldsThePreDownload) {
  auto* before = Make<TabPreDlcBefore>(L"tab_predlc_before.xml");
  auto* download = Make<TabPreDlcDownload>(L"tab_predlc_download.xml");
  download->Refresh(1);
  LauncherModel& model = LauncherModel::Instance();
  for (int type : {kPrepareState, kRequestRemoteState, kCheckVersionState, kRequestPatchState,
                   kDownloadFilesState, kApplyUpdateState, kEnterGameState}) {
    SCOPED_TRACE(type);
    SetState(type);
    // Five of the seven states count as busy; requesting the patch and entering the game do not.
    // With kDownloadFilesState, for example, the download page reports paused or busy to the game
    // although Refresh(1) has set it running.
    const bool busy = type != kRequestPatchState && type != kEnterGameState;
    EXPECT_EQ(TabPreDlc::IsMainUpdateBusy(), busy);
    EXPECT_EQ(download->StatusForGame(),
              busy ? kGamePreDownloadPausedOrBusy : kGamePreDownloadDownloading);
    // Cleared in each round, because a busy state leaves it set and the next state that is not
    // busy would then seem to have shown the box.
    model.msgBoxShown.store(false);
    ButtonOf(before)->Activate();
    // Busy: the "occupied" box, and nothing starts.
    EXPECT_EQ(model.msgBoxShown.load(), busy);
    // Holds for the states that are not busy as well: without an unfinished pre-download, a click
    // alone does not set the request.
    EXPECT_FALSE(model.preDownloadRequested.load());
    // Lets work queued by the click run under this state, before the next round installs another.
    RunPending();
  }
}

TEST_F(PreDlcPanelsTest, AnUnfinishedPreDownloadContinuesWithoutAsking) {
  LauncherModel& model = LauncherModel::Instance();
  model.preDownloadVersion = "10077_0_2";
  // The pre-download counts as in progress when the folder named after preDownloadVersion holds
  // this map file. Both must exist before the page is built, since its text and button class are
  // checked straight after Make.
  std::filesystem::create_directories("update/predownload/10077_0_2");
  std::ofstream("update/predownload/10077_0_2/tmp_predownload_version_map.txt") << "{}";
  ASSERT_TRUE(model.IsPreDownloadInProgress());
  auto* before = Make<TabPreDlcBefore>(L"tab_predlc_before.xml");
  EXPECT_EQ(TextOf(before, L"text_info"), L"Resume");
  EXPECT_EQ(ButtonOf(before)->GetTooltipText(), L"continue");
  ButtonOf(before)->Activate();
  EXPECT_TRUE(model.preDownloadRequested.load());
  // The button is disabled once the request is made, so a second click cannot repeat it.
  EXPECT_FALSE(ButtonOf(before)->IsEnabled());
}

// PlaceBeside works on plain rectangles, so this test needs neither the fixture nor a window.
TEST(PreDlcPopupPlacementTest, RightEdgeInsideAboveThePanelOnTheScreen) {
  const platform::Rect screen{0, 0, 1920, 1080};
  const platform::Rect popup{0, 0, 318, 212};
  struct Case {
    const char* what;
    platform::Rect main;
    // Counted from the main window's top, not the screen's. In the first case the popup's top is
    // 100 + 600 - 5 - 212 = 483 and its left is 1440 - 318 - 5 = 1117.
    int anchorTop;
    int margin;
    platform::Point at;
  };
  // The last two cases are held to the screen. At the top, -400 + 300 - 5 - 212 = -317 becomes 0.
  // At the right, 3040 - 318 - 5 = 2717 becomes 1920 - 318 = 1602, flush with the edge and without
  // the margin.
  const Case cases[] = {
      {"100 %", {100, 100, 1440, 850}, 600, 5, {1440 - 318 - 5, 100 + 600 - 5 - 212}},
      {"150 %", {0, 0, 1500, 1050}, 900, 8, {1500 - 318 - 8, 900 - 8 - 212}},
      {"main window at the screen's top", {100, -400, 1440, 350}, 300, 5, {1117, 0}},
      {"main window off the right edge", {1700, 100, 3040, 850}, 600, 5, {1920 - 318, 483}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::Point at =
        PreDlcPopupForm::PlaceBeside(c.main, c.anchorTop, popup, c.margin, screen);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

}  // namespace
