// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "update/download/downloader.h"
#include "update/predownload/predownload_state.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

constexpr UpdateStage kGame = UpdateStage::Game;

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The "pre_download" reply naming `url`, or none.
std::string PreDownloadReply(const std::string& url) {
  if (url.empty()) return R"({"info":[]})";
  Json::Value inner(Json::objectValue);
  inner["JAPAN_pc_addr"].append(url);
  Json::Value root(Json::objectValue);
  root["info"].append(Compact(inner));
  return Compact(root);
}

// A gate reply whose options name `preDlcUrl` as the pre-download server (none when empty).
std::string GateReplyWithPreDownload(const std::string& contentUrl, const std::string& preDlcUrl) {
  Json::Value others(Json::objectValue);
  others["DlcAddr"].append(contentUrl);
  others["PatchOption"] = 2;
  if (!preDlcUrl.empty()) others["PreDlcAddr"].append(preDlcUrl);
  Json::Value root(Json::objectValue);
  root["DlcAddr"].append(contentUrl);
  root["Others"] = Compact(others);
  return Compact(root);
}

// Version 1 installed and live; the servers offer version 2 (with patches from version 1) for
// pre-download.
class PreDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }

  void SetUp() override {
    ASSERT_TRUE(WriteContentRoot(root(), env().contentUrl(), ContentOptions()));
    ASSERT_TRUE(WriteFile(root() / "pre_download", PreDownloadReply(env().contentUrl())));
    ASSERT_TRUE(InstallGame(run_.gameDir(), 1, true));
    run_.OnWorker([] {
      LauncherModel& model = LauncherModel::Instance();
      model.LoadGameVersion();
      model.preDownloadVersion.clear();
      model.preDownloadDirs.clear();
      model.preDownloadRequested = true;
      model.preDownloadPaused = false;
      return 0;
    });
    env().servers().ClearFaults();
    env().servers().ClearRequests();
  }
  void TearDown() override {
    env().servers().ClearFaults();
    run_.OnWorker([] {
      LauncherModel::Instance().StopPreDownload(true);
      return 0;
    });
  }

  StateEnvironment& env() { return StateEnvironment::Get(); }
  const fs::path& root() { return env().contentRoot(); }
  fs::path versionDir(const std::string& version) {
    return run_.launcherDir() / "update" / "predownload" / version;
  }

  void StartMachine() {
    run_.OnWorker([] {
      LauncherModel& model = LauncherModel::Instance();
      model.preDownloadState = std::make_unique<PreDownloadState>();
      model.preDownloadState->OnEnter(nullptr);
      return 0;
    });
  }
  // Worker ticks of the pre-download machine (and the transfers) until `done` holds on the
  // worker; false at the safety limit.
  bool Tick(const std::function<bool()>& done, int maxTicks = 30000) {
    for (int i = 0; i < maxTicks; ++i) {
      bool finished = run_.OnWorker([&done] {
        LauncherModel& model = LauncherModel::Instance();
        if (model.preDownloadState) model.preDownloadState->Update();
        Downloader::Instance().Poll();
        return done();
      });
      if (finished) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool TickUntilEnded() {
    return Tick([] { return LauncherModel::Instance().preDownloadState == nullptr; });
  }
  // Ticks until the machine has ended after an error; the detail line of the dialog it showed
  // (whose answer stops it), or a note when it showed none.
  std::string ErrorShown() {
    const size_t before = env().recorder().Dialogs().size();
    if (!TickUntilEnded()) return "<still running>";
    run_.SyncUi();
    const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
    if (dialogs.size() <= before) return "<ended silently>";
    const std::wstring& detail = dialogs.back().box.detail.value;
    return std::string(detail.begin(), detail.end());
  }
  std::vector<int64_t> PanelPages() {
    run_.SyncUi();
    std::vector<int64_t> pages;
    for (const RecordedMessage& m : env().recorder().Messages()) {
      if (m.id == kMsgPreDownloadPanel) pages.push_back(static_cast<int64_t>(m.wparam));
    }
    return pages;
  }
  size_t Requests(const std::string& path) { return env().servers().RequestsFor(path).size(); }
  // Requests for either path once `awaited` of them are logged: the server logs a request after
  // it has answered.
  size_t RequestsForEither(const std::string& a, const std::string& b, size_t awaited) {
    return env()
        .servers()
        .WaitForRequestsWhere(
            [&](const testing_support::ServedRequest& r) { return r.path == a || r.path == b; },
            awaited)
        .size();
  }

  StateRun run_;
};

TEST_F(PreDownloadTest, FullRunThenReleaseDayFetchesNothingAgain) {
  StartMachine();
  ASSERT_TRUE(TickUntilEnded());
  const fs::path dir = versionDir(kNewGameVersion);
  EXPECT_EQ(ReadFile(dir / "predownload_version_map.txt"), ReadFile(root() / "version_map.txt"));
  EXPECT_FALSE(fs::exists(dir / "tmp_predownload_version_map.txt"));
  // Each file under the MD5 of what was fetched: the patch of a patched file, else the file.
  const FileSet newFiles = GameFiles(2);
  const std::string patchDir = std::string("patchs/") + kOldGameVersion + "/";
  std::set<std::string> expected = {Md5Of(ReadFile(root() / (patchDir + "DRUV.exe.patch"))),
                                    Md5Of(ReadFile(root() / (patchDir + "Data/level0.bin.patch"))),
                                    Md5Of(newFiles.at("Data/whole.dat")),
                                    Md5Of(newFiles.at("Data/Sub/new_in_v2.txt"))};
  std::set<std::string> stored;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name != "predownload_version_map.txt") stored.insert(name);
  }
  EXPECT_EQ(stored, expected);
  for (const std::string& md5 : expected) EXPECT_EQ(Md5Of(ReadFile(dir / md5)), md5);
  EXPECT_EQ(PanelPages(), (std::vector<int64_t>{2, 2, 3}));
  run_.OnWorker([] {
    LauncherModel& model = LauncherModel::Instance();
    EXPECT_EQ(model.preDownloadDirs, std::list<std::string>{kNewGameVersion});
    EXPECT_EQ(model.CheckPreDownloadComplete(), 0);
    EXPECT_FALSE(model.preDownloadRequested.load());
    return 0;
  });

  // Release day: version 2 goes live; the update takes every file from the side folder.
  env().servers().ClearRequests();
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  FileSet tree = ReadTree(run_.gameDir(), {"save"});
  tree.erase("version_map.txt");
  EXPECT_EQ(tree, newFiles);
  for (const auto& request : env().servers().Requests()) {
    if (request.range == "bytes=0-0") continue;  // the patch-extension probe
    for (const char* fetched :
         {"/DRUV.exe", "/Data/level0.bin", "/Data/whole.dat", "/Data/Sub/new_in_v2.txt",
          "/patchs/10077_1_0/DRUV.exe.patch", "/patchs/10077_1_0/Data/level0.bin.patch"}) {
      EXPECT_NE(request.path, fetched) << "fetched again on release day";
    }
  }
}

