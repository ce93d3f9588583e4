// An image refused for the size it declares, from a folder or from the package: the skin still
// builds, the control paints without the image, and the log names the file once.

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/logging.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/resource/tests/zip_fixture.h"

namespace ui {
namespace {

constexpr uint32_t kRed = 0xFFFF0000;

class RefusedImageTest : public test::UiFixture {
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

  // A 1 × 1 PNG whose header declares 30000 × 30000 pixels (3.6 GB once decoded).
  static std::string HugePng() {
    WritePngResource("small.png", 1, 1, kRed);
    std::ifstream in("resources/themes/default/small.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header chunk's data starts at byte 16 (signature, length, type); its CRC follows it.
    const uint32_t side = 30000;
    for (int i = 0; i < 8; ++i) png[16 + i] = static_cast<char>(side >> (24 - 8 * (i % 4)));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
  }

  std::vector<std::string> logs_;
};

TEST_F(RefusedImageTest, TheControlPaintsWithoutItAndTheFileIsLoggedOnce) {
  const std::string png = HugePng();
  for (bool package : {false, true}) {
    if (package) {
      ASSERT_TRUE(zip_fixture::Write("package.zip", {{"resources/themes/default/huge.png", png}}));
      GlobalManager::SetResourceZip(ZipArchive::OpenFile(L"package.zip", ""));
      ASSERT_NE(GlobalManager::resourceZip(), nullptr);
    } else {
      WriteResource("huge.png", png);
    }
    auto* control = new Control;
    control->SetAttribute(L"bkcolor", L"red");
    control->SetAttribute(L"bkimage", L"huge.png");
    MakeWindow(control, 40, 30);
    logs_.clear();
    window_->PaintAll();
    window_->PaintAll();
    EXPECT_EQ(Pixel(20, 15), kRed) << package;
    ASSERT_EQ(logs_.size(), 1u) << package;
    EXPECT_NE(logs_[0].find("huge.png refused: it declares 30000 x 30000 pixels"),
              std::string::npos)
        << logs_[0];
  }
  GlobalManager::CloseResourceZip();
}

TEST_F(RefusedImageTest, AnImageThatIsNoRegularFileIsNotRead) {
  // Read whole, a link to an endless device would fill the memory.
  std::filesystem::create_symlink("/dev/zero", "resources/themes/default/zero.png");
  auto* control = new Control;
  control->SetAttribute(L"bkcolor", L"red");
  control->SetAttribute(L"bkimage", L"zero.png");
  MakeWindow(control, 40, 30);
  window_->PaintAll();
  EXPECT_EQ(Pixel(20, 15), kRed);
  EXPECT_EQ(GlobalManager::GetImage(L"resources/themes/default/zero.png"), nullptr);
}

}  // namespace
}  // namespace ui
