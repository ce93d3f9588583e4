// The file module: whole-count transfers under signals and short writes, replacements that never
// show a half file, and moves across file systems.
#include "base/files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/scoped_fd.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::atomic<int> g_signals{0};
void CountSignal(int) { g_signals.fetch_add(1, std::memory_order_relaxed); }

// A pipe between two threads, each pelted with a signal whose handler does not restart system
// calls: their reads and writes come back early with EINTR or with a partial count.
TEST(FileIoTest, TransfersSurviveSignalsAndShortCounts) {
  struct sigaction action {
  }, old{};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  g_signals = 0;

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  base::ScopedFd readEnd(fds[0]), writeEnd(fds[1]);
  std::string sent(8 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 4096);

  std::atomic<bool> done{false};
  bool wrote = false;
  std::thread writer([&] {
    wrote = base::WriteFully(writeEnd.get(), sent.data(), sent.size());
    writeEnd.reset();
  });
  const pthread_t writerHandle = writer.native_handle(), readerHandle = pthread_self();
  std::thread pelter([&] {
    while (!done.load()) {
      pthread_kill(writerHandle, SIGUSR1);
      pthread_kill(readerHandle, SIGUSR1);
      std::this_thread::yield();
    }
  });
  std::string received(sent.size() + 1, '\0');
  // Small reads make many system calls for the signals to land in.
  int64_t got = 0;
  for (;;) {
    const int64_t step = base::ReadFully(readEnd.get(), received.data() + got, 4093);
    ASSERT_GE(step, 0);
    got += step;
    if (step < 4093) break;
  }
  // The pelter stops before the writer's handle goes away.
  done = true;
  pelter.join();
  writer.join();
  sigaction(SIGUSR1, &old, nullptr);

  EXPECT_TRUE(wrote);
  ASSERT_EQ(got, static_cast<int64_t>(sent.size()));
  received.resize(static_cast<size_t>(got));
  EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
  RecordProperty("signals", g_signals.load());
}

// Readers see the old or the new file, whole; a writer killed at any moment leaves one of them.
TEST(FileIoTest, AtomicReplaceNeverShowsAHalfFile) {
  testing_support::ScopedTempDir temp;
  const std::string path = (temp.path() / "state.json").string();
  const std::string a(3 << 20, 'a'), b((2 << 20) + 7, 'b');
  ASSERT_TRUE(base::WriteFileAtomically(path, a));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);

  for (int delayMs : {0, 1, 5, 20, 60}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) base::WriteFileAtomically(path, i % 2 ? a : b);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    do {
      std::string now;
      ASSERT_TRUE(base::ReadFileToString(path, now));
      ASSERT_TRUE(now == a || now == b) << "read a file of " << now.size() << " bytes";
    } while (std::chrono::steady_clock::now() < until);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string last = Read(path);
    EXPECT_TRUE(last == a || last == b) << "killed after " << delayMs << " ms";
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the target keeps its permissions";
}