TEST_F(PreDownloadTest, SameContentAtTwoPathsIsFetchedOnce) {
  FileSet files = GameFiles(2);
  files["Data/copy_of_whole.dat"] = files.at("Data/whole.dat");
  ASSERT_TRUE(WriteFiles(root(), files));
  ASSERT_TRUE(WriteFile(root() / "version_map.txt", VersionMapText(kNewGameVersion, files, true)));
  StartMachine();
  ASSERT_TRUE(TickUntilEnded());
  EXPECT_EQ(RequestsForEither("/Data/whole.dat", "/Data/copy_of_whole.dat", 1u), 1u);
  const std::string md5 = Md5Of(files.at("Data/whole.dat"));
  EXPECT_EQ(ReadFile(versionDir(kNewGameVersion) / md5), files.at("Data/whole.dat"));
  EXPECT_TRUE(fs::exists(versionDir(kNewGameVersion) / "predownload_version_map.txt"));

  // Release day: both paths come from the one stored file.
  env().servers().ClearRequests();
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_EQ(ReadFile(run_.gameDir() / "Data/whole.dat"), files.at("Data/whole.dat"));
  EXPECT_EQ(ReadFile(run_.gameDir() / "Data/copy_of_whole.dat"), files.at("Data/whole.dat"));
  EXPECT_EQ(RequestsForEither("/Data/whole.dat", "/Data/copy_of_whole.dat", 0u), 0u);
}

