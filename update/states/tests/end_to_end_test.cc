// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/folders.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "testing/small_disk.h"
#include "ui/resource/language_table.h"
#include "update/download/downloader.h"
#include "update/states/check_version_state.h"
#include "update/states/download_files_state.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/log_lines.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSavedNote[] = "The information has been saved to file:exception/response.txt";

constexpr UpdateStage kGame = UpdateStage::Game;
constexpr UpdateStage kLauncher = UpdateStage::Launcher;

using testing_support::SmallDisk;
using testing_support::WrittenPrefix;

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  void Serve(const ContentOptions& options) {
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), options));
    env().servers().ClearRequests();
  }
  void InstallOldGame(bool wrappedMap) {
    ASSERT_TRUE(InstallGame(run_.gameDir(), 1, wrappedMap));
    run_.OnWorker([] {
      LauncherModel::Instance().LoadGameVersion();
      return 0;
    });
  }
  // The game folder without the launcher's bookkeeping.
  FileSet GameTree() {
    FileSet tree = ReadTree(run_.gameDir(), {"save"});
    tree.erase("version_map.txt");
    return tree;
  }
  std::string ErrorMessage() {
    return run_.OnWorker([] {
      State* state = LauncherModel::Instance().currentState();
      return state ? state->errorMessage : std::string("<no state>");
    });
  }
  std::string ErrorDetail() {
    return run_.OnWorker([] {
      State* state = LauncherModel::Instance().currentState();
      return state ? state->errorDetail : std::string("<no state>");
    });
  }
  // The requests for `path` once `awaited` of them are logged: the servers write a line after the
  // reply, so the launcher may be done before its last request shows.
  size_t RequestCount(const std::string& path, size_t awaited) {
    return env().servers().WaitForRequestsFor(path, awaited).size();
  }

  StateRun run_;
};

TEST_F(EndToEndTest, FreshInstallIntoAnEmptyFolderEndsWithTheServedTree) {
  Serve({});
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(ReadFile(run_.gameDir() / "version_map.txt"),
            ReadFile(env().contentRoot() / "version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "update" / "apply_list.txt"));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }),
            kNewGameVersion);
  // Without a local version there is no patch folder to ask, neither for the list nor the probe.
  ASSERT_EQ(RequestCount("/Data/whole.dat", 1u), 1u);
  for (const testing_support::ServedRequest& request : env().servers().Requests()) {
    EXPECT_NE(request.path.rfind("/patchs", 0), 0u) << request.path;
  }
  run_.SyncUi();
  const std::vector<int64_t> progress = env().recorder().CheckProgress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

struct PatchCase {
  const char* name;
  bool probePresent;
  bool wrappedMaps;
  const char* extension;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.name; }

class PatchUpdateTest : public EndToEndTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchUpdateTest, UpdatesByPatchesAndWholeFilesToTheServedTree) {
  const PatchCase c = GetParam();
  ContentOptions options;
  options.probePresent = c.probePresent;
  options.wrappedMaps = c.wrappedMaps;
  Serve(options);
  InstallOldGame(c.wrappedMaps);
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  const std::string patchDir = "/patchs/" + std::string(kOldGameVersion) + "/";
  // With ".patch" the probe asks for the same file once more.
  const size_t exeRequests = c.probePresent ? 2u : 1u;
  EXPECT_EQ(RequestCount(patchDir + "DRUV.exe" + c.extension, exeRequests), exeRequests);
  EXPECT_EQ(RequestCount(patchDir + "Data/level0.bin" + c.extension, 1u), 1u);
  EXPECT_EQ(RequestCount("/DRUV.exe", 0u), 0u);
  EXPECT_EQ(RequestCount("/Data/whole.dat", 1u), 1u);
  EXPECT_EQ(RequestCount("/Data/same.txt", 0u), 0u);
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }),
            kNewGameVersion);
  // Nothing is left behind in the update folder.
  EXPECT_TRUE(ReadTree(run_.launcherDir() / "update").empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, PatchUpdateTest,
                         ::testing::Values(PatchCase{"ProbedPatch", true, true, ".patch"},
                                           PatchCase{"NoProbeVxdiff", false, true, ".vxdiff"},
                                           PatchCase{"PlainMaps", true, false, ".patch"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, PatchingOffFetchesWholeFilesWithoutAskingForThePatchList) {
  ContentOptions options;
  options.patchOption = 0;
  Serve(options);
  InstallOldGame(true);
  run_.OnWorker([] {
    LauncherModel::Instance().patchOption = 0;
    return 0;
  });
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(RequestCount("/patchs/" + std::string(kOldGameVersion) + "/patch_list.txt", 0u), 0u);
  EXPECT_EQ(RequestCount("/DRUV.exe", 1u), 1u);
}

TEST_F(EndToEndTest, APatchMadeForOtherBytesIsReplacedByTheWholeFile) {
  Serve({});
  InstallOldGame(true);
  // The player edited a file: its patch gives the wrong result, which must not be installed.
  std::string edited = GameFiles(1).at("DRUV.exe");
  edited[10] = static_cast<char>(edited[10] ^ 1);
  ASSERT_TRUE(WriteFile(run_.gameDir() / "DRUV.exe", edited));
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(RequestCount("/DRUV.exe", 1u), 1u);
}

TEST_F(EndToEndTest, LauncherStageCopiesPlainFilesAndDefersTheRest) {
  Serve({});
  env().recorder().ScriptAnswers({1});
  run_.StartCheck(kLauncher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  const fs::path launcher = run_.launcherDir(), update = launcher / "update";
  const FileSet served = LauncherFiles();
  EXPECT_EQ(ReadFile(launcher / "x.txt"), served.at("x.txt"));
  EXPECT_EQ(ReadFile(launcher / "a.ttf.ttf"), served.at("a.ttf.ttf"));
  for (const char* deferred : {"launcher", "cef/libcef.dll", "Font.ttf", "cefx.txt"}) {
    EXPECT_FALSE(fs::exists(launcher / deferred)) << deferred;
    EXPECT_EQ(ReadFile(update / deferred), served.at(deferred)) << deferred;
  }
  EXPECT_NE(ReadFile(update / "cef_update.txt").find("cef/libcef.dll"), std::string::npos);
  EXPECT_NE(ReadFile(update / "cef_update.txt").find("cefx.txt"), std::string::npos);
  EXPECT_NE(ReadFile(update / "font_update.txt").find("Font.ttf"), std::string::npos);
  EXPECT_EQ(ReadFile(launcher / "launcher_version_map.txt"),
            ReadFile(env().contentRoot() / "launcher_version_map.txt"));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().launcherVersion; }), "1.0.1");
  // The restart prompt comes up instead of a game start; confirming it ends the launcher.
  run_.SyncUi();
  const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].box.content.value, L"STRING_UPDATE_LAUNCHER");
  EXPECT_TRUE(env().recorder().Received(kMsgExitLauncher));
}