// A failed replacement keeps what was there and leaves no temporary file.
TEST(FileIoTest, FailedReplacementsKeepTheTarget) {
  testing_support::ScopedTempDir temp;
  const fs::path target = temp.path() / "target";
  Write(target, "old");
  fs::create_directory(temp.path() / "folder");
  Write(temp.path() / "folder" / "inside", "kept");
  const std::string large = (temp.path() / "large").string();
  Write(large, std::string(size_t{3} << 20, 'L'));
  const std::atomic<bool> stopped{true};
  struct Case {
    const char* what;
    bool ok;
  };
  const Case cases[] = {
      {"write into a missing folder",
       base::WriteFileAtomically((temp.path() / "no" / "such").string(), "x")},
      {"write over a folder", base::WriteFileAtomically((temp.path() / "folder").string(), "x")},
      {"copy a missing file",
       base::CopyFileReplacing((temp.path() / "missing").string(), target.string())},
      {"copy a folder",
       base::CopyFileReplacing((temp.path() / "folder").string(), target.string())},
      {"copy stopped", base::CopyFileReplacing(large, target.string(), &stopped)},
      {"move a missing file",
       base::MoveFileReplacing((temp.path() / "missing").string(), target.string())},
      {"empty target", base::WriteFileAtomically("", "x")},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.ok) << c.what;
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Read(temp.path() / "folder" / "inside"), "kept");
  EXPECT_TRUE(Leftovers(temp.path()).empty()) << Leftovers(temp.path()).front();

  std::string bytes = "unchanged";
  EXPECT_FALSE(base::ReadFileToString((temp.path() / "missing").string(), bytes));
  EXPECT_EQ(bytes, "unchanged");
  EXPECT_EQ(base::ReadRegularFile(target.string(), 2, bytes), base::ReadFileResult::kTooLarge);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(base::ReadRegularFile((temp.path() / "folder").string(), 100, bytes),
            base::ReadFileResult::kCannotOpen);
  EXPECT_EQ(base::ReadRegularFile(target.string(), 3, bytes), base::ReadFileResult::kOk);
  EXPECT_EQ(bytes, "old");
}

// Something other than a regular file where a file is expected is refused at once. Nothing ever
// writes to or reads from the FIFO, so a plain open of it waits forever; the watchdog frees a
// stuck opener by opening both ends, and the case fails.
TEST(FileIoTest, OnlyRegularFilesAreReadAndNoneIsWaitedOn) {
  testing_support::ScopedTempDir temp;
  const std::string fifo = (temp.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = (temp.path() / "target").string();
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> succeeds;
  };
  const Case cases[] = {
      {"open",
       [](const std::string& path) {
         base::ScopedFd fd(base::OpenForReading(path));
         return static_cast<bool>(fd);
       }},
      {"read whole",
       [](const std::string& path) {
         std::string text;
         return base::ReadFileToString(path, text);
       }},
      {"read bounded",
       [](const std::string& path) {
         std::string bytes;
         return base::ReadRegularFile(path, 100, bytes) == base::ReadFileResult::kOk;
       }},
      {"copy", [&](const std::string& path) { return base::CopyFileReplacing(path, target); }},
      {"open for writing",
       [](const std::string& path) {
         base::ScopedFd fd(base::OpenForWriting(path, true));
         return static_cast<bool>(fd);
       }},
  };
  constexpr auto kPatience = std::chrono::seconds(10);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + path);
      auto result = std::async(std::launch::async, c.succeeds, path);
      if (result.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after " << kPatience.count() << " s";
        base::ScopedFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        base::ScopedFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      }
      EXPECT_FALSE(result.get());
    }
  }
  EXPECT_FALSE(fs::exists(target));
}

// A rename cannot cross file systems; the move then copies beside the target and removes the
// source, keeping the source's permissions.
TEST(FileIoTest, MoveAcrossFileSystems) {
  testing_support::ScopedTempDir temp;
  struct stat here {};
  ASSERT_EQ(stat(temp.path().c_str(), &here), 0);
  std::string otherFolder;
  for (const char* candidate : {"/tmp", "/dev/shm"}) {
    struct stat there {};
    if (stat(candidate, &there) == 0 && there.st_dev != here.st_dev &&
        access(candidate, W_OK) == 0) {
      otherFolder = candidate;
      break;
    }
  }
  if (otherFolder.empty()) {
    GTEST_SKIP() << "/tmp, /dev/shm and " << temp.path() << " are on one file system";
  }
  const fs::path source = fs::path(otherFolder) / ("qm_move_" + std::to_string(getpid()));
  const fs::path target = temp.path() / "moved";
  Write(target, "old");
  Write(source, "from another file system");
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  EXPECT_TRUE(base::MoveFileReplacing(source.string(), target.string()));
  EXPECT_EQ(Read(target), "from another file system");
  EXPECT_FALSE(fs::exists(source));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(Leftovers(temp.path()).empty());
}

}  // namespace