TEST_F(PreDownloadTest, ServerListFallsBackToTheGateAndEndsSilentlyWithoutAnOffer) {
  // The pre_download query fails: the gate is asked; its options offer no pre-download server.
  ASSERT_TRUE(env().servers().SetFaults(
      R"({"rules":[{"path":"^/pre_download$","action":"status","status":500}]})"));
  StartMachine();
  ASSERT_TRUE(TickUntilEnded());
  EXPECT_GE(Requests("/get/urls"), 1u);
  EXPECT_EQ(Requests("/version_map.txt"), 0u);
  EXPECT_EQ(PanelPages(), (std::vector<int64_t>{2, 0}));
  EXPECT_TRUE(env().recorder().Dialogs().empty());

  // An empty list from the query: the gate's pre-download server is used.
  env().servers().ClearFaults();
  env().recorder().Clear();
  ASSERT_TRUE(WriteFile(root() / "pre_download", PreDownloadReply("")));
  ASSERT_TRUE(WriteFile(root() / "get" / "urls",
                        GateReplyWithPreDownload(env().contentUrl(), env().contentUrl())));
  run_.OnWorker([] {
    LauncherModel::Instance().preDownloadRequested = true;
    return 0;
  });
  StartMachine();
  ASSERT_TRUE(TickUntilEnded());
  EXPECT_TRUE(fs::exists(versionDir(kNewGameVersion) / "predownload_version_map.txt"));
}

TEST_F(PreDownloadTest, VersionOutcomesAndHostileMapsGiveTheirErrors) {
  struct Case {
    const char* mapVersion;
    const char* pending;
    std::string message;
  };
  const Case cases[] = {
      {kOldGameVersion, "", "STRING_ERROR_DLC_LAST"},
      {"10077_0_0", "", "STRING_ERROR_DLC_LAST"},
      {kNewGameVersion, "10077_3_0", "STRING_ERROR_DLC_OUTDATED"},
      {"10077_3_0", kNewGameVersion, "STRING_ERROR_DLC_FIRST"},
      {"1.0.2", "", "PreDlc parse remote Failed: :bad version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapVersion);
    ASSERT_TRUE(
        WriteFile(root() / "version_map.txt", VersionMapText(c.mapVersion, GameFiles(2), true)));
    const std::string pending = c.pending;
    run_.OnWorker([pending] {
      LauncherModel& model = LauncherModel::Instance();
      model.StopPreDownload(true);
      model.targetGameVersion = pending;
      model.preDownloadRequested = true;
      return 0;
    });
    StartMachine();
    std::string shown = ErrorShown();
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(versionDir(c.mapVersion)));
  }
  // An entry without an MD5 cannot be stored under one.
  run_.OnWorker([] {
    LauncherModel& model = LauncherModel::Instance();
    model.StopPreDownload(true);
    model.targetGameVersion.clear();
    return 0;
  });
  ASSERT_TRUE(WriteFile(root() / "version_map.txt",
                        R"({"version":"10077_2_0","list":{"Data/a.bin":{"size":3}}})"));
  StartMachine();
  EXPECT_NE(ErrorShown().find("PreDlc parse remote Failed: :"), std::string::npos);
  // A path that leaves the game folder rejects the whole map.
  run_.OnWorker([] {
    LauncherModel::Instance().StopPreDownload(true);
    return 0;
  });
  ASSERT_TRUE(WriteFile(
      root() / "version_map.txt",
      R"({"version":"10077_2_0","list":{"../evil":{"md5":")" + Md5Of("x") + R"(","size":1}}})"));
  StartMachine();
  EXPECT_NE(ErrorShown().find("PreDlc parse remote Failed: :"), std::string::npos);
  EXPECT_FALSE(fs::exists(versionDir(kNewGameVersion)));
}

TEST_F(PreDownloadTest, FailedVersionMapRequestNamesItsStep) {
  ASSERT_TRUE(env().servers().SetFaults(
      R"({"rules":[{"path":"^/version_map.txt$","action":"status","status":404}]})"));
  // The content comes from the Python server, where the fault applies.
  ASSERT_TRUE(WriteFile(root() / "pre_download", PreDownloadReply(env().gateUrl())));
  StartMachine();
  EXPECT_NE(ErrorShown().find("PreDlc Request:3 Failed:"), std::string::npos);
  EXPECT_EQ(PanelPages().back(), 0);
}

