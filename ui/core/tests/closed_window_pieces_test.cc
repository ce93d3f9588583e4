// What a closed window drew leaves with it: the scaled pieces of its skin images kept for its
// next frames, and the decoded images those pieces hold. A window opened and closed again and
// again (the settings) must not leave a window's worth of pixels behind each time.

#include "ui/core/tests/live_window_fixture.h"
#include "ui/render/scaled_piece_cache.h"

namespace ui::test {
namespace {

// A background image half the window's size each way, so every frame draws it scaled.
std::wstring ScaledSkin(const char* image) {
  std::wstring skin = LR"(<Window shadowattached="false" size="320,210"><Box bkimage="file=')";
  for (const char* c = image; *c; ++c) skin += static_cast<wchar_t>(*c);
  skin += LR"('"><TestButton name="ok" margin="20,20,0,0" width="60" height="30"/></Box></Window>)";
  return skin;
}

void WriteImage(const std::string& path, UiColor top) {
  std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
  ASSERT_TRUE(rc->Resize(160, 105));
  for (int y = 0; y < 105; ++y) rc->DrawColor({0, y, 160, y + 1}, top - (y << 8), 255);
  ASSERT_TRUE(WritePng(*rc, "resources/themes/default/" + path));
}

// Paints the whole window again until the scaled background comes from kept pieces.
void PaintTwiceMore(SuiteWindow* window) {
  for (int i = 0; i < 2; ++i) {
    window->GetRoot()->Invalidate();
    window->OnPaint();
  }
}

TEST_F(LiveWindowTest, AClosedWindowTakesItsScaledPiecesAndTheirImagesWithIt) {
  WriteImage("public/stays.png", 0xFF20F040);
  WriteImage("public/closes.png", 0xFF4020F0);
  ScaledPieceCache& cache = ScaledPieceCache::ForThisThread();
  cache.Clear();

  SuiteWindow::Record& staysRecord = NewRecord();
  SuiteWindow* stays = Make(ScaledSkin("public/stays.png"), &staysRecord, 100, 100);
  ASSERT_NE(stays, nullptr);
  ASSERT_TRUE(ShowFadedIn(stays));
  PaintTwiceMore(stays);
  const size_t staysPieces = cache.size();
  const size_t staysBytes = cache.bytes();
  ASSERT_GT(staysPieces, 0u) << "the open window's background is kept scaled";

  SuiteWindow::Record& closesRecord = NewRecord();
  SuiteWindow* closes = Make(ScaledSkin("public/closes.png"), &closesRecord, 500, 100);
  ASSERT_NE(closes, nullptr);
  ASSERT_TRUE(ShowFadedIn(closes));
  PaintTwiceMore(closes);
  ASSERT_GT(cache.size(), staysPieces);
  std::shared_ptr<ImageInfo> image =
      GlobalManager::FindImage(closes->GetRoot()->ResolveImagePath(L"public/closes.png"));
  ASSERT_NE(image, nullptr);

  closes->Close(0);
  Advance(Window::kCloseDelayMs + 20);
  ASSERT_TRUE(RunUntil([&] { return closesRecord.destroyed == 1; }));
  Settle();
  EXPECT_EQ(cache.size(), staysPieces) << "the closed window's pieces left, the open one's stay";
  EXPECT_EQ(cache.bytes(), staysBytes) << "with the decoded image the pieces held";
  // Let go of the image as its window did: nothing else holds it.
  const std::weak_ptr<ImageInfo> closed = image;
  image.reset();
  EXPECT_TRUE(closed.expired());

  // The window that stays still draws from its kept pieces.
  PaintTwiceMore(stays);
  EXPECT_EQ(cache.size(), staysPieces);
  stays->Close(0);
  Advance(Window::kCloseDelayMs + 20);
  ASSERT_TRUE(RunUntil([&] { return staysRecord.destroyed == 1; }));
  Settle();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
}  // namespace ui::test
