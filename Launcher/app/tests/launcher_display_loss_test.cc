// The launcher's display goes away under it (the player logs out, the display server crashes):
// the demo's launcher, mid-way through installing the game, loses its Xvfb. It must say so once,
// end promptly with its own exit status and no sanitizer report, and leave its settings and the
// download's resume records whole.

// The kit first: Xlib's macros (None, KeyPress, ...) would clash with the skin's names.
#include "Launcher/app/tests/launcher_demo_fixture.h"

#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "Launcher/app/display_lost_exit.h"
#include "Launcher/util/json_util.h"

namespace {

using namespace launcher_demo_testing;

constexpr char kSuite[] = "qm_launcher_display_loss_test";
// A player would call a launcher that lingers longer than this after its display went hung; the
// sanitizers' start-up and exit take part of it.
constexpr auto kEndLimit = std::chrono::seconds(30);
// The demo's content server sends this many bytes a second, so that the download is still going
// when the display goes.
constexpr char kSlowRate[] = "QM_DEMO_RATE=16k";
constexpr char kLostLine[] = "launcher: the display went away";

class LauncherDisplayLossTest : public LauncherDemoTest {
 protected:
  LauncherDisplayLossTest() : LauncherDemoTest(kSuite) {}

  // The restarted launcher and the servers started for it, before the demo's own.
  void TearDown() override {
    StopGroup(launcher_);
    StopGroup(servers_);
    LauncherDemoTest::TearDown();
  }

  // The download's resume records under the launcher's folder: the game's in "update/records/",
  // the launcher's own ("<file>.cfg") beside their files.
  std::vector<fs::path> ResumeRecords() {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(demo_ / "launcher", ignored), end; it != end;
         it.increment(ignored)) {
      if (it->is_regular_file(ignored) &&
          (it->path().extension() == ".cfg" ||
           it->path().string().find("/update/records/") != std::string::npos)) {
        found.push_back(it->path());
      }
    }
    return found;
  }

  pid_t launcher_ = 0;
  pid_t servers_ = 0;
};

TEST_F(LauncherDisplayLossTest, EndsPromptlyAndLeavesItsFilesWholeWhenTheDisplayGoes) {
  SkinLayout skin;
  const auto mainButton = skin.Find("main/skin.xml", "btn_game");
  ASSERT_TRUE(mainButton);

  platform::WindowHandle window = 0;
  ASSERT_NO_FATAL_FAILURE(StartDemoToItsWindow({.variables = {kSlowRate}}, &window));
  ASSERT_TRUE(ClickDownload(window, mainButton)) << RunLog();
  // Mid-download: the worker keeps resume records up to date while the display goes.
  ASSERT_TRUE(WaitFor([&] { return !ResumeRecords().empty(); })) << RunLog();
  Shot(window, "00-downloading");

  xserver_.Stop();
  int status = -1;
  // The demo script ends with the launcher's exit status once the launcher has ended.
  const bool ended = WaitForExit(script_, kEndLimit, &status);
  if (ended) script_ = 0;
  const std::string log = RunLog();
  ASSERT_TRUE(ended) << "the launcher still runs " << kEndLimit.count()
                     << " s after its display went away\n"
                     << log;
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), display_lost_exit::kExitDisplayLost) << log;
  EXPECT_EQ(Count(log, kLostLine), 1) << log;
  for (const char* report : {"runtime error", "Sanitizer", "XIO:"}) {
    EXPECT_EQ(log.find(report), std::string::npos) << report << "\n" << log;
  }

  // Every settings file and resume record is whole JSON: none was cut off by the way it ended.
  std::vector<fs::path> files = ResumeRecords();
  for (const fs::directory_entry& entry : fs::directory_iterator(demo_ / "launcher" / "save")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  EXPECT_FALSE(files.empty());
  for (const fs::path& file : files) {
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(ParseJson(ReadText(file), root, errors)) << file << ": " << errors;
  }

  // The player logs in again: the same launcher folder on a new display, with the demo's servers
  // started afresh (the script ended them with the launcher), finishes the install.
  ASSERT_TRUE(xserver_.Start(/*window_manager=*/true, kScreen)) << "Xvfb did not start again";
  const fs::path servers = demo_ / "servers-again";
  fs::create_directories(servers);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  servers_ = Spawn({std::string(QM_SOURCE_DIR) + "/testing/servers/serve-demo",
                    (demo_ / "content").string(), servers.string()},
                   environment, servers / "description.log");
  ASSERT_GT(servers_, 0);
  // Their description is the one JSON line of their output.
  std::string description;
  ASSERT_TRUE(WaitFor([&] {
    std::istringstream lines(ReadText(servers / "description.log"));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 1 && line.front() == '{' && line.back() == '}') description = line;
    }
    return !description.empty();
  })) << ReadText(servers / "description.log");
  Json::Value described;
  std::string errors;
  ASSERT_TRUE(ParseJson(description, described, errors)) << description;
  const pid_t gate =
      Spawn({std::string(QM_SOURCE_DIR) + "/scripts/lib/write-demo-gate.py", description,
             (demo_ / "content").string(), (demo_ / "launcher" / "save").string(), "game"},
            environment, servers / "gate.log");
  int gateStatus = -1;
  ASSERT_TRUE(WaitForExit(gate, std::chrono::seconds(60), &gateStatus));
  ASSERT_EQ(gateStatus, 0) << ReadText(servers / "gate.log");

  std::vector<std::string> variables = {
      "QM_EXTRA_CA_FILE=" + described["ca"].asString(),
      "XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string(),
      "XDG_DATA_HOME=" + (temp_.path() / "data").string(),
      "QM_DPI=96",
  };
  variables.insert(variables.end(), environment.begin(), environment.end());
  const fs::path again = temp_.path() / "again.log";
  launcher_ = Spawn({(demo_ / "launcher" / "launcher").string()}, variables, again);
  ASSERT_GT(launcher_, 0);
  ASSERT_TRUE(WaitFor([&] { return (window = MainWindow()) != 0; })) << ReadText(again);
  ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(window); })) << ReadText(again);
  // The interrupted install goes on by itself once the check has run. No click: a click on the
  // main button while it goes on asks for the game once it is done, and the launcher would hide
  // for a game this test does not run.
  ASSERT_TRUE(WaitFor([&] {
    return ReadText(servers / "nginx.log").find("/game/version_map.txt") != std::string::npos;
  })) << ReadText(again);
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; }))
      << ReadText(again) << DownloadStory();
  Shot(window, "01-installed-after-restart");
  const std::string restarted = ReadText(again);
  for (const char* report : {"runtime error", "Sanitizer"}) {
    EXPECT_EQ(restarted.find(report), std::string::npos) << report << "\n" << restarted;
  }
}

}  // namespace