// A launcher download cut short, whose target the server changed since (a release made again from
// other files), is dropped once the server offers nothing to fetch for it any more; so is one of
// a file now in place. A complete file waiting for the hand-off and a game file's partial stay.
TEST_F(EndToEndTest, LauncherPartialsWhoseTargetIsGoneAreDropped) {
  Serve({});
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "launcher_version_map.txt",
                        ReadFile(env().contentRoot() / "launcher_version_map.txt")));
  // The files the map lists are in place, as the map says.
  FileSet installed = LauncherFiles();
  installed.erase(kLauncherExecutable);
  ASSERT_TRUE(WriteFiles(run_.launcherDir(), installed));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadLauncherVersion();
    return 0;
  });
  const fs::path update = run_.launcherDir() / "update";
  auto record = [](const std::string& md5) {
    return R"({"infoList":[{"begin":4,"end":99,"index":0}],"md5":")" + md5 + R"("})";
  };
  const FileSet served = LauncherFiles();
  struct Partial {
    std::string path;
    std::string md5;  // of its record; empty: none
    bool kept;
  };
  const Partial partials[] = {
      {kLauncherExecutable, Md5Of("an unstripped launcher of the first release"), false},
      {"x.txt", Md5Of(served.at("x.txt")), false},
      {"Font.ttf", "", true},
      {"data/huge.bin", Md5Of("a game file"), true},
  };
  for (const Partial& p : partials) {
    ASSERT_TRUE(WriteFile(update / p.path, "part"));
    if (!p.md5.empty()) {
      ASSERT_TRUE(WriteFile(update / (p.path + ".cfg"), record(p.md5)));
    }
  }
  LogLines log;
  run_.StartCheck(kLauncher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  for (const Partial& p : partials) {
    EXPECT_EQ(fs::exists(update / p.path), p.kept) << p.path;
    EXPECT_EQ(fs::exists(update / (p.path + ".cfg")), p.kept && !p.md5.empty()) << p.path;
  }
  EXPECT_EQ(log.Take("the partial download").size(), 2u);
  EXPECT_EQ(RequestCount("/launcher", 0u), 0u);
}

// How each failure ends the game-stage check: the error state with the exact texts.
struct FailureCase {
  const char* name;
  const char* gateReply;    // replaces the served gate reply when set
  const char* remoteMap;    // replaces the served version map when set
  const char* removedFile;  // deleted from the content server when set
  const char* faultPath;    // answered with status 500 when set
  std::string message;      // prefix
  std::string detail;       // exact; "*" for any
  int code;                 // 1 for any negative
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailureTest : public EndToEndTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsInTheErrorStateWithTheTexts) {
  const FailureCase& c = GetParam();
  Serve({});
  const fs::path root = env().contentRoot();
  if (c.gateReply) {
    ASSERT_TRUE(WriteFile(root / "get" / "urls", c.gateReply));
  }
  if (c.remoteMap) {
    ASSERT_TRUE(WriteFile(root / "version_map.txt", c.remoteMap));
  }
  if (c.removedFile) fs::remove(root / c.removedFile);
  if (c.faultPath) {
    ASSERT_TRUE(env().servers().SetFaults(std::string(R"({"rules":[{"port":0,"path":")") +
                                          c.faultPath + R"(","action":"status","status":500}]})"));
  }
  run_.StartCheck(kGame);
  const bool ended = run_.TickUntilState(kExceptionState);
  env().servers().ClearFaults();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ErrorMessage().substr(0, c.message.size()), c.message);
  if (c.detail != "*") {
    EXPECT_EQ(ErrorDetail(), c.detail);
  }
  const int code =
      run_.OnWorker([] { return LauncherModel::Instance().currentState()->errorCode; });
  if (c.code == 1) {
    EXPECT_LT(code, 0);
  } else {
    EXPECT_EQ(code, c.code);
  }
  // The retry dialog shows the same triple.
  run_.SyncUi();
  const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].box.button2.value, L"STRING_ERROR_RETRY");
  EXPECT_NE(dialogs[0].box.detail.value.find(std::wstring(c.message.begin(), c.message.end())),
            std::wstring::npos);
  // Nothing reached the game folder but (at most) the temporary map.
  FileSet tree = GameTree();
  tree.erase("tmp_version_map.txt");
  EXPECT_TRUE(tree.empty());
  EXPECT_FALSE(fs::exists(run_.gameDir().parent_path() / "outside.txt"));
}

