// The launcher as a player gets it from a package: `cmake --install` into a staging root, the
// desktop entry checked by desktop-file-validate, the icons at every size, then the installed
// start command run on a display of its own against local servers, until its main window shows.

#include "Launcher/app/tests/launcher_on_screen.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kScreen[] = "1600x960x24";
constexpr char kPrefix[] = "/usr";
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};
constexpr auto kInstallPatience = std::chrono::seconds(120);

// The page server's lines of the servers' request log.
std::string PageRequests(const std::string& log) {
  std::istringstream lines(log);
  std::string line, page;
  while (std::getline(lines, line)) {
    if (line.find("\"server\":\"page\"") != std::string::npos) page += line + "\n";
  }
  return page;
}

// The environment of this process with |extra| in front (the first of a name wins).
std::vector<std::string> Environment(std::vector<std::string> extra) {
  for (char** entry = environ; *entry; ++entry) extra.emplace_back(*entry);
  return extra;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xserver_.Start(/*window_manager=*/true, kScreen)) << "Xvfb did not start";
    root_ = temp_.path() / "root";
    home_ = temp_.path() / "home";
    fs::create_directories(home_);
    fs::create_directories(temp_.path() / "runtime");
    fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
  }

  void TearDown() override {
    StopGroup(launcher_);
    StopGroup(servers_);
    for (pid_t pid : ProcessesUnder(temp_.path())) kill(pid, SIGKILL);
  }

  // Runs |args| to its end; its exit status, or -1 when it did not start or end in time.
  int Run(const std::vector<std::string>& args, const std::vector<std::string>& extra,
          const std::string& log_name) {
    const pid_t pid = Spawn(args, Environment(extra), temp_.path() / log_name);
    if (pid <= 0) return -1;
    int status = 0;
    if (!WaitForExit(pid, kInstallPatience, &status)) {
      StopGroup(pid);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Log(const std::string& name) { return ReadText(temp_.path() / name); }

  fs::path Installed(const std::string& relative) { return root_ / (kPrefix + 1) / relative; }

  // The demo's gate and content servers; the player's launcher folder's setting.json names them.
  // The servers' test CA in |ca|.
  bool StartServers(const fs::path& save, std::string* ca) {
    const fs::path content = temp_.path() / "content";
    const fs::path servers = temp_.path() / "servers";
    fs::create_directories(servers);
    const std::string scripts = std::string(QM_SOURCE_DIR) + "/scripts/lib/";
    if (Run({scripts + "make-demo-root.py", content.string()}, {}, "content.log") != 0) {
      ADD_FAILURE() << Log("content.log");
      return false;
    }
    const fs::path ready = servers / "ready.json";
    servers_ = Spawn({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" >\"$3\"",
                      std::string(QM_SOURCE_DIR) + "/testing/servers/serve-demo", content.string(),
                      servers.string(), ready.string()},
                     Environment({}), temp_.path() / "servers.log");
    std::string description;
    if (!WaitFor(
            [&] {
              description = ReadText(ready);
              return description.find('\n') != std::string::npos;
            },
            std::chrono::seconds(60))) {
      ADD_FAILURE() << "the demo servers did not start:\n" << Log("servers.log");
      return false;
    }
    description.pop_back();
    if (Run({scripts + "write-demo-gate.py", description, content.string(), save.string(), "game"},
            {}, "gate.log") != 0) {
      ADD_FAILURE() << Log("gate.log");
      return false;
    }
    const std::string key = "\"ca\": \"";
    const size_t at = description.find(key);
    if (at == std::string::npos) return false;
    *ca = description.substr(at + key.size(),
                             description.find('"', at + key.size()) - at - key.size());
    return true;
  }

  platform_testing::PrivateXServer xserver_;
  testing_support::ScopedTempDir temp_;
  fs::path root_;
  fs::path home_;
  pid_t launcher_ = 0;
  pid_t servers_ = 0;
};

TEST_F(InstallTest, InstalledLauncherStartsFromTheMenuEntryWithItsIcons) {
  Screenshots book("qm_launcher_install_test");
  ASSERT_EQ(Run({QM_CMAKE_COMMAND, "--install", QM_BINARY_DIR, "--prefix", kPrefix},
                {"DESTDIR=" + root_.string()}, "install.log"),
            0)
      << Log("install.log");

  // What a desktop's menu reads.
  const fs::path entry = Installed("share/applications/quellmarch-launcher.desktop");
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(Run({"/usr/bin/desktop-file-validate", entry.string()}, {}, "validate.log"), 0)
      << Log("validate.log");
  EXPECT_EQ(Log("validate.log"), "") << "desktop-file-validate has hints or warnings";
  for (int size : kIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon =
        Installed("share/icons/hicolor/" + folder + "/apps/quellmarch-launcher.png");
    int width = 0;
    int height = 0;
    EXPECT_TRUE(gdk_pixbuf_get_file_info(icon.c_str(), &width, &height)) << icon;
    EXPECT_EQ(width, size) << icon;
    EXPECT_EQ(height, size) << icon;
  }
  for (const char* file : {"launcher", "qm-game-guard", "resources.zip", "package-stamp"}) {
    EXPECT_TRUE(fs::is_regular_file(Installed(std::string("lib/quellmarch-launcher/") + file)))
        << file;
  }
  EXPECT_TRUE(fs::is_directory(Installed("lib/quellmarch-launcher/cef")));
  // The launcher's map describes the files installed beside it: a launcher release made from
  // them, and the launcher's own check, compare against it.
  {
    const fs::path seed = Installed("lib/quellmarch-launcher");
    Json::Value map;
    std::string errors;
    ASSERT_TRUE(ParseJson(ReadText(seed / "launcher_version_map.txt"), map, errors)) << errors;
    const Json::Value& list = map["list"];
    ASSERT_TRUE(list.isObject());
    for (const char* listed : {"launcher", "resources.zip"}) {
      EXPECT_TRUE(list.isMember(listed)) << listed;
    }
    for (const std::string& name : list.getMemberNames()) {
      std::string md5;
      int64_t size = -1;
      EXPECT_TRUE(FileMd5((seed / name).string(), md5, size)) << name;
      EXPECT_EQ(list[name]["md5"].asString(), md5) << name;
      EXPECT_EQ(list[name]["size"].asInt64(), size) << name;
    }
  }

  // The player's own launcher folder, where the start command puts the program on first use.
  const fs::path data = home_ / ".local/share";
  const fs::path folder = data / "quellmarch-launcher";
  std::string ca;
  ASSERT_TRUE(StartServers(folder / "save", &ca));

  const fs::path command = Installed("bin/quellmarch-launcher");
  const std::vector<std::string> environment =
      Environment({"HOME=" + home_.string(), "XDG_DATA_HOME=" + data.string(),
                   "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                   "XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string(),
                   "QM_EXTRA_CA_FILE=" + ca, "QM_DPI=96"});
  launcher_ = Spawn({command.string()}, environment, temp_.path() / "launcher.log");
  ASSERT_GT(launcher_, 0);
  platform::WindowHandle window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = MainWindow()) != 0; }))
      << "no main window; the launcher's output:\n"
      << Log("launcher.log");
  ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(window); })) << Log("launcher.log");
  // It runs from the player's folder, filled from the installed files, and asked the gate: that
  // comes first, since without the gate's reply there is no page to show.
  EXPECT_TRUE(fs::is_regular_file(folder / "launcher"));
  EXPECT_TRUE(fs::is_regular_file(folder / "qm-game-guard"));
  EXPECT_EQ(ReadText(folder / ".package-stamp"),
            ReadText(Installed("lib/quellmarch-launcher/package-stamp")));
  // The first start has no update folder yet; the placed skin package is still the one opened
  // (through its copy there), never passed over for the built-in one.
  EXPECT_TRUE(ReadText(folder / "update" / "tmp_resources.zip") ==
              ReadText(Installed("lib/quellmarch-launcher/resources.zip")))
      << "the placed package was not opened through its copy; the launcher's output:\n"
      << Log("launcher.log");
  EXPECT_EQ(Log("launcher.log").find("resources.zip could not be copied"), std::string::npos)
      << Log("launcher.log");
  const fs::path requests = temp_.path() / "servers" / "python.log";
  ASSERT_TRUE(WaitFor([&] { return ReadText(requests).find("get/urls") != std::string::npos; }))
      << "the installed launcher never asked the local gate; its output:\n"
      << Log("launcher.log");

  // The gate names the demo's news page: the browser asks the page server for it, then the page
  // area shows it. Two waits, so a failure says which of the two never came.
  SkinLayout skin;
  const auto pageArea = skin.Find("main/skin.xml", "webview");
  ASSERT_TRUE(pageArea);
  const bool asked =
      WaitFor([&] { return ReadText(requests).find("\"server\":\"page\"") != std::string::npos; });
  EXPECT_TRUE(asked) << "the installed launcher's browser never asked for the news page; the "
                        "launcher's output:\n"
                     << Log("launcher.log");
  platform_testing::WindowSnapshot shown;
  const bool drawn = asked && WaitFor([&] {
                       return platform_testing::CaptureWindow(window, &shown) &&
                              ShowsThePage(shown, pageArea->rect);
                     });
  EXPECT_TRUE(!asked || drawn)
      << "the news page was served but never drawn in the page area (see the screenshot); what "
         "the page server answered (its sun comes with the stylesheet):\n"
      << PageRequests(ReadText(requests)) << "the launcher's output:\n"
      << Log("launcher.log");
  EXPECT_TRUE(book.Shot(window, "installed-main-window"));

  // A self-update cut short whose target the server no longer offers (the server's map was made
  // again from the installed files, say) is dropped at the next start's check, not kept for good.
  // The folder's map is the installed one again, which lists the launcher.
  StopGroup(launcher_);
  launcher_ = 0;
  const fs::path partial = folder / "update" / "launcher";
  std::ofstream(partial) << "the first 22 MB of an unstripped launcher";
  std::ofstream(partial.string() + ".cfg")
      << R"({"infoList":[{"begin":41,"end":92430055,"index":0}],)"
      << R"("md5":"0123456789abcdef0123456789abcdef"})";
  fs::copy_file(Installed("lib/quellmarch-launcher/launcher_version_map.txt"),
                folder / "launcher_version_map.txt", fs::copy_options::overwrite_existing);
  launcher_ = Spawn({command.string()}, environment, temp_.path() / "launcher-again.log");
  ASSERT_GT(launcher_, 0);
  EXPECT_TRUE(WaitFor([&] {
    return !fs::exists(partial) && !fs::exists(partial.string() + ".cfg");
  })) << "the partial download stayed; the launcher's output:\n"
      << Log("launcher-again.log");
}

}  // namespace
