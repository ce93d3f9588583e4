// skin-render turns the fixture skins into PNGs, from a folder and from a package, with the same
// pixels; a skin that cannot be built fails with the reason logged.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"
#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"
#include "ui/resource/tests/zip_fixture.h"

namespace {

namespace fs = std::filesystem;

struct RenderRun {
  int status = -1;
  std::string out;
};

class SkinRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = temp_.path() / "resources";
    fs::copy(QM_SKIN_FIXTURE_DIR, resources_, fs::copy_options::recursive);
    // The images are made here, not kept in the tree.
    MakeImage("main/btn.png", 30, 0xFF3060C0, 0);
    MakeImage("main/btn_hot.png", 30, 0xFF4080E0, 0);
    MakeImage("main/box.png", 24, 0xFFA0A0A0, 0);
    MakeImage("main/box_on.png", 24, 0xFF20A020, 0);
    // Nine-grid: a dark 10-pixel frame around a white middle.
    MakeImage("main/frame.png", 30, 0xFF404040, 0xFFFFFFFF);
    std::vector<zip_fixture::Entry> entries;
    for (const auto& entry : fs::recursive_directory_iterator(resources_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      entries.emplace_back("resources/" + fs::relative(entry.path(), resources_).generic_string(),
                           bytes.str());
    }
    package_ = temp_.path() / "resources.zip";
    ASSERT_TRUE(zip_fixture::Write(package_.string(), entries));
  }

  void MakeImage(const std::string& name, int size, ui::UiColor color, ui::UiColor middle) {
    std::unique_ptr<ui::IRenderContext> rc = factory_->CreateRenderContext();
    rc->Resize(size, size);
    rc->Clear();
    rc->DrawColor({0, 0, size, size}, color, 255);
    if (middle) rc->DrawColor({10, 10, size - 10, size - 10}, middle, 255);
    ASSERT_TRUE(ui::WritePng(*rc, (resources_ / "themes/default" / name).string()));
  }

  RenderRun Render(const fs::path& resources, const std::string& skin,
                   const std::string& extra = "") {
    const fs::path out = temp_.path() / "shot.png";
    std::string command = std::string("'") + QM_SKIN_RENDER_BINARY + "' --resources '" +
                          resources.string() + "' --skin " + skin + " --out '" + out.string() +
                          "' " + extra + " 2>'" + (temp_.path() / "log.txt").string() + "'";
    RenderRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) run.out += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Kept for a reviewer when the run names a folder for test output.
    if (const char* keep = std::getenv("QM_TEST_TMP"); keep && run.status == 0) {
      std::error_code error;
      fs::copy_file(out, fs::path(keep) / ("skin-render-" + std::to_string(++shots_) + ".png"),
                    fs::copy_options::overwrite_existing, error);
    }
    return run;
  }

  std::string Log() {
    std::ifstream in(temp_.path() / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // "x,y AARRGGBB" lines to a map.
  static std::map<std::string, unsigned> Samples(const std::string& out) {
    std::map<std::string, unsigned> samples;
    std::istringstream lines(out);
    std::string point;
    std::string value;
    while (lines >> point >> value) samples[point] = std::stoul(value, nullptr, 16);
    return samples;
  }

  testing_support::ScopedTempDir temp_;
  ui::BasicRenderResources renderResources_;
  std::unique_ptr<ui::IRenderFactory> factory_ = ui::CreateRenderFactory(&renderResources_);
  fs::path resources_;
  fs::path package_;
  int shots_ = 0;
};

// Points of the fixture: the red control, the cached green one, the nine-grid's frame and
// middle, the translucent blue box beside the red one, the panel, the first tile.
const char kSamples[] =
    "--sample 30,150 --sample 150,160 --sample 345,175 --sample 335,175 --sample 95,185 "
    "--sample 395,296 --sample 205,210";

TEST_F(SkinRenderTest, FolderAndPackageGiveTheSamePixels) {
  const RenderRun folder = Render(resources_, "main/skin.xml", kSamples);
  ASSERT_EQ(folder.status, 0) << Log();
  const RenderRun package = Render(package_, "main/skin.xml", kSamples);
  ASSERT_EQ(package.status, 0) << Log();
  EXPECT_EQ(folder.out, package.out);
  std::map<std::string, unsigned> s = Samples(folder.out);
  EXPECT_EQ(s["30,150"], 0xFFFF0000u);
  EXPECT_EQ(s["150,160"], 0xFF00FF00u);
  EXPECT_EQ(s["345,175"], 0xFF404040u);
  EXPECT_EQ(s["335,175"], 0xFFFFFFFFu);
  // Half-transparent blue over the panel.
  const unsigned fade = s["95,185"];
  EXPECT_EQ(fade >> 24, 0xFFu);
  EXPECT_GT(fade & 0xFF, (fade >> 16) & 0xFF);
  EXPECT_EQ(s["395,296"], 0xFFF0F0F0u);
  EXPECT_EQ(s["205,210"], 0xFFFF0000u);
}

TEST_F(SkinRenderTest, ScaleAndLanguageChangeTheRender) {
  const RenderRun scaled =
      Render(resources_, "main/skin.xml", "--scale 150 --language ja --sample 45,225");
  ASSERT_EQ(scaled.status, 0) << Log();
  // At 150 % the red control starts at (15, 195) and is 90 pixels wide.
  EXPECT_EQ(Samples(scaled.out)["45,225"], 0xFFFF0000u);
}

TEST_F(SkinRenderTest, ASkinThatCannotBeBuiltFailsWithTheReason) {
  std::ofstream(resources_ / "themes/default/main/broken.xml") << "<Window><VBox></Window>";
  const RenderRun run = Render(resources_, "main/broken.xml");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(Log().find("main/broken.xml"), std::string::npos) << Log();
  EXPECT_EQ(Render(resources_, "main/skin.xml", "--scale nonsense").status, 2);
}

}  // namespace
