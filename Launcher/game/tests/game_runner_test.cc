// The player's own runner in front of the game: named as a shell would name it (a runner in a
// folder with a blank), and a start it fails told truly: the runner's last words on stderr in the
// log line, and a cause the player can mend where the launcher can tell. The runners here are
// scripts standing in for wine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/game_guard/stderr_tail.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "platform/named_lock.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Cause = GameStartOutcome::Cause;

constexpr char kGuard[] = QM_BINARY_DIR "/Launcher/game/qm-game-guard";
constexpr auto kPatience = std::chrono::seconds(60);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A Windows program as the guard tells one: "MZ", e_lfanew at 0x3c naming the "PE\0\0" after it.
std::string WindowsProgram() {
  std::string bytes(68, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3c] = 64;
  bytes.replace(64, 4, std::string("PE\0\0", 4));
  return bytes;
}

// What one start told its caller, and the log lines written meanwhile.
class Outcomes {
 public:
  Outcomes() {
    base::SetLogSinkForTesting([this](base::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      log_ += line + "\n";
    });
  }
  ~Outcomes() { base::SetLogSinkForTesting(nullptr); }
  Outcomes(const Outcomes&) = delete;
  Outcomes& operator=(const Outcomes&) = delete;

  GameStartCallback Callback() {
    return [this](const GameStartOutcome& outcome) {
      std::lock_guard<std::mutex> hold(lock_);
      outcomes_.push_back(outcome);
      changed_.notify_all();
    };
  }
  std::optional<GameStartOutcome> Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, kPatience, [this] { return !outcomes_.empty(); });
    if (outcomes_.empty()) return std::nullopt;
    return outcomes_.front();
  }
  std::string Log() {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<GameStartOutcome> outcomes_;
  std::string log_;
};

class GameRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    gameFolder_ = temp_.path() / "Quell march game";
    fs::create_directories(gameFolder_);
    std::ofstream(gameFolder_ / "DRUV.exe", std::ios::binary) << WindowsProgram();
    // The runner as Proton ships it: in a folder with a blank.
    runner_ = temp_.path() / "Proton 8.0" / "files" / "bin" / "wine";
    fs::create_directories(runner_.parent_path());
  }
  void TearDown() override {
    unsetenv("QLM_GAME_RUNNER");
    SetGameStartTimesForTesting(0, 0);
  }

  void WriteRunner(const std::string& body) {
    std::ofstream(runner_) << "#!/bin/sh\n" << body;
    fs::permissions(runner_, fs::perms::owner_all);
  }
  std::string Game() const { return (gameFolder_ / "DRUV.exe").string(); }

  // Runs the guard (from |app|) over the runner and the game as the launcher starts it, its stderr
  // kept in |errors| and, with |report|, its report pipe read whole; its exit status.
  int RunGuard(const fs::path& app, const fs::path& errors, std::string* report = nullptr) {
    int pipe[2] = {-1, -1};
    if (report && pipe2(pipe, O_CLOEXEC) != 0) return -1;
    const std::string guard = (app / "qm-game-guard").string();
    const std::string runner = runner_.string();
    const std::string game = Game();
    const pid_t child = fork();
    if (child == 0) {
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, STDERR_FILENO);
      if (report) {
        dup2(pipe[1], 3);
        execl(guard.c_str(), guard.c_str(), "--report-fd=3", "0", runner.c_str(), game.c_str(),
              nullptr);
      } else {
        execl(guard.c_str(), guard.c_str(), "0", runner.c_str(), game.c_str(), nullptr);
      }
      _exit(126);
    }
    if (report) {
      close(pipe[1]);
      char buffer[4096];
      for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) report->append(buffer, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) break;
      }
      close(pipe[0]);
    }
    int status = -1;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A launcher's folder of its own: the guard with a bridge beside it (a file standing for it).
  // A launcher's folder with the guard.
  fs::path AppWithGuard() {
    fs::path app = temp_.path() / "app";
    fs::create_directories(app);
    fs::copy_file(kGuard, app / "qm-game-guard", fs::copy_options::overwrite_existing);
    return app;
  }
  fs::path AppWithBridge() {
    fs::path app = AppWithGuard();
    std::ofstream(app / "qm-game-bridge.exe") << "stands for the bridge\n";
    return app;
  }

  testing_support::ScopedTempDir runtime_;
  testing_support::ScopedTempDir temp_;
  fs::path gameFolder_;
  fs::path runner_;
};

