// A browser that stalls at its start, dies while in use, or dies at every start: the runtime
// starts it again a bounded number of times, one log line each time, and the pages it lost come
// back. The browser is a stand-in script that does, at each start, what the test's plan says:
// stall (never answer), exit, or run the real headless shell.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/tests/line_log.h"
#include "browser/runtime/tests/recording_client.h"
#include "browser/runtime/tests/tiny_http_server.h"
#include "testing/temp_dir.h"

namespace {

using cef_runtime_testing::LineLog;
using cef_runtime_testing::RecordingClient;
using cef_runtime_testing::TinyHttpServer;

constexpr char kShell[] = "/usr/lib/chromium/chromium-headless-shell";
constexpr char kPage[] = "<html><body style='background:#2a9d8f'>the page</body></html>";
// What a restart and the end of the tries write (the runtime's own words).
constexpr char kRestartLine[] = "starting it again in";
constexpr char kGiveUpLine[] = "not starting it again";

class BrowserRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetLogSinkForTesting([this](base::LogLevel, const std::string& line) {
      if (line.find("[browser-runtime]") != std::string::npos) log_.Add(line);
    });
    server_ = std::make_unique<TinyHttpServer>(std::map<std::string, std::string>{{"/", kPage}});
  }

  void TearDown() override {
    CefShutdown();
    base::SetLogSinkForTesting(nullptr);
    // Nothing a start left behind outlives the runtime: every start ran in a process group of its
    // own, ended with its browser.
    // (Bounded, a safety net: the last of a group may still be on its way out.)
    for (pid_t group : Groups()) {
      for (int i = 0; i < 500 && ::kill(-group, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_NE(::kill(-group, 0), 0) << "group " << group << " lives";
    }
  }

  // Starts the runtime on the stand-in, which does plan[i] at its start i (the last entry from
  // then on): "stall", "exit" or "shell".
  bool Start(const std::vector<std::string>& plan, int handshake_timeout_ms, int restart_limit,
             int restart_delay_ms = 50) {
    {
      std::ofstream out(home_.dir() + "plan");
      for (const std::string& step : plan) out << step << "\n";
    }
    const std::string stand_in = home_.dir() + "stand-in";
    {
      std::ofstream out(stand_in);
      out << "#!/bin/sh\n"
          << "dir='" << home_.dir() << "'\n"
          << "echo $$ >> \"$dir/groups\"\n"
          << "n=$(wc -l < \"$dir/groups\")\n"
          << "step=$(sed -n \"${n}p\" \"$dir/plan\")\n"
          << "[ -n \"$step\" ] || step=$(tail -n 1 \"$dir/plan\")\n"
          << "case \"$step\" in\n"
          << "  stall) exec sleep 600 ;;\n"
          << "  exit) exit 3 ;;\n"
          << "  *) exec " << kShell << " \"$@\" ;;\n"
          << "esac\n";
    }
    ::chmod(stand_in.c_str(), 0700);
    CefSettings settings;
    settings.browser_path = stand_in;
    settings.cache_path = home_.dir() + "profile";
    settings.log_file = home_.dir() + "cef.log";
    settings.extra_environment = {"HOME=" + home_.dir(),
                                  "XDG_CONFIG_HOME=" + home_.dir() + "config",
                                  "XDG_CACHE_HOME=" + home_.dir() + "cache"};
    settings.extra_arguments = {"--disable-gpu", "--disable-quic"};
    settings.handshake_timeout_ms = handshake_timeout_ms;
    settings.restart_delay_ms = restart_delay_ms;
    settings.restart_limit = restart_limit;
    return CefInitialize(CefMainArgs(), settings, nullptr, nullptr);
  }

  // The stand-in's starts so far, each by its process id (its process group's too).
  std::vector<pid_t> Groups() {
    std::vector<pid_t> groups;
    std::ifstream in(home_.dir() + "groups");
    for (pid_t pid = 0; in >> pid;) groups.push_back(pid);
    return groups;
  }

  // Runtime lines holding `text` so far.
  int Lines(const std::string& text) {
    int n = 0;
    for (const std::string& line : log_.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  // Waits (bounded, a safety net) for a runtime line holding `text`.
  bool WaitForLine(const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
      if (Lines(text) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  CefRefPtr<RecordingClient> Open() {
    CefRefPtr<RecordingClient> client = new RecordingClient(200, 120);
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    EXPECT_TRUE(
        CefBrowserHost::CreateBrowser(info, client.get(), server_->Url("/"), CefBrowserSettings()));
    return client;
  }

  testing_support::ScopedTempDir home_;
  std::unique_ptr<TinyHttpServer> server_;
  LineLog log_;
};

TEST_F(BrowserRestartTest, AStartThatStallsIsTriedAgainAndThePageLoads) {
  // Room for a real shell slow to answer on a busy machine: each start again waits twice as long.
  ASSERT_TRUE(Start({"stall", "shell"}, 1500, 5));
  CefRefPtr<RecordingClient> client = Open();
  // The second start answers (each start again waits longer for it); the page asked for before
  // the stall loads there, its client never told of a close.
  EXPECT_EQ(client->WaitFor("end", 0, std::chrono::seconds(60)), "end 200");
  EXPECT_TRUE(CefIsRunning());
  EXPECT_FALSE(client->Has("closed"));
  // One line for each start again, the first naming the stall.
  const int starts = static_cast<int>(Groups().size());
  EXPECT_GE(starts, 2);
  EXPECT_EQ(Lines(kRestartLine), starts - 1);
  EXPECT_EQ(Lines("did not answer within 1500 ms; starting it again"), 1);
  const cef_runtime::PaintFramePtr frame = client->WaitForFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 200);
}

TEST_F(BrowserRestartTest, ABrowserKilledAfterItsPageLoadedComesBackWithThePage) {
  ASSERT_TRUE(Start({"shell"}, 10000, 3));
  CefRefPtr<RecordingClient> client = Open();
  ASSERT_EQ(client->WaitFor("end", 0, std::chrono::seconds(60)), "end 200");
  const pid_t first = cef_runtime::BrowserProcessId();
  ASSERT_GT(first, 0);
  const std::size_t before = client->Mark();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // The client hears its browser close, gets a new one, and the page loads there again.
  EXPECT_EQ(client->WaitFor("closed", before), "closed");
  EXPECT_EQ(client->WaitFor("created", before, std::chrono::seconds(60)), "created");
  EXPECT_EQ(client->WaitFor("address", before), "address " + server_->Url("/"));
  EXPECT_EQ(client->WaitFor("end", before), "end 200");
  ASSERT_TRUE(client->browser());
  const int frames = client->frame_count();
  client->browser()->GetHost()->Invalidate(PET_VIEW);
  EXPECT_TRUE(client->WaitForFrame(frames));
  EXPECT_TRUE(CefIsRunning());
  const pid_t second = cef_runtime::BrowserProcessId();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(Groups().size(), 2u);
  EXPECT_EQ(Lines(kRestartLine), 1);
  EXPECT_EQ(Lines("ended (killed by signal 9); starting it again"), 1);
  EXPECT_EQ(Lines("1 page(s) to make again"), 1);
}

TEST_F(BrowserRestartTest, ABrowserThatDiesAtEveryStartIsGivenUpAfterTheBound) {
  ASSERT_TRUE(Start({"exit"}, 10000, 3));
  CefRefPtr<RecordingClient> client = Open();
  ASSERT_TRUE(WaitForLine(kGiveUpLine));
  EXPECT_FALSE(CefIsRunning());
  EXPECT_EQ(Groups().size(), 4u) << "the first start and three more";
  EXPECT_EQ(Lines(kRestartLine), 3);
  EXPECT_EQ(Lines(kGiveUpLine), 1);
  EXPECT_EQ(Lines("ended (exit status 3)"), 4);
  // The page was never made, so its client hears nothing; nothing more is made.
  EXPECT_TRUE(client->Lines().empty());
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(CefWindowInfo(), client.get(), server_->Url("/"),
                                             CefBrowserSettings()));
}

TEST_F(BrowserRestartTest, AShutdownWhileTheBrowserWaitsToStartAgainEndsAtOnce) {
  // A minute's delay before the second start: a shutdown that waited for it would take as long.
  ASSERT_TRUE(Start({"stall"}, 200, 3, 60000));
  CefRefPtr<RecordingClient> client = Open();
  ASSERT_TRUE(WaitForLine(kRestartLine));
  CefShutdown();
  EXPECT_FALSE(CefIsRunning());
  EXPECT_EQ(Groups().size(), 1u);
  EXPECT_TRUE(client->Lines().empty());
}

}  // namespace
