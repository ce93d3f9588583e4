#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Launcher/util/file_util.h"
#include "testing/temp_dir.h"

// Runs a test inside a fresh launcher folder: the working directory is a temporary folder holding
// an empty "save" folder, as start-up leaves it.
class LauncherFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    previous_ = cwd;
    ASSERT_EQ(chdir(temp_.path().c_str()), 0);
    MakeDirs(std::string("./save"));
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }

  std::string Read(const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadFileToString(path, text)) << path;
    return text;
  }
  void Write(const std::string& path, const std::string& text) {
    std::string folder, name;
    if (SplitPath(path, folder, name)) MakeDirs(folder);
    ASSERT_TRUE(WriteStringToFile(path, text)) << path;
  }
  std::string dir() const { return temp_.dir(); }

 private:
  testing_support::ScopedTempDir temp_;
  std::string previous_;
};