// $QLM_GAME_RUNNER as a player writes it for a shell: the runner's path with its blank quoted or
// escaped is one word, and a value no shell could split is one path as it stands.
TEST_F(GameRunnerTest, TheRunnerIsNamedAsAShellWouldNameIt) {
  struct Case {
    std::string value;
    std::vector<std::string> words;
  };
  const std::string path = runner_.string();
  const Case cases[] = {
      {"'" + path + "'", {path}},
      {"\"" + path + "\" --quiet", {path, "--quiet"}},
      {"/opt/Proton\\ 8.0/files/bin/wine", {"/opt/Proton 8.0/files/bin/wine"}},
      {"  wine64   --quiet ", {"wine64", "--quiet"}},
      {"", {}},
      {" /home/o'brien/wine ", {"/home/o'brien/wine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("QLM_GAME_RUNNER", c.value.c_str(), 1);
    EXPECT_EQ(GameRunnerFromEnvironment(), c.words);
  }
}

// The guard reads the runner as the launcher does: the game, a Windows program, gets its bridge
// through a runner in a folder with a blank, and the launcher hears that the game ran.
TEST_F(GameRunnerTest, ARunnerInAFolderWithABlankRunsTheGameAndItsBridge) {
  const fs::path log = temp_.path() / "runner.log";
  WriteRunner(
      "case \"$1\" in *qm-game-bridge.exe)\n"
      "  echo 'bridge started' >> '" +
      log.string() +
      "'\n"
      "  cat > /dev/null\n"
      "  exit 0;;\n"
      "esac\n"
      "echo \"game ran: $1\" >> '" +
      log.string() + "'\n");
  setenv("QLM_GAME_RUNNER", ("'" + runner_.string() + "'").c_str(), 1);
  const std::vector<std::string> runner = GameRunnerFromEnvironment();
  ASSERT_EQ(runner, std::vector<std::string>{runner_.string()});

  const fs::path app = AppWithBridge();
  EXPECT_EQ(RunGuard(app, temp_.path() / "guard.err"), 0) << ReadText(temp_.path() / "guard.err");
  EXPECT_EQ(CountOf(ReadText(log), "bridge started"), 1) << ReadText(log);
  EXPECT_EQ(CountOf(ReadText(log), "game ran: " + Game()), 1) << ReadText(log);

  Outcomes outcomes;
  fs::remove(log);
  ASSERT_TRUE(
      StartGameProcess(runner, gameFolder_.wstring(), "m", "", L"", 0, outcomes.Callback()));
  const std::optional<GameStartOutcome> outcome = outcomes.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->started) << outcome->reason;
  EXPECT_EQ(CountOf(ReadText(log), "game ran: " + Game()), 1) << ReadText(log);
}

// A runner that is not there: the guard's lines name the runner, the file that is missing, not
// the bridge it was to run.
TEST_F(GameRunnerTest, AMissingRunnerIsNamedAsTheFileThatIsMissing) {
  setenv("QLM_GAME_RUNNER", ("'" + runner_.string() + "'").c_str(), 1);
  const fs::path app = AppWithBridge();
  const fs::path errors = temp_.path() / "guard.err";
  EXPECT_EQ(RunGuard(app, errors), 127);
  const std::string said = ReadText(errors);
  EXPECT_GE(CountOf(said, "cannot start " + runner_.string()), 2) << said;  // bridge and game
  EXPECT_EQ(CountOf(said, "No such file or directory"), CountOf(said, "cannot start")) << said;
  EXPECT_EQ(said.find("qm-game-bridge.exe: No such file"), std::string::npos) << said;
}

// The guard passes the game's stderr on and tells the launcher its last lines before the game's
// end: a runner says there why it could not run the game.
TEST_F(GameRunnerTest, TheGuardTellsTheGamesLastLinesOnStderrAndPassesAllOn) {
  WriteRunner(
      "for i in 1 2 3 4 5 6 7; do echo \"line $i\" >&2; done\n"
      "printf 'no newline at the end' >&2\n"
      "exit 3\n");
  const fs::path app = AppWithGuard();
  std::string report;
  const fs::path errors = temp_.path() / "guard.err";
  EXPECT_EQ(RunGuard(app, errors, &report), 0);
  EXPECT_EQ(report,
            "started\n"
            "said line 4\n"
            "said line 5\n"
            "said line 6\n"
            "said line 7\n"
            "said no newline at the end\n"
            "ended 3\n");
  const std::string passedOn = ReadText(errors);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(CountOf(passedOn, "line " + std::to_string(i) + "\n"), 1) << passedOn;
  }
  EXPECT_EQ(CountOf(passedOn, "no newline at the end"), 1) << passedOn;
}