const std::string kLongReply = R"({"Others":")" + std::string(200, 'x') + R"("})";

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"GateDown", nullptr, nullptr, nullptr, "/get/urls", "Request Failed:", "*", 1},
        FailureCase{"GateNotJson", "not json", nullptr, nullptr, nullptr,
                    "Parse Failed:", "not json", 0},
        FailureCase{"GateWithoutServers", R"({"Others":"{}"})", nullptr, nullptr, nullptr,
                    "Invalid DlcAddr", R"({"Others":"{}"})", 0},
        FailureCase{"GateLongReply", kLongReply.c_str(), nullptr, nullptr, nullptr,
                    "Invalid DlcAddr", kSavedNote, 0},
        FailureCase{"GateHostileServer", R"({"DlcAddr":["file:///etc/"]})", nullptr, nullptr,
                    nullptr, "Invalid DlcAddr", R"({"DlcAddr":["file:///etc/"]})", 0},
        FailureCase{"MapNotAMap", nullptr, "[1,2]", nullptr, nullptr, "Load Failed:", "[1,2]", 0},
        FailureCase{
            "MapTraversal", nullptr,
            R"({"version":"v","list":{"../outside.txt":{"md5":"0123456789abcdef0123456789abcdef","size":1}}})",
            nullptr, nullptr, "Load Failed:", "*", 0},
        FailureCase{
            "MapNegativeSize", nullptr,
            R"({"version":"v","list":{"a.txt":{"md5":"0123456789abcdef0123456789abcdef","size":-5}}})",
            nullptr, nullptr, "Load Failed:", "*", 0},
        FailureCase{"MapBadMd5", nullptr,
                    R"({"version":"v","list":{"a.txt":{"md5":"xyz","size":5}}})", nullptr, nullptr,
                    "Load Failed:", "*", 0},
        FailureCase{"MapRequestFails", nullptr, nullptr, "version_map.txt", nullptr,
                    "Request Failed:", "*", 1},
        FailureCase{"FileMissing", nullptr, nullptr, "Data/whole.dat", nullptr, "",
                    "Data/whole.dat", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, GateReplyOver128BytesIsSavedToTheExceptionFolder) {
  Serve({});
  ASSERT_TRUE(WriteFile(env().contentRoot() / "get" / "urls", kLongReply));
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kExceptionState));
  EXPECT_EQ(ReadFile(run_.launcherDir() / "exception" / "response.txt"), kLongReply);
}

TEST_F(EndToEndTest, RetryFromTheErrorDialogStartsTheGameCheckAgain) {
  Serve({});
  // The gate fails every attempt of the first check only.
  ASSERT_TRUE(env().servers().SetFaults(
      R"({"rules":[{"port":0,"path":"/get/urls","first":3,"action":"status","status":500}]})"));
  env().recorder().ScriptAnswers({1});
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kExceptionState));
  run_.SyncUi();  // the answer posts the new check to the worker
  const bool ready = run_.TickUntilState(kEnterGameState);
  env().servers().ClearFaults();
  ASSERT_TRUE(ready) << ErrorMessage();
  EXPECT_EQ(GameTree(), GameFiles(2));
}

// A launcher without any configured server fails on a placeholder host: its box says that no
// server is configured and names the file that lacks them, where one with servers says the update
// failed and why.
TEST_F(EndToEndTest, WithoutConfiguredServersTheBoxSaysSo) {
  Serve({});
  ASSERT_TRUE(ui::LanguageTable::Instance().LoadFromFile(
      Utf8ToWide(std::string(QM_SOURCE_DIR) + "/resources/lang/en.ini")));
  ASSERT_TRUE(env().servers().SetFaults(
      R"({"rules":[{"port":0,"path":"/get/urls","action":"status","status":500}]})"));
  for (const bool configured : {true, false}) {
    env().recorder().Clear();
    run_.OnWorker([configured] {
      LauncherModel::Instance().noServerConfigured = !configured;
      return 0;
    });
    run_.StartCheck(kGame);
    ASSERT_TRUE(run_.TickUntilState(kExceptionState)) << "configured " << configured;
    run_.SyncUi();
    const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << "configured " << configured;
    const std::wstring content = dialogs[0].box.content.value;
    EXPECT_EQ(content.rfind(configured ? L"Update error." : L"No update server is configured", 0),
              0u)
        << WideToUtf8(content);
    // The detail names the file that lacks the servers, not the request that failed.
    const std::wstring detail = dialogs[0].box.detail.value;
    EXPECT_EQ(detail.find(L"get/urls") == std::wstring::npos, !configured) << WideToUtf8(detail);
    EXPECT_EQ(detail.find(L"save/setting.json") != std::wstring::npos, !configured)
        << WideToUtf8(detail);
  }
  env().servers().ClearFaults();
  run_.OnWorker([] {
    LauncherModel::Instance().noServerConfigured = false;
    return 0;
  });
}

