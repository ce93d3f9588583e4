/*
 * Checks the log macro by capturing finished lines in memory: the fixture installs a sink before
 * each test, and afterwards removes it and sets the minimum level to kInfo, so one test's settings
 * do not reach the next.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::LogLevel;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetLogSinkForTesting([this](LogLevel level, const std::string& line) {
      lines.push_back({level, line});
    });
  }
  void TearDown() override {
    // The sink captures this fixture, so it has to go before the fixture is destroyed.
    base::SetLogSinkForTesting({});
    base::SetMinLogLevel(LogLevel::kInfo);
  }
  std::vector<std::pair<LogLevel, std::string>> lines;
};

TEST_F(LoggingTest, WritesLevelThreadAndPlaceAndSkipsLevelsBelowTheMinimum) {
  base::SetMinLogLevel(LogLevel::kWarning);
  QM_LOG(kInfo, "not written %d", 1);
  QM_LOG(kWarning, "written %s", "twice");
  // The percent sign arrives inside an argument, so it must come out verbatim.
  QM_LOG(kError, "%s", "100% literal");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, LogLevel::kWarning);
  EXPECT_NE(lines[0].second.find(" W tid"), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find("logging_test.cc:"), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find("] written twice"), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[1].second.find("] 100% literal"), std::string::npos) << lines[1].second;
}

TEST_F(LoggingTest, ALongMessageIsCutNotOverrun) {
  std::string huge(100000, 'x');
  QM_LOG(kError, "%s", huge.c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].second.size(), 5000u);
}

}  // namespace
