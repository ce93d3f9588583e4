/*
 * Checks that registering a font succeeds for a real font file and fails for other bytes, a
 * missing file and an empty path.
 */
#include "ui/render/font_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace ui {
namespace {

TEST(FontRegistryTest, AcceptsFontFilesOnly) {
  testing_support::ScopedTempDir dir;
  const std::filesystem::path font = dir.path() / "bundled font.ttf";
  std::error_code ec;
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font, ec);
  // The test needs a system font to copy; without one it is skipped, not failed.
  if (ec) GTEST_SKIP() << "no DejaVu Sans to copy";
  EXPECT_TRUE(RegisterFontFile(font.string()));

  const std::filesystem::path fake = dir.path() / "fake.ttf";
  // The unnamed stream closes at the end of this statement, so the bytes are written before the
  // file is registered.
  std::ofstream(fake) << "not a font";
  EXPECT_FALSE(RegisterFontFile(fake.string()));
  EXPECT_FALSE(RegisterFontFile((dir.path() / "missing.ttf").string()));
  EXPECT_FALSE(RegisterFontFile(""));
}

}  // namespace
}  // namespace ui