// A game that floods its stderr (200 KB in a moment, as a stand-in wrote 200 KB/s) fills the
// launcher's log only within the guard's budget, which then says how much it held back; the last
// lines still reach the launcher for the failed start's reason.
TEST_F(GameRunnerTest, TheGamesStderrIsPassedOnWithinABudgetAndItsLastLinesStillTold) {
  constexpr int kFloodLines = 2000;  // of 100 bytes each
  WriteRunner("i=0; while [ $i -lt " + std::to_string(kFloodLines) +
              " ]; do printf '%099d\n' $i >&2; i=$((i+1)); done\n"
              "echo 'wine: the last word' >&2\n"
              "exit 3\n");
  const fs::path app = AppWithGuard();
  std::string report;
  const fs::path errors = temp_.path() / "guard.err";
  EXPECT_EQ(RunGuard(app, errors, &report), 0);
  EXPECT_NE(report.find("said wine: the last word\nended 3\n"), std::string::npos) << report;
  const std::string passedOn = ReadText(errors);
  // The budget, a line cut at its edge and the note of what was held back.
  EXPECT_LE(passedOn.size(), StderrTail::kPassedBytesPerPeriod + 1024) << passedOn.size();
  EXPECT_EQ(passedOn.rfind(std::string(99, '0') + "\n", 0), 0u) << passedOn.substr(0, 200);
  EXPECT_EQ(CountOf(passedOn, "bytes of the game's stderr were not passed on"), 1)
      << passedOn.substr(passedOn.size() - std::min<size_t>(passedOn.size(), 400));
}