TEST_F(PreDownloadTest, NothingToFetchCompletesTheFolderAtOnce) {
  // The next version's files are all installed already (only its version differs).
  const FileSet files = GameFiles(1);
  ASSERT_TRUE(WriteFile(root() / "version_map.txt", VersionMapText("10077_1_1", files, true)));
  StartMachine();
  ASSERT_TRUE(TickUntilEnded());
  EXPECT_TRUE(fs::exists(versionDir("10077_1_1") / "predownload_version_map.txt"));
  EXPECT_FALSE(fs::exists(versionDir("10077_1_1") / "tmp_predownload_version_map.txt"));
  EXPECT_EQ(PanelPages(), (std::vector<int64_t>{2, 3}));
  run_.OnWorker([] {
    EXPECT_FALSE(LauncherModel::Instance().IsPreDownloadInProgress());
    EXPECT_EQ(LauncherModel::Instance().CheckPreDownloadComplete(), 0);
    return 0;
  });
}

TEST_F(PreDownloadTest, StopAndStartAgainResumesWhereTheBytesEnded) {
  FileSet files = GameFiles(2);
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  files["Data/big.bin"] = big;
  ASSERT_TRUE(WriteFiles(root(), files));
  ASSERT_TRUE(WriteFile(root() / "version_map.txt", VersionMapText(kNewGameVersion, files, true)));
  // The Python server sends the first 768 KiB at once and the rest at a crawl, so the stop lands
  // in the middle of the file however slowly this machine runs the test.
  ASSERT_TRUE(WriteFile(root() / "pre_download", PreDownloadReply(env().gateUrl())));
  ASSERT_TRUE(env().servers().SetFaults(R"({"rules":[{"path":"^/Data/big.bin$","action":"rate",)"
                                        R"("bytes_per_sec":4096,"after":786432}]})"));
  const fs::path stored = versionDir(kNewGameVersion) / Md5Of(big);
  StartMachine();
  // The resume record claims only bytes already on disk.
  const std::string record = stored.string() + ".cfg";
  ASSERT_TRUE(Tick([&record] {
    Json::Value root;
    std::istringstream text(ReadFile(record));
    return Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr) &&
           root["infoList"][0]["begin"].asInt64() >= (512 << 10);
  }));
  run_.OnWorker([] {
    EXPECT_EQ(
        static_cast<PreDownloadState*>(LauncherModel::Instance().preDownloadState.get())->GetStep(),
        kPreDownloadDownloading);
    LauncherModel::Instance().StopPreDownload(true);
    return 0;
  });
  ASSERT_TRUE(fs::exists(stored.string() + ".cfg")) << "the resume record stays";
  EXPECT_TRUE(fs::exists(versionDir(kNewGameVersion) / "tmp_predownload_version_map.txt"));

  env().servers().ClearFaults();
  // The cut transfer is logged once the server notices; only the second run's count below.
  for (int i = 0; i < 3000 && env().servers().RequestsFor("/Data/big.bin").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  env().servers().ClearRequests();
  run_.OnWorker([] {
    LauncherModel::Instance().preDownloadRequested = true;
    return 0;
  });
  StartMachine();
  ASSERT_TRUE(TickUntilEnded());
  EXPECT_EQ(ReadFile(stored), big);
  EXPECT_FALSE(fs::exists(stored.string() + ".cfg"));
  int64_t again = 0;
  // The resumed request is logged once the server has answered it, which may be after the file
  // is in place.
  for (const auto& request : env().servers().WaitForRequestsFor("/Data/big.bin", 1)) {
    EXPECT_NE(request.range.rfind("bytes=0-", 0), 0u) << "started over: " << request.range;
    again += request.bytes;
  }
  EXPECT_GT(again, 0);
  EXPECT_LE(again, static_cast<int64_t>(big.size()) - (512 << 10));
  EXPECT_TRUE(fs::exists(versionDir(kNewGameVersion) / "predownload_version_map.txt"));
}

}  // namespace
}  // namespace states_testing