// A retry after a file failed for good elsewhere in the batch: the files that arrived whole are
// not asked for again, and a large file cut a moment into its transfer (before any record of its
// own) goes on from its last byte on disk. The content comes from the fault-injecting server: it
// holds the large file at a known byte count, and the failing file's reply until the rest arrived.
TEST_F(EndToEndTest, RetryAfterAFailureElsewhereFetchesOnlyWhatIsMissing) {
  const fs::path root = env().contentRoot();
  ASSERT_TRUE(WriteContentRoot(root, env().gateUrl(), {}));
  FileSet files = GameFiles(2);
  std::string big(size_t{3} << 20, '\0');
  std::mt19937 random(5);
  for (char& byte : big) byte = static_cast<char>(random());
  files["Data/big.bin"] = big;
  ASSERT_TRUE(WriteFile(root / "Data/big.bin", big));
  ASSERT_TRUE(WriteFile(root / "version_map.txt", VersionMapText(kNewGameVersion, files, true)));
  constexpr int64_t kHeldAt = 1 << 20, kServedBlock = 4096;
  const std::string failing = "Data/whole.dat";
  ASSERT_TRUE(env().servers().SetFaults(
      R"({"rules":[{"path":"^/Data/big.bin","first":1,"action":"rate","bytes_per_sec":1,)"
      R"("after":)" +
      std::to_string(kHeldAt) +
      R"(},)"
      R"({"path":"^/Data/whole.dat","first":1,"action":"delay_headers","seconds":600}]})"));
  env().servers().ClearRequests();
  env().recorder().ScriptAnswers({1});  // "Retry"
  run_.StartCheck(kGame);
  int64_t arrived = kHeldAt + kServedBlock;
  for (const auto& [path, bytes] : files) {
    if (path != failing && path != "Data/big.bin") arrived += static_cast<int64_t>(bytes.size());
  }
  ASSERT_TRUE(run_.TickUntil([&] { return Downloader::Instance().GetDoneBytes() == arrived; }))
      << run_.OnWorker([] { return Downloader::Instance().GetDoneBytes(); });
  // The held file is gone from the server: its reply and its retries are 404.
  fs::remove(root / failing);
  ASSERT_TRUE(env().servers().SetFaults(R"({"rules":[]})"));
  ASSERT_TRUE(run_.TickUntilState(kExceptionState));
  ASSERT_TRUE(WriteFile(root / failing, files.at(failing)));
  run_.SyncUi();  // the answer posts the new check to the worker
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), files);
  // The held request is never logged (the server still waits to send its next block).
  const std::vector<testing_support::ServedRequest> resumed =
      env().servers().WaitForRequestsFor("/Data/big.bin", 1);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].range, "bytes=" + std::to_string(kHeldAt + kServedBlock) + "-" +
                                  std::to_string(big.size() - 1));
  // Each file that arrived whole was asked for once, by the first check.
  auto whole = [&](const testing_support::ServedRequest& request) {
    const std::string path = request.path.substr(1);
    return files.count(path) && path != failing && path != "Data/big.bin";
  };
  const size_t wholeFiles = files.size() - 2;
  const std::vector<testing_support::ServedRequest> asked =
      env().servers().WaitForRequestsWhere(whole, wholeFiles + 1, std::chrono::seconds(3));
  EXPECT_EQ(asked.size(), wholeFiles);
}

TEST_F(EndToEndTest, HostilePatchListIsRefusedAndWholeFilesAreFetched) {
  Serve({});
  InstallOldGame(true);
  const fs::path list = env().contentRoot() / "patchs" / kOldGameVersion / "patch_list.txt";
  ASSERT_TRUE(WriteFile(
      list,
      R"({"version":"v","list":{"../../outside.txt":{"md5":"0123456789abcdef0123456789abcdef","size":3},)"
      R"("DRUV.exe":{"md5":"0123456789abcdef0123456789abcdef","size":3}}})"));
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(RequestCount("/DRUV.exe", 1u), 1u);
  EXPECT_FALSE(fs::exists(run_.launcherDir().parent_path() / "outside.txt"));
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "outside.txt"));
}

// What a publisher's release can get wrong about its patches, and the one line that says so.
struct UnusedPatchCase {
  const char* name;
  // The patch folder's list as served, given the patches of DRUV.exe and Data/level0.bin.
  std::string (*list)(const std::string& exePatch, const std::string& levelPatch);
  bool probePresent;
  const char* logged;  // the line's words
  int endState;
};

void PrintTo(const UnusedPatchCase& c, std::ostream* out) { *out << c.name; }

class UnusedPatchListTest : public EndToEndTest,
                            public ::testing::WithParamInterface<UnusedPatchCase> {
 protected:
  void TearDown() override { base::SetLogSinkForTesting({}); }
};

TEST_P(UnusedPatchListTest, SaysOnceWhyThePatchesAreNotTaken) {
  const UnusedPatchCase& c = GetParam();
  ContentOptions options;
  options.probePresent = c.probePresent;
  Serve(options);
  const fs::path patches = env().contentRoot() / "patchs" / kOldGameVersion;
  const std::string served = c.probePresent ? ".patch" : ".vxdiff";
  const std::string exePatch = ReadFile(patches / ("DRUV.exe" + served));
  const std::string levelPatch = ReadFile(patches / ("Data/level0.bin" + served));
  ASSERT_FALSE(exePatch.empty());
  if (!c.probePresent) {
    // Named ".patch" as the release meant them, but without the file that says so.
    fs::rename(patches / "Data/level0.bin.vxdiff", patches / "Data/level0.bin.patch");
    fs::remove(patches / "DRUV.exe.vxdiff");
  }
  ASSERT_TRUE(WriteFile(patches / "patch_list.txt", c.list(exePatch, levelPatch)));
  InstallOldGame(true);
  std::mutex lock;
  std::vector<std::string> lines;
  base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    if (line.find("patch list") != std::string::npos) lines.push_back(line);
  });
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(c.endState)) << ErrorMessage() << ErrorDetail();
  base::SetLogSinkForTesting({});
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_EQ(lines.size(), 1u) << all;
  EXPECT_NE(all.find(c.logged), std::string::npos) << all;
  if (c.endState == kEnterGameState) {
    EXPECT_EQ(GameTree(), GameFiles(2));
    EXPECT_EQ(RequestCount("/DRUV.exe", 1u), 1u);
  }
}

std::string ListKeyedByPatchNames(const std::string& exePatch, const std::string& levelPatch) {
  return VersionMapText(
      kNewGameVersion, {{"DRUV.exe.patch", exePatch}, {"Data/level0.bin.patch", levelPatch}}, true);
}
std::string ListNotJson(const std::string&, const std::string&) { return "DRUV.exe.patch\n"; }
std::string ListAsMeant(const std::string& exePatch, const std::string& levelPatch) {
  return VersionMapText(kNewGameVersion, {{"DRUV.exe", exePatch}, {"Data/level0.bin", levelPatch}},
                        true);
}

