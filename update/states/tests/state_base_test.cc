/*
 * Checks the small helpers that the update states share: patch addresses, error texts, reading a
 * map's version, the routing of replies, and file moves. Most cases call a function directly and
 * compare its result, without servers or a window. The routing test is the exception: it puts
 * recording states into the shared LauncherModel and has its own thread play the worker, so it
 * must clear both again at its end. The file tests work in temporary folders and count what is
 * left there, which shows that no temporary file stays behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "base/files/file_io.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "testing/temp_dir.h"
#include "update/states/error_dialog.h"
#include "update/states/map_version.h"
#include "update/states/stage_files.h"
#include "update/states/state_routing.h"
#include "update/states/tests/content_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(PatchUrlTest, StageVersionAndName) {
  struct Case {
    UpdateStage stage;
    std::string launcherVersion, gameVersion, name, expected;
  };
  const std::vector<Case> cases = {
      {UpdateStage::Launcher, "1.0.0", "10077_5_3", "patch_list.txt",
       "patchs/1_0_0/patch_list.txt"},
      {UpdateStage::Game, "1.0.0", "10077_5_3", "patch_list.txt",
       "patchs/10077_5_3/patch_list.txt"},
      {UpdateStage::Game, "1.0.0", "1.2", "DRUV.exe.patch", "patchs/1.2/DRUV.exe.patch"},
      {UpdateStage::Game, "1.0.0", "", "x", "patchs//x"},
      {UpdateStage::Launcher, "", "v", "x", "patchs//x"},
  };
  // A model of the test's own, so the shared instance keeps its versions.
  LauncherModel model;
  for (const Case& c : cases) {
    model.launcherVersion = c.launcherVersion;
    model.localGameVersion = c.gameVersion;
    EXPECT_EQ(PatchUrl(model, c.stage, c.name), c.expected);
  }
}

// A code other than 0 goes on a line of its own before the message, and a detail that is not empty
// follows in brackets. With code 0 the first line is dropped, and with an empty detail the
// brackets are.
TEST(ErrorDetailTextTest, CodeMessageAndDetail) {
  EXPECT_EQ(ErrorDetailText(-3, "M", "D"), L"-3\nM(D)");
  EXPECT_EQ(ErrorDetailText(0, "M", ""), L"M");
  EXPECT_EQ(ErrorDetailText(0, "Invalid DlcAddr", "{}"), L"Invalid DlcAddr({})");
  EXPECT_EQ(ErrorDetailText(-1, "", ""), L"-1\n");
  // A megabyte reply is cut before it reaches a dialog.
  EXPECT_LE(CapErrorText(std::string(1 << 20, 'x')).size(), kMaxErrorDetailBytes + 3);
}

// The flag of VersionMapText picks the wrapped or the flat shape. A version that is a path such as
// ../x, one that is a number, and text that is not JSON all give an empty string rather than an
// error.
TEST(MapVersionTest, BothShapesGiveTheVersion) {
  using states_testing::FileSet;
  using states_testing::VersionMapText;
  const FileSet files = {{"a.txt", "a"}};
  EXPECT_EQ(MapTextVersion(VersionMapText("10077_2_0", files, true)), "10077_2_0");
  EXPECT_EQ(MapTextVersion(VersionMapText("10077_2_0", files, false)), "10077_2_0");
  EXPECT_EQ(MapTextVersion(R"({"version":"../x"})"), "");
  EXPECT_EQ(MapTextVersion(R"({"version":5})"), "");
  EXPECT_EQ(MapTextVersion("not json"), "");
}

// A state that records the replies routed to it.
class RecordingState : public State {
 public:
  // The log belongs to the test and is shared by both states, so it must outlive them. It keeps
  // the order in which replies arrive.
  RecordingState(int type, UpdateStage stage, std::vector<std::string>* log)
      : State(stage), type_(type), log_(log) {}
  int GetType() const override { return type_; }
  void OnEnter(State*) override {}
  void Update() override {}
  void OnExit(State*) override {}
  void OnDataReceived(int, const std::string& url, const char*, int, const std::string&) override {
    log_->push_back(url);
  }
  void OnFileDownloaded(int, const std::string& path, const std::string&) override {
    log_->push_back(path);
  }

 private:
  int type_;
  std::vector<std::string>* log_;
};

TEST(RoutingTest, RepliesReachOnlyTheStateThatAsked) {
  base::SetThreadRoleForTesting(kMiscThreadId);  // this test's thread plays the worker
  LauncherModel& model = LauncherModel::Instance();
  std::vector<std::string> log;
  auto owned = std::make_unique<RecordingState>(kDownloadFilesState, UpdateStage::Launcher, &log);
  // The model takes ownership with SetState, so this plain pointer is good only until the next
  // SetState replaces the state.
  RecordingState* launcherDownload = owned.get();
  model.SetState(std::move(owned));
  // Taken while the state is still current. The low four bits hold the state type, and the rest
  // must tell one state from another of the same type.
  const int oldUser = RequestUser(*launcherDownload);
  EXPECT_EQ(oldUser & 0xf, kDownloadFilesState);
  // The same type in the other stage replaces it; the old transfers' replies must not arrive.
  owned = std::make_unique<RecordingState>(kDownloadFilesState, UpdateStage::Game, &log);
  RecordingState* gameDownload = owned.get();
  model.SetState(std::move(owned));
  ASSERT_EQ(model.currentState(), gameDownload);
  // Both states have the type kDownloadFilesState, so a comparison of types alone would deliver
  // these late replies to the game stage's state.
  RouteFileDownloaded(oldUser, 0, "late", "");
  RouteDataReceived(oldUser, 0, "late", nullptr, 0, "");
  RouteDownloadSpeed(oldUser, 100.0);
  const int currentUser = RequestUser(*gameDownload);
  RouteFileDownloaded(currentUser, 0, "current", "");
  // The bare type lacks the bits that identify the state, so it is dropped although the type
  // matches the current state.
  RouteDataReceived(kDownloadFilesState, 0, "type only", nullptr, 0, "");
  EXPECT_EQ(log, std::vector<std::string>{"current"});
  model.SetState(nullptr);
  // This number was valid a moment ago, but with no current state the reply has nowhere to go and
  // the log stays at one entry.
  RouteFileDownloaded(currentUser, 0, "after the state left", "");
  EXPECT_EQ(log.size(), 1u);
  // Takes the worker role away again, so later tests on this thread do not inherit it.
  base::SetThreadRoleForTesting(-1);
}

TEST(FileMovesTest, MovesAndCopiesReplaceWholeFiles) {
  testing_support::ScopedTempDir dir;
  const std::string target = (dir.path() / "target.bin").string();
  ASSERT_TRUE(states_testing::WriteFile(target, "old"));
  const std::string local = (dir.path() / "local.bin").string();
  ASSERT_TRUE(states_testing::WriteFile(local, "same fs"));
  EXPECT_TRUE(base::MoveFileReplacing(local, target));
  EXPECT_EQ(states_testing::ReadFile(target), "same fs");
  EXPECT_FALSE(fs::exists(local));

  // A failed copy leaves the target and no temporary file.
  EXPECT_FALSE(base::CopyFileReplacing((dir.path() / "missing").string(), target));
  EXPECT_FALSE(base::MoveFileReplacing((dir.path() / "missing").string(), target));
  EXPECT_EQ(states_testing::ReadFile(target), "same fs");
  // Only target.bin may remain. A temporary file left by the move or by either failed call would
  // raise the count to 2.
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

TEST(FileMovesTest, MoveAcrossFileSystemsCopiesAndRemovesTheSource) {
  testing_support::ScopedTempDir dir;
  // /dev/shm is a tmpfs: a rename from there fails with EXDEV and the copy takes over.
  struct stat shm {
  }, tmp{};
  // The copy path is reached only when the two folders have different device numbers; on one file
  // system a plain rename would succeed and prove nothing here.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on another file system than " << dir.path();
  }
  const std::string target = (dir.path() / "target.bin").string();
  ASSERT_TRUE(states_testing::WriteFile(target, "old"));
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const std::string other = "/dev/shm/qm_states_move_" + std::to_string(getpid());
  ASSERT_TRUE(states_testing::WriteFile(other, "other fs"));
  EXPECT_TRUE(base::MoveFileReplacing(other, target));
  EXPECT_EQ(states_testing::ReadFile(target), "other fs");
  EXPECT_FALSE(fs::exists(other));
  // Counts the target's folder, where one regular file means that the copy left nothing beside the
  // finished target.
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

}  // namespace
