/*
 * Sends reports through the real reporter and download manager to local servers and checks the
 * requests they log. The fixture starts the servers, gives the reporter a fixed clock and machine,
 * and runs a worker thread that creates, uses and destroys the download manager. A Track call
 * posts to that worker; queued bodies then wait for SendNextQueuedReport, while immediate ones go
 * out by themselves, through the separate sender if one is set. The reporter is a single shared
 * instance, so the pointers and environment given to it must be taken back after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/model/launcher_model.h"
#include "analytics/analytics_event_ids.h"
#include "analytics/analytics_reporter.h"
#include "analytics/analytics_reports.h"
#include "analytics/report_sender.h"
#include "base/framework_thread.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "testing/servers/local_servers.h"
#include "testing/temp_dir.h"
#include "update/download/downloader.h"

namespace {

constexpr char kToken[] = "0123456789abcdef01234567";

// The worker thread of the launcher, registered under its id, with the download manager it owns.
class Worker : public base::FrameworkThread {
 public:
  Worker() : base::FrameworkThread("AnalyticsWorker") {}
  // Stopped here and not left to the base class: once this destructor has finished, the Cleanup
  // override below can no longer be reached by a virtual call.
  ~Worker() override { Stop(); }

  // Runs `work` on the worker and waits for it.
  void RunAndWait(std::function<void()> work) {
    std::promise<void> done;
    // The references stay valid because the caller waits below. If the post is refused, the ASSERT
    // returns before that wait, which would never end. Do not call this from the worker itself, as
    // it would wait for its own task.
    ASSERT_TRUE(base::ThreadRegistry::PostTask(kMiscThreadId, [&] {
      work();
      done.set_value();
    }));
    done.get_future().wait();
  }

 protected:
  // Tasks are posted by this id, so RunAndWait works only between this registration and its
  // removal in Cleanup.
  void Init() override { base::ThreadRegistry::RegisterCurrentThread(kMiscThreadId); }
  void Cleanup() override { base::ThreadRegistry::UnregisterCurrentThread(); }
};

MachineFacts FixedFacts() {
  MachineFacts facts;
  facts.machineGuid = "3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37";
  facts.cpuName = "Test CPU @ 3.00GHz";
  facts.osVersion = "12.6.1.0-13-amd64";
  facts.productName = "Debian GNU/Linux 12 (bookworm)";
  facts.country = "JP";
  facts.hasCountry = true;
  return facts;
}

class AnalyticsReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::LocalServers::Options options;
    options.pythonRoots.push_back(root_.path());
    ASSERT_TRUE(servers_.Start(options)) << servers_.error();
    config_.caFile = servers_.caFile();
    config_.saveDir = work_.dir() + "save";
    config_.gateServers = {};
    // The URL already has a query; the first test checks that it arrives unchanged with the POST.
    config_.trackingUrl = servers_.python()[0].url + "track/json_track?token=" + kToken;
    config_.attributionUrl = servers_.python()[0].url + "v1/adjust";

    model_.installPackageType = "steam";
    model_.gid = "g42";
    model_.settings.languageCode = "ja";
    model_.settings.gamePath = work_.path().wstring();
    // Must follow the settings above, because the builders read the published copy and not the
    // model's live settings.
    model_.PublishSettings();
    model_.publicIp = "198.51.100.7";
    model_.localGameVersion = "10077_3_5";

    ReporterEnvironment environment;
    environment.clock = [] { return std::time_t{1714546989}; };  // 2024-05-01 07:03:09 UTC
    environment.machineFacts = [] {
      // Static because the callback hands out a reference, which must stay valid after it returns.
      static const MachineFacts facts = FixedFacts();
      return std::cref(facts);
    };
    environment.deviceId = [] { return std::string("host1234"); };
    environment.isGameRunning = [] { return false; };
    environment.launcherDir = [] { return std::string("/opt/qlm/"); };
    AnalyticsReporter::Instance().SetEnvironment(environment);

    StartWorker();
  }

  void TearDown() override {
    // The sender is withdrawn from the reporter before it is stopped, so that no new report is
    // handed to it. The environment is reset last, when no builder can run on the worker any more.
    AnalyticsReporter::Instance().SetSender(nullptr);
    sender_.Stop();
    StopWorker();
    AnalyticsReporter::Instance().SetEnvironment(ReporterEnvironment());
  }

  void StartWorker() {
    worker_ = std::make_unique<Worker>();
    ASSERT_TRUE(worker_->Start());
    // The download manager is created on the worker because it is used and shut down there too.
    worker_->RunAndWait([this] {
      downloader_ = std::make_unique<Downloader>();
      downloader_->Init(config_, nullptr);
      AnalyticsReporter::Instance().SetDownloader(downloader_.get());
    });
  }

  void StopWorker() {
    if (!worker_) return;
    worker_->RunAndWait([this] {
      // Withdrawn first and on the worker, so that no later task there finds a pointer to the
      // destroyed object.
      AnalyticsReporter::Instance().SetDownloader(nullptr);
      downloader_->Shutdown();
      downloader_.reset();
    });
    worker_.reset();
  }

  // Waits until `count` requests for `path` are logged (the bound only keeps a broken build from
  // hanging).
  std::vector<testing_support::ServedRequest> WaitFor(const std::string& path, size_t count) {
    // Polls every 20 ms and returns the last log it read. That may hold fewer entries than asked
    // for when the time runs out, so callers check the size before they use an index.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto log = servers_.RequestsFor(path);
    while (log.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = servers_.RequestsFor(path);
    }
    return log;
  }

  testing_support::ScopedTempDir root_;
  testing_support::ScopedTempDir work_;
  testing_support::LocalServers servers_;
  DownloaderConfig config_;
  LauncherModel model_;
  std::unique_ptr<Worker> worker_;
  std::unique_ptr<Downloader> downloader_;  // worker only
  ReportSender sender_;
};

TEST_F(AnalyticsReportsTest, QueuedAndImmediateReportsReachTheEndpoints) {
  // The first two reports are queued and the next two are immediate. With no sender set, the
  // immediate ones go out through the worker's own download manager.
  EXPECT_TRUE(TrackUiClick(model_, "click_button", "INSTALL"));
  EXPECT_TRUE(TrackSettings(model_, "1", "2", 4096, 0));
  EXPECT_TRUE(TrackLauncherDetail(model_, kActionStartOpen, "0", "0", "0"));
  EXPECT_TRUE(TrackAttribution(model_, kEventDownloadFinish, "1.500", "2.000", "60"));
  // The builders have run once the worker reaches this task; only the immediate ones left.
  worker_->RunAndWait([] {});
  auto tracked = WaitFor("/track/json_track", 1);
  // Exactly one: the click and the settings must still be in the queue.
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].method, "POST");
  EXPECT_EQ(tracked[0].query, std::string("token=") + kToken);
  EXPECT_EQ(tracked[0].contentType, "application/json; charset=UTF-8");
  // 13 is the value of kActionStartOpen, which tells this body from the two queued ones.
  EXPECT_NE(tracked[0].body.find(R"("action_id":"13")"), std::string::npos) << tracked[0].body;

  auto attribution = WaitFor("/v1/adjust", 1);
  ASSERT_EQ(attribution.size(), 1u);
  EXPECT_EQ(attribution[0].method, "GET");
  EXPECT_EQ(attribution[0].query,
            "activity_kind=pc_starter&install_package_type=steam"
            "&uuid=3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37&gid=g42&app_version=10077_3_5"
            "&app_id=com.vornixgames.qlm.pc.jp&app_name=com.vornixgames.qlm.pc.jp"
            "&package_name=com.vornixgames.qlm.pc.jp&created_at=1714546989&store=pc"
            "&game_id=_QLM_GAME_JAPAN&ip_address=198.51.100.7&language=ja"
            "&os_version=12.6.1.0-13-amd64&event_name=download_game_finish"
            "&event_value1=1.500&event_value2=2.000&event_value3=60"
            "&cpu_type=Test%20CPU%20%40%203.00GHz");

  // The ready state drains the queue one body per tick, in the order posted.
  worker_->RunAndWait([this] {
    // Two ticks for two queued bodies; together with the immediate one the log then holds three.
    downloader_->SendNextQueuedReport();
    downloader_->SendNextQueuedReport();
  });
  tracked = WaitFor("/track/json_track", 3);
  ASSERT_EQ(tracked.size(), 3u);
  // Index 1 is the click, because it was posted before the settings.
  EXPECT_EQ(tracked[1].body,
            R"({"action":"install","event_date":"2024-05-01","event_time":"2024-05-01 07:03:09",)"
            R"("game_id":"10043","install_package_type":"steam",)"
            R"("log_type":"vxrolepcstarteruiclick","pc_id":"host1234","uitype":"click_button"})");
  EXPECT_EQ(tracked[2].body,
            R"({"close_set":"2","event_date":"2024-05-01","event_time":"2024-05-01 07:03:09",)"
            R"("game_id":"10043","if_autostart":"1","install_package_type":"steam",)"
            R"("install_speed_limit":"4096","language":"ja","log_type":"vxrolepcstartersetting",)"
            R"("machine_guid":"3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37","pc_id":"host1234",)"
            R"("pre_install_speed_limit":"0"})");
}

TEST_F(AnalyticsReportsTest, ImmediateReportsLeaveInOrderWithoutHoldingTheWorker) {
  // Started before the reporter learns of it, since Send refuses bodies while the sender does not
  // run.
  ASSERT_TRUE(sender_.Start(config_));
  AnalyticsReporter::Instance().SetSender(&sender_);
  // Only the tracking path is delayed, by 3 seconds for each request; the attribution path answers
  // normally.
  ASSERT_TRUE(servers_.SetFaults(
      R"({"rules":[{"path":"^/track/json_track$","action":"delay_headers","seconds":3}]})"));

  EXPECT_TRUE(TrackLauncherDetail(model_, kActionPauseGame, "1.000", "0.500", "30"));
  EXPECT_TRUE(TrackLauncherEvent(model_, "", "1.000", "0.500", "pause", "", true));
  EXPECT_TRUE(TrackAttribution(model_, kEventPauseGame, "1.000", "0.500", "30"));
  // The worker turns while the service has not answered the first report yet (a request is
  // logged once it has been answered).
  worker_->RunAndWait([] {});
  // An empty log shows that the worker finished its task within the 3 seconds of the first
  // request. Had it sent the report itself, that request would be logged by now.
  EXPECT_TRUE(servers_.RequestsFor("/track/json_track").empty());

  auto tracked = WaitFor("/track/json_track", 2);
  auto attribution = WaitFor("/v1/adjust", 1);
  ASSERT_EQ(tracked.size(), 2u);
  ASSERT_EQ(attribution.size(), 1u);
  // Action 15, the pause, was handed over first and must be answered first. The launcher event
  // follows although both were waiting behind the same delay.
  EXPECT_NE(tracked[0].body.find(R"("action_id":"15")"), std::string::npos);
  EXPECT_NE(tracked[1].body.find(R"("action_type":"pause")"), std::string::npos);
  // Run takes a body off the queue before sending it, so the count is zero once the last one is
  // under way.
  EXPECT_EQ(sender_.PendingCount(), 0u);
}

TEST_F(AnalyticsReportsTest, PostsAfterTheWorkerStoppedAreDropped) {
  StopWorker();
  // With the worker gone its id takes no tasks, so each call reports false, whether the report
  // would be queued or immediate.
  EXPECT_FALSE(TrackUiClick(model_, "click_button", "play"));
  EXPECT_FALSE(TrackLauncherDetail(model_, kActionPlayGame, "", "", ""));
  EXPECT_FALSE(TrackAttribution(model_, kEventPlayGame, "", "", ""));
  EXPECT_FALSE(TrackLauncherEvent(model_, "", "", "", "", "play", true));
  EXPECT_FALSE(TrackSettings(model_, "", "", 0, 0));

  // A new worker does not get them later either.
  StartWorker();
  // A body left from before would go out on this tick.
  worker_->RunAndWait([this] { downloader_->SendNextQueuedReport(); });
  // Posted after that tick as a marker: when it has arrived, the tracking log is checked and must
  // still be empty.
  TrackAttribution(model_, kEventStartOpen, "0", "0", "0");
  WaitFor("/v1/adjust", 1);
  EXPECT_TRUE(servers_.RequestsFor("/track/json_track").empty());
  ASSERT_EQ(servers_.WaitForRequestsFor("/v1/adjust", 1).size(), 1u);
  EXPECT_NE(servers_.RequestsFor("/v1/adjust")[0].query.find("event_name=click_launch_start_open"),
            std::string::npos);
}

TEST_F(AnalyticsReportsTest, BuildersReadTheSettingsTheUiThreadPublished) {
  LauncherSettings published;
  published.languageCode = "de";
  published.downloadSpeed = 512;
  published.gamePath = L"/games/Quellmarch";
  // Replaces the copy that SetUp published, including its language ja, and supplies the name sent
  // as system_language.
  PublishAnalyticsSettings(published, "Deutsch");
  model_.settings.languageCode = "fr";  // a write the builders must not see
  // The last argument asks for immediate sending, so no tick is needed before the wait.
  TrackLauncherEvent(model_, "", "1", "2", "done", "update", true);
  auto tracked = WaitFor("/track/json_track", 1);
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_NE(tracked[0].body.find(R"("language":"de")"), std::string::npos) << tracked[0].body;
  EXPECT_NE(tracked[0].body.find(R"("limit_speed":"512")"), std::string::npos);
  // The wide path from the settings arrives as plain UTF-8 text.
  EXPECT_NE(tracked[0].body.find(R"("install_game_path":"/games/Quellmarch")"), std::string::npos);
  EXPECT_NE(tracked[0].body.find(R"("system_language":"Deutsch")"), std::string::npos);
  // These values live in the shared reporter and would otherwise reach the tests that follow.
  AnalyticsReporter::Instance().ForgetUiValues();
}

}  // namespace