INSTANTIATE_TEST_SUITE_P(
    Releases, UnusedPatchListTest,
    ::testing::Values(
        UnusedPatchCase{"KeyedByPatchNames", ListKeyedByPatchNames, true,
                        "names none of the 4 files to fetch (it lists \"DRUV.exe.patch\")",
                        kEnterGameState},
        UnusedPatchCase{"NotAList", ListNotJson, true, "not used", kEnterGameState},
        // Without the probe the patches are asked for by the other name, and are not there.
        UnusedPatchCase{"WithoutTheProbe", ListAsMeant, false,
                        "DRUV.exe.patch: the patch list's patches are fetched as "
                        "\"<file>.vxdiff\"",
                        kExceptionState}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, WithoutContentServersTheDownloadFailsAtOnce) {
  Serve({});
  run_.OnWorker([] {
    LauncherModel& model = LauncherModel::Instance();
    model.versionMaps["_update_game_version_"]["a.txt"] = {"0123456789abcdef0123456789abcdef", 1};
    Downloader::Instance().SetResourceServers({});
    model.SetState(std::make_unique<DownloadFilesState>(UpdateStage::Game));
    return 0;
  });
  ASSERT_TRUE(run_.TickUntilState(kExceptionState, 5));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().currentState()->errorCode; }), -1);
}

TEST_F(EndToEndTest, LauncherHashingRunsInSlicesWithTheSameProgressAndDropsResources) {
  Serve({});
  for (const char* name : {"resources.zip", "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf",
                           "LomaN.ttf", "LomaB.ttf"}) {
    ASSERT_TRUE(WriteFile(run_.launcherDir() / name, std::string("bytes of ") + name));
  }
  // Each clock reading 600 ms on: two files per tick.
  UseSteppingStateClock(600);
  run_.StartCheck(kLauncher);
  ASSERT_TRUE(run_.TickUntil([] { return true; }, 1));
  EXPECT_EQ(run_.CurrentType(), kPrepareState);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  run_.SyncUi();
  const std::vector<int64_t> progress = env().recorder().CheckProgress();
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(std::vector<int64_t>(progress.begin(), progress.begin() + 5),
            (std::vector<int64_t>{17, 35, 54, 72, 90}));
  // The served launcher no longer lists "resources.zip": it is removed.
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "resources.zip"));
  EXPECT_TRUE(fs::exists(run_.launcherDir() / "LomaB.ttf"));
}

TEST_F(EndToEndTest, NothingToFetchCommitsTheMapAndRests) {
  Serve({});
  ASSERT_TRUE(InstallGame(run_.gameDir(), 2, false));
  // A journal of another version is dropped.
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "update" / "apply_list.txt",
                        R"({"version":"other","fileList":["DRUV.exe"]})"));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadGameVersion();
    return 0;
  });
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage();
  EXPECT_EQ(RequestCount("/Data/whole.dat", 0u), 0u);
  EXPECT_EQ(ReadFile(run_.gameDir() / "version_map.txt"),
            ReadFile(env().contentRoot() / "version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "update" / "apply_list.txt"));
}

// A served map whose version cannot be read is refused whole in both stages: it never replaces
// the installed map (nothing to fetch would otherwise commit it and lose the installed version).
class HostileMapVersionTest : public EndToEndTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileMapVersionTest, IsRefusedAndTheInstalledMapsKept) {
  Serve({});
  ASSERT_TRUE(InstallGame(run_.gameDir(), 2, true));
  const std::string installed = ReadFile(run_.gameDir() / "version_map.txt");
  const std::string launcherMap = VersionMapText("1.0.0", {}, true);
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "launcher_version_map.txt", launcherMap));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadGameVersion();
    LauncherModel::Instance().LoadLauncherVersion();
    return 0;
  });
  ASSERT_TRUE(WriteFile(env().contentRoot() / "version_map.txt", GetParam()));
  ASSERT_TRUE(WriteFile(env().contentRoot() / "launcher_version_map.txt", GetParam()));

  LogLines log;
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntil([] {
    const int type = LauncherModel::Instance().CurrentStateType();
    return type == kExceptionState || type == kEnterGameState;
  }));
  EXPECT_EQ(run_.CurrentType(), kExceptionState);
  EXPECT_EQ(ErrorMessage().substr(0, 12), "Load Failed:");
  EXPECT_EQ(ErrorDetail(), GetParam());
  EXPECT_EQ(ReadFile(run_.gameDir() / "version_map.txt"), installed);
  EXPECT_FALSE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }),
            kNewGameVersion);
  // One line names the server's map and why (its version, or what else the map's reading
  // refused first).
  for (const char* map : {"/version_map.txt", "/launcher_version_map.txt"}) {
    if (map[1] == 'l') {
      run_.StartCheck(kLauncher);
      ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
    }
    const std::vector<std::string> lines = log.Take("is refused");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(env().contentUrl()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::string(map) + " is refused: "), std::string::npos) << lines[0];
  }
  EXPECT_EQ(ReadFile(run_.launcherDir() / "launcher_version_map.txt"), launcherMap);
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "tmp_launcher_version_map.txt"));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().launcherVersion; }), "1.0.0");
}

INSTANTIATE_TEST_SUITE_P(
    Maps, HostileMapVersionTest,
    ::testing::Values(R"({"version": 10077, "list": {}})", R"({"version": {"a": 1}, "list": {}})",
                      R"({"version": ["10077_2_0"], "list": {}})", R"({"version": "", "list": {}})",
                      R"({"version": "10077_2", "list": {}})", R"({"version": "abc", "list": {}})",
                      R"({"list": {}})", R"({})",
                      // Flat, its "version" entry no version, its text over what a box shows.
                      R"({"version": {"md5": "none", "size": 0}, "a.txt": {"md5": ")"
                      "0123456789abcdef0123456789abcdef"
                      R"(", "size": 1}, "padding": {"md5": "0123456789abcdef0123456789abcdef", )"
                      R"("size": 2}})"));

