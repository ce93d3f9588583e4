// Pause, speed statistics, speed limits across threads, and resuming after the process is killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/json_util.h"
#include "update/download/tests/download_fixture.h"

namespace download_test {
namespace {

Downloader* g_downloader = nullptr;

// What the update states do with a transfer's speed: feed the statistics.
void FeedSpeed(int, double bytesPerSecond) {
  if (g_downloader) g_downloader->AddSpeedSample(bytesPerSecond);
}

class ControlTest : public DownloaderFixture {
 protected:
  void TearDown() override { g_downloader = nullptr; }
  void Start(const DownloaderConfig& config) {
    Init(config);
    g_downloader = downloader_.get();
  }
};

// While paused nothing arrives and nothing new starts; resuming finishes the same transfer.
TEST_F(ControlTest, PauseStopsDataAndResumeFinishes) {
  StartServers(0, 1);
  std::string md5 = Serve("p.bin", 600000);
  servers_.SetFaults(R"({"rules":[{"path":"^/p.bin","action":"rate","bytes_per_sec":150000}]})");
  Start(Config());
  UseServers(Urls(servers_.python()));
  downloader_->BeginBatch(600000);
  downloader_->DownloadFile("p.bin", Local("p.bin"), md5, 600000, RecordDone, FeedSpeed, 0);
  ASSERT_TRUE(PollUntil([&] { return downloader_->GetDoneBytes() > 0; }));
  ASSERT_TRUE(PollUntil([&] { return downloader_->GetCurrentSpeed() > 0; }));
  downloader_->TogglePause();
  EXPECT_TRUE(downloader_->IsPaused());
  int64_t atPause = downloader_->GetDoneBytes();
  size_t progressAtPause = host_.progress.size();
  for (int i = 0; i < 300; ++i) {
    downloader_->Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(downloader_->GetDoneBytes(), atPause);
  EXPECT_EQ(host_.progress.size(), progressAtPause);
  EXPECT_TRUE(Results().empty());

  downloader_->TogglePause();
  EXPECT_FALSE(downloader_->IsPaused());
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  EXPECT_EQ(Md5Hex(ReadAll(Local("p.bin"))), md5);
  EXPECT_EQ(host_.pauses, (std::vector<bool>{true, false}));
  std::vector<std::string> expected = {"detail:16",
                                       "attribution:click_launch_continue_download_game"};
  ASSERT_GE(host_.events.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(host_.events.end() - 2, host_.events.end()), expected);
  // The pause reported its speed, then the "15" pair.
  ASSERT_GE(host_.events.size(), 5u);
  EXPECT_EQ(host_.events[0].rfind("event:pause:", 0), 0u) << host_.events[0];
  EXPECT_EQ(host_.events[1], "detail:15");
  EXPECT_EQ(host_.events[2], "attribution:click_launch_pause_game");
  // The server logs a request once it has finished sending, which can be just after the file
  // reported: wait until the log accounts for the whole body.
  auto servedAll = [&] {
    int64_t bytes = 0;
    for (const auto& r : servers_.RequestsFor("/p.bin")) bytes += r.bytes;
    return bytes >= 600000;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!servedAll() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto log = servers_.RequestsFor("/p.bin");
  ASSERT_EQ(log.size(), 1u) << "a pause keeps the transfer; it is not restarted";
}

// A figure at most once a second, whatever the transfers report: two stalled parts that claim
// 500 bytes/s each receive nothing, so the figure is 0 and there is no time left to tell. The
// minimum is taken only from the 31st sample on.
TEST_F(ControlTest, SpeedSamples) {
  StartServers(0, 1);
  std::string md5 = Serve("s1.bin", 1000);
  Serve("s2.bin", 1000);
  servers_.SetFaults(R"({"rules":[{"path":"^/s","action":"stall","seconds":30}]})");
  std::atomic<uint32_t> now{5000};
  DownloaderConfig config = Config();
  config.nowMs = [&now] { return now.load(); };
  Start(config);
  UseServers(Urls(servers_.python()));
  downloader_->BeginBatch(2000);
  downloader_->DownloadFile("s1.bin", Local("s1.bin"), md5, 1000, RecordDone, nullptr, 0);
  downloader_->DownloadFile("s2.bin", Local("s2.bin"), md5, 1000, RecordDone, nullptr, 0);
  downloader_->Poll();
  ASSERT_EQ(downloader_->ActivePartCount(), 2u);
  for (int i = 1; i <= 31; ++i) {
    now += 1000;
    downloader_->Poll();
    downloader_->AddSpeedSample(500.0);
    ASSERT_EQ(host_.speeds.size(), static_cast<size_t>(i));
    EXPECT_EQ(host_.speeds.back().second, 0) << "nothing arrived";
    EXPECT_EQ(host_.speeds.back().first, 0);
    EXPECT_EQ(downloader_->GetMinSpeed(), i <= 30 ? 100000000000 : 0) << i;
  }
  // A second sample within the same second gives no new figure.
  downloader_->AddSpeedSample(500.0);
  EXPECT_EQ(host_.speeds.size(), 31u);
  downloader_->CancelAll(0);
}

// The speed and the time left are what arrives: against a server that sends each part at a known
// rate, with one part, and with three parts of one file beside a small file that ends early (its
// transfer then receives nothing, though it may wait for its wave), every figure is within 15 % of
// the bytes that arrived per second over the same few seconds, and the time left within 20 % of
// what the rest takes at that pace, and of the time the download then took wherever the pace held.
// What arrived is the test's own count between polls, so a figure made inside a long poll (a loaded
// machine) is held to the range the count allows.
TEST_F(ControlTest, SpeedAndTimeLeftAreWhatArrives) {
  StartServers(0, 1);
  constexpr int64_t kRate = 100000;      // bytes per second of each part
  constexpr int64_t kPart = 8 * kRate;   // eight seconds a part
  constexpr int64_t kSmall = kRate / 2;  // half a second
  // The seconds of arrivals a figure stands for: at most this many, at least this many less a
  // quarter of a second (the window moves in steps), and all since the start when it is younger.
  constexpr double kWindow = 5;
  constexpr double kWindowStep = 0.25;
  constexpr double kRounding = 0.5;
  servers_.SetFaults(R"({"rules":[{"path":"^/pace","action":"rate","bytes_per_sec":)" +
                     std::to_string(kRate) + "}]}");
  struct Case {
    int parts;
    bool small;
  };
  for (const Case& c : {Case{1, false}, Case{3, true}}) {
    SCOPED_TRACE(c.parts);
    const std::string name = "pace" + std::to_string(c.parts) + ".bin";
    const int64_t size = kPart * c.parts;
    const int64_t total = size + (c.small ? kSmall : 0);
    const std::string md5 = Serve(name, size);
    const std::string smallMd5 = Serve("pace-small.bin", kSmall);
    DownloaderConfig config = Config();
    config.partSize = kPart;
    Start(config);
    UseServers(Urls(servers_.python()));
    Results().clear();
    host_.speeds.clear();
    host_.speedTimes.clear();
    downloader_->DownloadFile(name, Local(name), md5, size, RecordDone, FeedSpeed, 0);
    if (c.small) {
      downloader_->DownloadFile("pace-small.bin", Local("small" + name), smallMd5, kSmall,
                                RecordDone, FeedSpeed, 1);
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    downloader_->BeginBatch(total);
    auto seconds = [&](Clock::time_point t) {
      return std::chrono::duration<double>(t - start).count();
    };
    // (seconds, bytes done) between polls.
    std::vector<std::pair<double, int64_t>> arrived = {{0, 0}};
    const size_t files = c.small ? 2 : 1;
    ASSERT_TRUE(PollUntil([&] {
      arrived.emplace_back(seconds(Clock::now()), downloader_->GetDoneBytes());
      return Results().size() == files;
    }));
    const double end = seconds(Clock::now());
    for (const Done& d : Results()) EXPECT_EQ(d.code, DownloadResult::Ok) << d.message;
    // The bytes done at `t` lie between the counts before and after it.
    auto doneBefore = [&](double t) {
      auto it = std::upper_bound(arrived.begin(), arrived.end(), std::make_pair(t, INT64_MAX));
      return std::prev(it)->second;
    };
    auto doneAfter = [&](double t) {
      auto it = std::lower_bound(arrived.begin(), arrived.end(), std::make_pair(t, int64_t{-1}));
      return it == arrived.end() ? arrived.back().second : it->second;
    };
    int timesLeft = 0;
    ASSERT_GE(host_.speeds.size(), 4u);
    for (size_t i = 0; i < host_.speeds.size(); ++i) {
      const auto [remaining, speed] = host_.speeds[i];
      const double t = seconds(host_.speedTimes[i]);
      const double longest = std::min(t, kWindow);
      const double shortest = std::min(t, kWindow - kWindowStep);
      const double slowest = static_cast<double>(doneBefore(t) - doneAfter(t - shortest)) / longest;
      const double fastest = static_cast<double>(doneAfter(t) - doneBefore(t - longest)) / shortest;
      EXPECT_GE(static_cast<double>(speed), slowest * 0.85) << "at " << t << " s";
      EXPECT_LE(static_cast<double>(speed), fastest * 1.15) << "at " << t << " s";
      // The rest at the pace that arrived; and where that pace held to the end, the time it took.
      // Nothing arrived (a stall, or a loaded machine's start): there is no pace to tell by.
      if (speed == 0) continue;
      const double leastLeft = static_cast<double>(total - doneAfter(t)) / fastest;
      const double mostLeft = static_cast<double>(total - doneBefore(t)) / slowest;
      if (leastLeft < 3) continue;
      // The figure is in whole seconds, the nearest: half a second either way is its rounding.
      EXPECT_GE(static_cast<double>(remaining), leastLeft * 0.8 - kRounding) << "at " << t << " s";
      EXPECT_LE(static_cast<double>(remaining), mostLeft * 1.2 + kRounding) << "at " << t << " s";
      const double left = end - t;
      const double pace = static_cast<double>(total - doneBefore(t)) / left;
      if (fastest <= slowest * 1.05 && pace >= slowest * 0.95 && pace <= fastest * 1.05) {
        EXPECT_NEAR(static_cast<double>(remaining), left, left * 0.2 + kRounding)
            << "at " << t << " s";
        ++timesLeft;
      }
    }
    // On a quiet machine the server keeps its pace; on a loaded one it may never hold it.
    if (timesLeft == 0) printf("note: the server's pace held at no figure\n");
  }
}

// The settings window changes the limit from its own thread; the worker applies it to the running
// transfers at its next Poll.
TEST_F(ControlTest, SpeedLimitFromAnotherThread) {
  StartServers(1, 0);
  std::string md5 = Serve("l.bin", 4000000);
  host_.limitKBps[0] = 20;  // 4,080 bytes/s: this file would take 16 minutes
  Start(Config());
  UseServers(Urls(servers_.nginx()));
  downloader_->DownloadFile("l.bin", Local("l.bin"), md5, 4000000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntil([&] { return downloader_->GetDoneBytes() > 0; }));
  std::thread settings([&] {
    downloader_->ApplySpeedLimit(1);  // another mode: no effect
    host_.limitKBps[0] = 0;
    downloader_->ApplySpeedLimit(0);
  });
  ASSERT_TRUE(PollUntilDone(1, std::chrono::seconds(120)));
  settings.join();
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok);
}

// The player's limit holds for all transfers together, whatever their number: one transfer alone
// gets the whole limit, not a fifth of it. Seen through a frozen clock: with the clock held, the
// transfers stop at the budget of the moment; two seconds later they have taken about two more
// seconds of the limit, no more.
TEST_F(ControlTest, SpeedLimitIsSharedByTheRunningTransfers) {
  StartServers(1, 0);
  constexpr int kKBps = 200;
  constexpr int64_t kLimit = kKBps * 1024;
  constexpr int64_t kSize = 3000000;
  std::string md5 = Serve("share.bin", kSize);
  struct Case {
    int transfers;
    int64_t partSize;
  };
  for (const Case& c : {Case{1, 32 * 1024 * 1024}, Case{3, kSize / 3 + 1}}) {
    SCOPED_TRACE(c.transfers);
    host_.limitKBps[0] = kKBps;
    std::atomic<uint32_t> now{1000};
    DownloaderConfig config = Config();
    config.partSize = c.partSize;
    config.nowMs = [&now] { return now.load(); };
    Start(config);
    UseServers(Urls(servers_.nginx()));
    const std::string local = Local("share" + std::to_string(c.transfers) + ".bin");
    downloader_->DownloadFile("share.bin", local, md5, kSize, RecordDone, nullptr, 0);
    downloader_->Poll();
    ASSERT_EQ(downloader_->ActivePartCount(), static_cast<size_t>(c.transfers));
    // Two seconds of the limit plus the quarter second a burst may run ahead, and what each
    // transfer may take in one read past the budget.
    now += 2000;
    const int64_t budget = kLimit * 2250 / 1000;
    const int64_t slack = c.transfers * 32 * 1024;
    ASSERT_TRUE(PollUntil([&] { return downloader_->GetDoneBytes() >= budget * 9 / 10; },
                          std::chrono::seconds(30)))
        << downloader_->GetDoneBytes();
    // Held clock: nothing more than the budget arrives however long the transfers run.
    for (int i = 0; i < 200; ++i) {
      downloader_->Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(downloader_->GetDoneBytes(), budget + slack);
    downloader_->CancelAll(0);
  }
}

// What came is reported also when nothing comes after it: a server that stops sending part way
// leaves the reported progress at the bytes on disk, not at the last report before them (which
// came with the first of them), and the end is reported whole once it goes on.
TEST_F(ControlTest, ProgressReachesWhatCameWhenTheServerStopsSending) {
  StartServers(0, 1);
  constexpr int64_t kSize = 600000;
  constexpr int64_t kHeldAt = 400000;
  constexpr auto kReportPatience = std::chrono::seconds(10);
  std::string md5 = Serve("h.bin", kSize);
  servers_.SetFaults(R"({"rules":[{"path":"^/h.bin","action":"hold_at","offset":)" +
                     std::to_string(kHeldAt) + "}]}");
  Start(Config());
  UseServers(Urls(servers_.python()));
  downloader_->BeginBatch(kSize);
  downloader_->DownloadFile("h.bin", Local("h.bin"), md5, kSize, RecordDone, FeedSpeed, 0);
  ASSERT_TRUE(PollUntil([&] { return downloader_->GetDoneBytes() == kHeldAt; }));
  EXPECT_TRUE(
      PollUntil([&] { return !host_.progress.empty() && host_.progress.back().second == kHeldAt; },
                kReportPatience))
      << "last reported " << (host_.progress.empty() ? -1 : host_.progress.back().second);
  EXPECT_EQ(host_.progress.back().first, kSize);
  servers_.SetFaults(R"({"rules":[]})");
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  EXPECT_EQ(host_.progress.back(), std::make_pair(kSize, kSize));
}

// When a transfer ends while others go on, the ones still running share the limit again: the
// last one alone gets all of it, not the half it started with. By either refill: with waves the
// file that ended reports only once the whole wave has ended (the large file, served slowly, is
// far from its end); refilled at each end, it reports at once.
TEST_F(ControlTest, SpeedLimitIsSharedAgainWhenATransferEnds) {
  StartServers(0, 1);
  constexpr int kKBps = 100;
  constexpr int64_t kLimit = kKBps * 1024;
  std::string smallMd5 = Serve("small.bin", 10000);
  std::string largeMd5 = Serve("large.bin", 3000000);
  servers_.SetFaults(R"({"rules":[{"path":"^/large.bin","action":"rate","bytes_per_sec":20000}]})");
  host_.limitKBps[0] = kKBps;
  for (const auto refill : {DownloaderConfig::Refill::kWave, DownloaderConfig::Refill::kEachEnd}) {
    const bool wave = refill == DownloaderConfig::Refill::kWave;
    SCOPED_TRACE(wave ? "wave" : "each end");
    DownloaderConfig config = Config();
    config.refill = refill;
    Start(config);
    UseServers(Urls(servers_.python()));
    Results().clear();
    const std::string folder = wave ? "wave/" : "each/";
    downloader_->DownloadFile("small.bin", Local(folder + "small.bin"), smallMd5, 10000, RecordDone,
                              nullptr, 0);
    downloader_->DownloadFile("large.bin", Local(folder + "large.bin"), largeMd5, 3000000,
                              RecordDone, nullptr, 1);
    ASSERT_TRUE(PollUntil(
        [&] { return downloader_->ReceiveLimits().size() == 1 && (wave || !Results().empty()); }));
    EXPECT_EQ(downloader_->ReceiveLimits(), std::vector<int64_t>{kLimit});
    if (wave) {
      EXPECT_TRUE(Results().empty()) << "the wave has not ended";
    } else {
      ASSERT_EQ(Results().size(), 1u);
      EXPECT_EQ(Results()[0].path, "small.bin");
      EXPECT_EQ(Results()[0].code, DownloadResult::Ok);
    }
    downloader_->CancelAll(0);
  }
}

// A process killed mid-download leaves a record that names only what is on disk; the next run
// fetches just the rest.
TEST_F(ControlTest, KilledProcessResumesOnlyTheMissingRange) {
  StartServers(0, 1);
  const int64_t size = 3000000;
  std::string md5 = Serve("k.bin", size);
  servers_.SetFaults(
      R"({"rules":[{"path":"^/k.bin","action":"rate","bytes_per_sec":600000,"first":1}]})");
  std::string local = Local("k.bin");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Downloader worker;
    worker.Init(Config(), nullptr);
    worker.SetResourceServers(Urls(servers_.python()));
    worker.UseResourceServers();
    worker.DownloadFile("k.bin", local, md5, size, nullptr, nullptr, 0);
    for (int i = 0; i < 200000; ++i) {
      worker.Poll();
      usleep(500);
    }
    _exit(0);
  }
  int64_t begin = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (begin <= 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Json::Value root;
    std::string text, errors;
    if (ReadFileToString(ResumeRecordPath(local), text) && ParseJson(text, root, errors) &&
        root["infoList"].isArray() && root["infoList"].size() == 1) {
      begin = root["infoList"][0]["begin"].asInt64();
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_GT(begin, 0);
  ASSERT_LT(begin, size);

  // The record may have moved on between our read and the kill; read it again.
  std::string text, errors;
  Json::Value root;
  ASSERT_TRUE(ReadFileToString(ResumeRecordPath(local), text));
  ASSERT_TRUE(ParseJson(text, root, errors));
  begin = root["infoList"][0]["begin"].asInt64();

  servers_.ClearRequests();
  Start(Config());
  UseServers(Urls(servers_.python()));
  downloader_->BeginBatch(size);
  downloader_->DownloadFile("k.bin", local, md5, size, RecordDone, nullptr, 0);
  EXPECT_EQ(downloader_->GetDoneBytes(), begin) << "bytes on disk count as done";
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  EXPECT_EQ(Md5Hex(ReadAll(local)), md5);
  EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(local)));
  // The killed process's request may be logged late (when the server notices the dead socket).
  std::vector<std::string> ranges;
  for (const auto& r : servers_.WaitForRequestsWhere(
           [](const testing_support::ServedRequest& r) {
             return r.path == "/k.bin" && r.range != "bytes=0-2999999";
           },
           1))
    ranges.push_back(r.range);
  EXPECT_EQ(ranges, std::vector<std::string>{"bytes=" + std::to_string(begin) + "-" +
                                             std::to_string(size - 1)});
}

// A file already on disk (no record) when the player exits: the look at it stops within its MD5
// and leaves it as it is, right or wrong, with nothing told and nothing fetched; once the exit
// flag is down again (the next start), the same request takes a right file as it is and fetches a
// wrong one.
TEST_F(ControlTest, TheExitStopsTheLookAtAFileOnDiskAndLeavesIt) {
  constexpr int64_t kSize = 3 << 20;  // a few of the hash's reads
  struct Case {
    const char* name;
    bool right;  // the bytes on disk are the served file's
  };
  const Case cases[] = {{"right", true}, {"wrong", false}};
  StartServers(0, 1);
  Init(Config());
  UseServers(Urls(servers_.python()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results().clear();
    servers_.ClearRequests();
    const std::string name = std::string(c.name) + ".bin";
    const std::string md5 = Serve(name, kSize);
    const std::string onDisk = MakeBytes(kSize, c.right ? 7 : 8);
    MakeDirs(work_.dir() + "files");
    std::ofstream(Local(name), std::ios::binary) << onDisk;

    ExitRequestedFlag.store(true);
    downloader_->DownloadFile(name, Local(name), md5, kSize, RecordDone, nullptr, 0);
    for (int i = 0; i < 20; ++i) downloader_->Poll();
    ExitRequestedFlag.store(false);
    EXPECT_TRUE(Results().empty()) << Results().front().code;
    EXPECT_TRUE(ReadAll(Local(name)) == onDisk) << "the file on disk was changed";
    EXPECT_FALSE(std::filesystem::exists(ResumeRecordPath(Local(name))));
    EXPECT_TRUE(servers_.RequestsFor("/" + name).empty());

    downloader_->DownloadFile(name, Local(name), md5, kSize, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(Results()[0].code, DownloadResult::Ok);
    EXPECT_EQ(Md5Hex(ReadAll(Local(name))), md5);
    EXPECT_EQ(servers_.RequestsFor("/" + name).empty(), c.right);
  }
}

}  // namespace
}  // namespace download_test
