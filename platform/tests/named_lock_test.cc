#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace platform {
namespace {

// Another process that takes the lock and keeps it until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      NamedLock lock(name);
      char result = lock.TryAcquire() ? 'y' : 'n';
      if (write(ready[1], &result, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char result = 0;
    acquired_ = read(ready[0], &result, 1) == 1 && result == 'y';
    close(ready[0]);
  }
  ~LockHolder() { Kill(); }
  // Ends the holder the hard way: no chance to release anything itself.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  bool acquired() const { return acquired_; }

 private:
  pid_t pid_ = 0;
  bool acquired_ = false;
};

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1); }
  testing_support::ScopedTempDir temp_;
};

TEST_F(NamedLockTest, OneHolderAtATimeAndReleasedWhenTheHolderDies) {
  LockHolder other("_Druv_Instance_");
  ASSERT_TRUE(other.acquired());
  EXPECT_TRUE(NamedLock::IsHeld("_Druv_Instance_"));
  NamedLock mine("_Druv_Instance_");
  EXPECT_FALSE(mine.TryAcquire());

  other.Kill();
  EXPECT_FALSE(NamedLock::IsHeld("_Druv_Instance_"));
  EXPECT_TRUE(mine.TryAcquire());
  // A second holder in the same process is refused as well.
  NamedLock again("_Druv_Instance_");
  EXPECT_FALSE(again.TryAcquire());
}

TEST_F(NamedLockTest, LookingNeitherTakesNorCreates) {
  const std::string path = NamedLock::PathFor("_Druv_Instance_");
  EXPECT_EQ(path, temp_.path().string() + "/_Druv_Instance_.lock");
  EXPECT_FALSE(NamedLock::IsHeld("_Druv_Instance_"));
  EXPECT_FALSE(std::filesystem::exists(path));

  // With the file left behind by an earlier holder, a look still leaves it free for a starter.
  { LockHolder earlier("_Druv_Instance_"); }
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(NamedLock::IsHeld("_Druv_Instance_"));
  LockHolder starter("_Druv_Instance_");
  EXPECT_TRUE(starter.acquired());
}

TEST_F(NamedLockTest, LookingAtALockOfThisProcessKeepsIt) {
  NamedLock mine("_QLM_LAUNCHER_JAPAN");
  ASSERT_TRUE(mine.TryAcquire());
  EXPECT_TRUE(NamedLock::IsHeld("_QLM_LAUNCHER_JAPAN"));
  LockHolder other("_QLM_LAUNCHER_JAPAN");
  EXPECT_FALSE(other.acquired());
  mine.Release();
  EXPECT_FALSE(NamedLock::IsHeld("_QLM_LAUNCHER_JAPAN"));
}

TEST_F(NamedLockTest, FallsBackToTheTemporaryFolderPerUser) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", temp_.path().c_str(), 1);
  EXPECT_EQ(NamedLock::PathFor("a/b"),
            temp_.path().string() + "/a_b-" + std::to_string(getuid()) + ".lock");
  NamedLock lock("a/b");
  EXPECT_TRUE(lock.TryAcquire());
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace platform