TEST_F(EndToEndTest, AJournalOfTheSameVersionSkipsWhatItLists) {
  Serve({});
  InstallOldGame(true);
  // An earlier run applied the whole file already and journalled it.
  ASSERT_TRUE(WriteFile(run_.gameDir() / "Data/whole.dat", GameFiles(2).at("Data/whole.dat")));
  ASSERT_TRUE(WriteFile(
      run_.launcherDir() / "update" / "apply_list.txt",
      std::string(R"({"version":")") + kNewGameVersion + R"(","fileList":["Data/whole.dat"]})"));
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage();
  EXPECT_EQ(RequestCount("/Data/whole.dat", 0u), 0u);
  EXPECT_EQ(GameTree(), GameFiles(2));
}

TEST_F(EndToEndTest, ACorruptPatchEndsInApplyFailedWithItsCode) {
  Serve({});
  InstallOldGame(true);
  // A damaged patch that the patch list vouches for: it downloads fine and fails to apply.
  const fs::path dir = env().contentRoot() / "patchs" / kOldGameVersion;
  const std::string broken = "this is no patch container";
  ASSERT_TRUE(WriteFile(dir / "Data/level0.bin.patch", broken));
  ASSERT_TRUE(WriteFile(
      dir / "patch_list.txt",
      VersionMapText(kNewGameVersion,
                     {{"Data/level0.bin", broken}, {"DRUV.exe", ReadFile(dir / "DRUV.exe.patch")}},
                     true)));
  LogLines log;
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kExceptionState));
  EXPECT_EQ(ErrorMessage(), "Apply Failed");
  EXPECT_EQ(ErrorDetail().rfind(" Data/level0.bin(", 0), 0u) << ErrorDetail();
  // The log has the file and why, in one line.
  const std::vector<std::string> lines = log.With("game files could not be placed");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Data/level0.bin (its patch could not be applied to "), std::string::npos)
      << lines[0];
  // The rest was applied and journalled; the old file was not touched.
  EXPECT_EQ(ReadFile(run_.gameDir() / "DRUV.exe"), GameFiles(2).at("DRUV.exe"));
  EXPECT_EQ(ReadFile(run_.gameDir() / "Data/level0.bin"), GameFiles(1).at("Data/level0.bin"));
  EXPECT_TRUE(fs::exists(run_.launcherDir() / "update" / "apply_list.txt"));
}

TEST_F(EndToEndTest, AMapThatCannotBeCommittedIsAFailureNotASuccess) {
  Serve({});
  // The local map's place is taken by a folder: the files apply, the map cannot follow.
  fs::create_directories(run_.gameDir() / "version_map.txt" / "blocker");
  LogLines log;
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kExceptionState));
  EXPECT_EQ(ErrorMessage(), "Apply Failed");
  EXPECT_EQ(log.With("could not become").size(), 1u);
  EXPECT_EQ(ErrorDetail(), " version_map.txt ");
  EXPECT_TRUE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
}

TEST_F(EndToEndTest, ShortOfSpaceThePlayerDecidesWhetherTheUpdateGoesOn) {
  CheckVersionState::SetFreeSpaceQueryForTesting(
      [](const std::string&, uint64_t& freeBytes, uint64_t& device) {
        freeBytes = 1024 * 1024;
        device = 1;
        return true;
      });
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    Serve({});
    env().recorder().Clear();
    env().recorder().ScriptAnswers({answer});
    run_.StartCheck(kGame);
    ASSERT_TRUE(run_.TickUntilState(kExceptionState));
    run_.SyncUi();
    if (answer == 0) {
      // Cancelled: the machine rests without an error dialog of its own.
      EXPECT_EQ(env().recorder().Dialogs().size(), 1u);
      EXPECT_EQ(run_.CurrentType(), kExceptionState);
      continue;
    }
    ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage();
    EXPECT_EQ(GameTree(), GameFiles(2));
  }
  CheckVersionState::SetFreeSpaceQueryForTesting(nullptr);
  const auto dialogs = env().recorder().Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].box.button1.value, L"STRING_CANCEL");
  EXPECT_EQ(dialogs[0].box.button2.value, L"STRING_DOWNLOAD_CONTINUE");
}

TEST_F(EndToEndTest, AnAliasedFileIsPatchedFromItsLocalNameAndPlacedUnderBoth) {
  Serve({});
  InstallOldGame(true);
  // The game keeps this file only under its local name.
  fs::rename(run_.gameDir() / "Data/level0.bin", run_.gameDir() / "Data/level0_local.bin");
  run_.OnWorker([] {
    LauncherModel::Instance().fileAliases = {{L"Data/level0.bin", L"Data/level0_local.bin"}};
    return 0;
  });
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  const std::string expected = GameFiles(2).at("Data/level0.bin");
  EXPECT_EQ(ReadFile(run_.gameDir() / "Data/level0.bin"), expected);
  EXPECT_EQ(ReadFile(run_.gameDir() / "Data/level0_local.bin"), expected);
  // Patched, not fetched whole.
  EXPECT_EQ(RequestCount("/Data/level0.bin", 0u), 0u);
}