// Each failed start the player can mend is told as such, the runner's own words in the log line;
// the rest keeps the game's notice.
TEST_F(GameRunnerTest, AFailedStartSaysWhyWhereTheLauncherCanTell) {
  const fs::path prefix = temp_.path() / "root's prefix";
  struct Case {
    const char* name;
    std::string runnerBody;  // empty: no runner at all
    fs::perms perms;
    Cause cause;
    std::string subject;
    std::string logged;  // a part of the log line
  };
  const Case cases[] = {
      {"a runner that is not there", "", fs::perms::none, Cause::kRunnerMissing, runner_.string(),
       "cannot start " + runner_.string() + ": No such file or directory"},
      {"a runner that may not be run", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write,
       Cause::kRunnerMissing, runner_.string(), "Permission denied"},
      {"wine in a prefix that is not the player's",
       "echo \"wine: '" + prefix.string() + "' is not owned by you\" >&2\nexit 1\n",
       fs::perms::owner_all, Cause::kPrefixNotOwned, prefix.string(),
       "exit status 1; it said: \"wine: '" + prefix.string() + "' is not owned by you\""},
      {"a runner that cannot run the game",
       "echo 'wine: Bad EXE format for Z:\\DRUV.exe.' >&2\necho 'second word' >&2\nexit 53\n",
       fs::perms::owner_all, Cause::kGame, "",
       "exit status 53; it said: \"wine: Bad EXE format for Z:\\DRUV.exe.\" / \"second word\""},
  };
  // Copies named like the game run from other folders, and neither holds a mutex of the game's,
  // so neither is blamed for a failure: a native program (another launcher's stand-in), and one
  // that looks run by wine (it maps a library from a "wine" folder) in a prefix of its own
  // (another launcher's game, or another test's).
  const fs::path wineLibrary = temp_.path() / "lib" / "wine" / "libz.so.1";
  fs::create_directories(wineLibrary.parent_path());
  fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", wineLibrary);
  const std::string preload = "LD_PRELOAD=" + wineLibrary.string();
  const std::string otherPrefix = "WINEPREFIX=" + (temp_.path() / "other-prefix").string();
  struct Copy {
    const char* folder;
    std::vector<const char*> environment;
  };
  const Copy copies[] = {{"elsewhere", {}},
                         {"other-prefix", {preload.c_str(), otherPrefix.c_str()}}};
  struct EndCopies {
    std::vector<pid_t> pids;
    ~EndCopies() {
      for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } endCopies;
  for (const Copy& copy : copies) {
    const fs::path program = temp_.path() / copy.folder / "DRUV.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    std::vector<const char*> environment = copy.environment;
    environment.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execle(program.c_str(), program.c_str(), "600", nullptr, environment.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    endCopies.pids.push_back(pid);
  }
  // Each has mapped what it preloads before the first start looks at it: the loader maps the C
  // library after the preloaded ones.
  for (pid_t pid : endCopies.pids) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string maps;
    while (maps.find("libc.so") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
      maps.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(maps.find("libc.so"), std::string::npos) << pid;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(runner_);
    if (!c.runnerBody.empty()) {
      WriteRunner(c.runnerBody);
      fs::permissions(runner_, c.perms);
    }
    Outcomes outcomes;
    StartGameProcess({runner_.string()}, gameFolder_.wstring(), "m", "", L"", 0,
                     outcomes.Callback());
    const std::optional<GameStartOutcome> outcome = outcomes.Wait();
    ASSERT_TRUE(outcome);
    // Told only once its guard has let go of the game: a START the player presses at once after
    // mending the runner must not meet "the game runs already".
    EXPECT_FALSE(platform::NamedLock::IsHeld(kGameInstanceLock));
    EXPECT_FALSE(outcome->started);
    EXPECT_EQ(outcome->cause, c.cause) << outcome->reason;
    EXPECT_EQ(outcome->subject, c.subject);
    const std::string log = outcomes.Log();
    EXPECT_EQ(CountOf(log, "game start failed"), 1) << log;
    EXPECT_EQ(CountOf(log, c.logged), 1) << log;
  }

  // A runner looked up in PATH, as the start looks for it.
  SCOPED_TRACE("in PATH");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", runner_.parent_path().c_str(), 1);
  fs::remove(runner_);
  const fs::path ran = temp_.path() / "ran";
  for (bool present : {false, true}) {
    if (present) WriteRunner(": > '" + ran.string() + "'\n");
    Outcomes outcomes;
    StartGameProcess({"wine"}, gameFolder_.wstring(), "m", "", L"", 0, outcomes.Callback());
    const std::optional<GameStartOutcome> outcome = outcomes.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->started, present);
    EXPECT_EQ(outcome->cause, present ? Cause::kGame : Cause::kRunnerMissing);
    EXPECT_EQ(outcome->subject, present ? "" : "wine");
  }
  EXPECT_TRUE(fs::exists(ran));
  setenv("PATH", oldPath.c_str(), 1);
}

// Without the launcher's guard (or, for a Windows game under the player's runner, without the
// bridge beside the guard) the game is not started unguarded: the start fails at once, naming the
// missing file for the player's notice, and the runner never runs.
TEST_F(GameRunnerTest, AStartWithoutTheGuardOrTheBridgeSaysWhichFileIsMissing) {
  const fs::path ran = temp_.path() / "ran";
  WriteRunner(": > '" + ran.string() + "'\n");
  setenv("QLM_GAME_RUNNER", ("'" + runner_.string() + "'").c_str(), 1);
  const fs::path app = temp_.path() / "app";
  const struct {
    const char* name;
    const char* removed;  // from the launcher's folder
  } cases[] = {{"no guard", "qm-game-guard"}, {"no bridge", "qm-game-bridge.exe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppWithBridge();
    fs::remove(app / c.removed);
    SetGameGuardForTesting((app / "qm-game-guard").string());
    Outcomes outcomes;
    EXPECT_FALSE(StartGameProcess({runner_.string()}, gameFolder_.wstring(), "m", "", L"", 0,
                                  outcomes.Callback()));
    const std::optional<GameStartOutcome> outcome = outcomes.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->started);
    EXPECT_EQ(outcome->cause, Cause::kLauncherFileMissing);
    EXPECT_EQ(outcome->subject, (app / c.removed).string());
    EXPECT_EQ(CountOf(outcomes.Log(), "game start failed: the launcher's " +
                                          (app / c.removed).string() + " is missing"),
              1)
        << outcomes.Log();
  }
  SetGameGuardForTesting("");
  // Nothing was started at all (the start said so by returning false).
  EXPECT_FALSE(fs::exists(ran));
}

}  // namespace