TEST_F(EndToEndTest, LauncherMapThatCannotBeCommittedLeavesTheOldVersion) {
  Serve({});
  fs::create_directories(run_.launcherDir() / "launcher_version_map.txt" / "blocker");
  LogLines log;
  run_.StartCheck(kLauncher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  // Nothing is shown for it, so the log says it, once, with what failed.
  const std::vector<std::string> lines = log.Take("the launcher's own update failed");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Apply Failed"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("launcher_version_map.txt"), std::string::npos) << lines[0];
  // A failure in the launcher stage is not shown; nothing claims the new version.
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().launcherVersion; }), "1.0.0");
  EXPECT_TRUE(fs::exists(run_.launcherDir() / "tmp_launcher_version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "update" / "cef_update.txt"));
  run_.SyncUi();
  for (const RecordedDialog& dialog : env().recorder().Dialogs()) {
    EXPECT_NE(dialog.box.button2.value, L"STRING_ERROR_RETRY");
  }
}

// The launcher's own map damaged (cut short, or garbage in its place): the damage is logged once,
// the launcher's files are checked by their MD5 and fetched whole where they differ (patches are
// for a version nobody knows now), and the server's map takes its place, so the next check finds
// nothing to do. A patch list of the default version would not fit and is never asked for.
class DamagedLauncherMapTest : public EndToEndTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedLauncherMapTest, IsRebuiltFromTheServersAndLoggedOnce) {
  Serve({});
  const FileSet served = LauncherFiles();
  std::string damaged = VersionMapText("1.0.0", served, true);
  if (std::string(GetParam()) == "Truncated") {
    damaged.resize(damaged.size() / 2);
  } else {
    damaged.assign(10 * 1024 * 1024, '\0');
    std::mt19937 random(3);
    for (char& c : damaged) c = static_cast<char>(random());
  }
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "launcher_version_map.txt", damaged));
  ASSERT_TRUE(WriteFile(run_.launcherDir() / kLauncherExecutable, "the launcher as installed"));
  // What the default version's patch folder offers: made for another launcher than this one.
  const fs::path patches = env().contentRoot() / "patchs" / "1_0_0";
  const std::string patch = MakePatch("a launcher of 1.0.0", served.at(kLauncherExecutable));
  ASSERT_TRUE(WriteFile(patches / (std::string(kLauncherExecutable) + ".patch"), patch));
  ASSERT_TRUE(WriteFile(patches / "patch_list.txt",
                        VersionMapText("1.0.1", {{kLauncherExecutable, patch}}, true)));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadLauncherVersion();
    return 0;
  });
  env().recorder().ScriptAnswers({0});  // the restart prompt: later
  LogLines log;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    env().servers().ClearRequests();
    run_.StartCheck(kLauncher);
    ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
    EXPECT_EQ(ReadFile(run_.launcherDir() / "launcher_version_map.txt"),
              ReadFile(env().contentRoot() / "launcher_version_map.txt"));
    EXPECT_FALSE(fs::exists(run_.launcherDir() / "tmp_launcher_version_map.txt"));
    EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().launcherVersion; }), "1.0.1");
    for (const auto& [path, bytes] : ReadTree(run_.launcherDir() / "update")) {
      EXPECT_EQ(path.find(".patch"), std::string::npos) << path;
    }
    EXPECT_EQ(RequestCount("/launcher_version_map.txt", 1u), 1u);
    EXPECT_EQ(RequestCount("/patchs/1_0_0/patch_list.txt", 0u), 0u);
    EXPECT_EQ(log.Take("launcher_version_map.txt is damaged").size(), start == 0 ? 1u : 0u);
    EXPECT_TRUE(log.Take("the launcher's own update failed").empty());
  }
  // The executable waits for the hand-off as the server has it.
  EXPECT_EQ(ReadFile(run_.launcherDir() / "update" / kLauncherExecutable),
            served.at(kLauncherExecutable));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedLauncherMapTest,
                         ::testing::Values("Truncated", "Garbage10MiB"));

// A launcher patch made for other bytes than the launcher has (a player's own copy) is not a dead
// end: that file is fetched whole and the update completes, as in the game stage.
TEST_F(EndToEndTest, ALauncherPatchThatDoesNotFitFetchesTheWholeFile) {
  Serve({});
  const FileSet served = LauncherFiles();
  const std::string original = "the launcher of 1.0.0";
  FileSet installed = served;
  installed[kLauncherExecutable] = "a player's own copy of the launcher";
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "launcher_version_map.txt",
                        VersionMapText("1.0.0", {{kLauncherExecutable, original}}, true)));
  ASSERT_TRUE(WriteFile(run_.launcherDir() / kLauncherExecutable, installed[kLauncherExecutable]));
  const fs::path patches = env().contentRoot() / "patchs" / "1_0_0";
  const std::string patch = MakePatch(original, served.at(kLauncherExecutable));
  ASSERT_TRUE(WriteFile(patches / (std::string(kLauncherExecutable) + ".patch"), patch));
  ASSERT_TRUE(WriteFile(patches / "patch_list.txt",
                        VersionMapText("1.0.1", {{kLauncherExecutable, patch}}, true)));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadLauncherVersion();
    return 0;
  });
  env().recorder().ScriptAnswers({0});
  LogLines log;
  run_.StartCheck(kLauncher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_EQ(RequestCount("/patchs/1_0_0/patch_list.txt", 1u), 1u);
  EXPECT_EQ(RequestCount("/" + std::string(kLauncherExecutable), 1u), 1u);
  EXPECT_EQ(ReadFile(run_.launcherDir() / "update" / kLauncherExecutable),
            served.at(kLauncherExecutable));
  EXPECT_FALSE(
      fs::exists(run_.launcherDir() / "update" / (std::string(kLauncherExecutable) + ".patch")));
  EXPECT_EQ(ReadFile(run_.launcherDir() / "launcher_version_map.txt"),
            ReadFile(env().contentRoot() / "launcher_version_map.txt"));
  EXPECT_TRUE(log.Take("the launcher's own update failed").empty());
}

// The installed game's map damaged: the game's files are hashed, the update completes, and the
// damage is told once.
TEST_F(EndToEndTest, ADamagedGameMapIsLoggedOnceAndHealed) {
  Serve({});
  InstallOldGame(true);
  ASSERT_TRUE(WriteFile(run_.gameDir() / "version_map.txt", "{\"version\": \"10077_1_0\", \"li"));
  LogLines log;
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(ReadFile(run_.gameDir() / "version_map.txt"),
            ReadFile(env().contentRoot() / "version_map.txt"));
  EXPECT_EQ(log.Take("version_map.txt is damaged").size(), 1u);
}

// A disk that fills during the download (the update folder's) or the apply (the game folder's):
// the box says there is no room and where, the log has the file and the error once, nothing is
// lost, and the retry goes on from there once the player has made room.
struct FullDiskCase {
  const char* name;
  bool gameFolder;  // else the update folder
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDiskTest : public EndToEndTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, IsToldAsSuchAndTheUpdateGoesOnOnceThereIsRoom) {
  const FullDiskCase& c = GetParam();
  Serve({});
  SmallDisk disk;
  const fs::path full = c.gameFolder ? run_.gameDir() : run_.launcherDir() / "update";
  // Room for the map and the first file, not for the 100 KB level.
  if (!disk.Mount(full, 64 * 1024)) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(ui::LanguageTable::Instance().LoadFromFile(
      Utf8ToWide(std::string(QM_SOURCE_DIR) + "/resources/lang/en.ini")));
  LogLines log;
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kExceptionState)) << ErrorMessage() << ErrorDetail();
  const std::string folder = fs::canonical(full).string();
  EXPECT_EQ(ErrorMessage(), "Disk full");
  std::vector<std::string> lines = log.Take("no room on the disk of");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(folder), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("errno 28"), std::string::npos) << lines[0];
  run_.SyncUi();
  std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  // The not-enough-space text, and the folder on a line of its own.
  const std::wstring content = dialogs[0].box.content.value;
  EXPECT_EQ(content.rfind(L"Not enough disk space.", 0), 0u) << WideToUtf8(content);
  EXPECT_NE(content.find(L"\n" + Utf8ToWide(folder)), std::wstring::npos) << WideToUtf8(content);
  EXPECT_NE(dialogs[0].box.detail.value.find(L"Disk full"), std::wstring::npos)
      << WideToUtf8(dialogs[0].box.detail.value);
  if (!c.gameFolder) {
    // The space asked for is what the download has still to write: only bytes that reached the
    // disk count as done, however often a write failed for want of room.
    int64_t left = 0;
    for (const auto& [path, bytes] : GameFiles(2)) {
      left += static_cast<int64_t>(bytes.size()) -
              std::min<int64_t>(static_cast<int64_t>(bytes.size()),
                                WrittenPrefix(full / "game" / path));
    }
    EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().currentState()->neededBytes; }),
              left);
    EXPECT_NE(lines[0].find(std::to_string(left) + " bytes still to write"), std::string::npos)
        << lines[0];
  }
  // The player makes room and tries again.
  ASSERT_TRUE(disk.Grow(16 * 1024 * 1024));
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_TRUE(log.Take("no room on the disk of").empty());
  ui::LanguageTable::Instance().Clear();
}

INSTANTIATE_TEST_SUITE_P(Places, FullDiskTest,
                         ::testing::Values(FullDiskCase{"UpdateFolderDuringTheDownload", false},
                                           FullDiskCase{"GameFolderDuringTheApply", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A game folder the launcher cannot write: the player reads which folder, whole (its name has a
// blank), and why; the log has the file, the folder and the errno once.
struct UnwritableCase {
  const char* name;
  bool readOnlyMount;  // else the game folder's path runs through a file
  int error;
  const wchar_t* reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class UnwritableFolderTest : public EndToEndTest,
                             public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableFolderTest, IsToldWithTheWholeFolderAndWhy) {
  const UnwritableCase& c = GetParam();
  Serve({});
  // Run as root, the tests cannot make a folder refuse writing by its mode.
  fs::path game = run_.gameDir() / "Quellmarch Game";
  if (c.readOnlyMount) {
    fs::create_directories(game);
    if (!testing_support::kPrivateMounts ||
        ::mount("tmpfs", game.c_str(), "tmpfs", MS_RDONLY, "size=65536") != 0) {
      GTEST_SKIP() << "no read-only tmpfs can be mounted here";
    }
  } else {
    ASSERT_TRUE(WriteFile(run_.gameDir() / "a file", "not a folder"));
    game = run_.gameDir() / "a file" / "Quellmarch Game";
  }
  const std::string folder = game.string();
  run_.OnWorker([folder] {
    LauncherModel& model = LauncherModel::Instance();
    model.settings.gamePath = Utf8ToWide(folder);
    model.PublishSettings();
    return 0;
  });
  ASSERT_TRUE(ui::LanguageTable::Instance().LoadFromFile(
      Utf8ToWide(std::string(QM_SOURCE_DIR) + "/resources/lang/en.ini")));
  LogLines log;
  run_.StartCheck(kGame);
  const bool ended = run_.TickUntilState(kExceptionState);
  if (c.readOnlyMount) ::umount2(game.c_str(), MNT_DETACH);
  ASSERT_TRUE(ended) << ErrorMessage() << ErrorDetail();
  std::vector<std::string> lines = log.Take("update: cannot write");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(folder + "/tmp_version_map.txt in " + folder + " ("), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("errno " + std::to_string(c.error)), std::string::npos) << lines[0];
  run_.SyncUi();
  const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  // Why, then the folder on a line of its own, whole.
  const std::wstring content = dialogs[0].box.content.value;
  EXPECT_EQ(content, L"The launcher cannot write to this folder (" + std::wstring(c.reason) +
                         L"). Please make it writable for your user account:\n" +
                         Utf8ToWide(folder))
      << WideToUtf8(content);
  EXPECT_EQ(dialogs[0].box.detail.value, L"Cannot write(tmp_version_map.txt)")
      << WideToUtf8(dialogs[0].box.detail.value);
  EXPECT_EQ(dialogs[0].box.button2.value, L"STRING_ERROR_RETRY");
  ui::LanguageTable::Instance().Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnwritableFolderTest,
    ::testing::Values(UnwritableCase{"ReadOnlyFileSystem", true, EROFS, L"read-only file system"},
                      UnwritableCase{"PathThroughAFile", false, ENOTDIR, L"not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace states_testing
