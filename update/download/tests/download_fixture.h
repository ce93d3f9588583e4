#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/file_util.h"
#include "Launcher/util/md5.h"
#include "testing/servers/local_servers.h"
#include "testing/temp_dir.h"
#include "update/download/downloader.h"

namespace download_test {

// What a completion callback reported.
struct Done {
  int user = 0;
  int code = 0;
  std::string path;
  std::string message;
};

// Callbacks are plain function pointers, so they report into this list.
inline std::vector<Done>& Results() {
  static std::vector<Done> results;
  return results;
}

inline void RecordDone(int user, int code, const std::string& path, const std::string& message) {
  Results().push_back(Done{user, code, path, message});
}

// Records what the downloader tells the launcher.
class RecordingHost : public DownloaderHost {
 public:
  void NotifyDownloadProgress(int64_t total, int64_t done) override {
    progress.emplace_back(total, done);
  }
  void NotifyDownloadSpeed(int64_t remaining, int64_t speed) override {
    speeds.emplace_back(remaining, speed);
    speedTimes.push_back(std::chrono::steady_clock::now());
  }
  void NotifyDownloadPaused(bool paused) override { pauses.push_back(paused); }
  int SpeedLimitKBps(int mode) override { return limitKBps[mode & 1]; }
  int64_t RecordedDownloadSize() override { return recordedSize; }
  void SetRecordedDownloadSize(int64_t bytes) override { recordedSize = bytes; }
  void TrackLauncherEvent(const std::string&, const std::string& speed, const std::string& size,
                          const std::string& actionType, const std::string&, bool) override {
    events.push_back("event:" + actionType + ":" + speed + ":" + size);
  }
  void TrackLauncherDetail(const std::string& actionId, const std::string&, const std::string&,
                           const std::string&) override {
    events.push_back("detail:" + actionId);
  }
  void TrackAttribution(const std::string& eventName, const std::string&, const std::string&,
                        const std::string&) override {
    events.push_back("attribution:" + eventName);
  }

  std::vector<std::pair<int64_t, int64_t>> progress, speeds;
  std::vector<std::chrono::steady_clock::time_point> speedTimes;  // when each speed came
  std::vector<bool> pauses;
  std::vector<std::string> events;
  std::atomic<int> limitKBps[2] = {0, 0};  // the settings window may change it
  int64_t recordedSize = 0;
};

// Deterministic content of any size.
inline std::string MakeBytes(int64_t size, uint32_t seed) {
  std::string bytes(static_cast<size_t>(size), '\0');
  std::mt19937 gen(seed);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = gen();
    memcpy(&bytes[i], &v, 4);
  }
  for (size_t i = bytes.size() & ~size_t{3}; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

inline std::string ReadAll(const std::string& path) {
  std::string text;
  ReadFileToString(path, text);
  return text;
}

// A content root served by local servers, a work folder for the local files, and a downloader
// configured to trust the servers' test CA.
class DownloaderFixture : public ::testing::Test {
 protected:
  void SetUp() override { Results().clear(); }

  // Starts `nginx` HTTP/2 servers and `python` fault-injecting servers on the content root.
  void StartServers(int nginx, int python) {
    testing_support::LocalServers::Options options;
    for (int i = 0; i < nginx; ++i) options.nginxRoots.push_back(root_.path());
    for (int i = 0; i < python; ++i) options.pythonRoots.push_back(root_.path());
    options.untrustedRoots.push_back(root_.path());
    ASSERT_TRUE(servers_.Start(options)) << servers_.error();
  }

  // Creates `name` on the servers' root; returns its MD5.
  std::string Serve(const std::string& name, int64_t size, uint32_t seed = 7) {
    std::string bytes = MakeBytes(size, seed);
    std::ofstream(root_.path() / name, std::ios::binary) << bytes;
    return Md5Hex(bytes);
  }

  DownloaderConfig Config() {
    DownloaderConfig config;
    config.caFile = servers_.caFile();
    config.saveDir = work_.dir() + "save";
    config.gateServers = {};
    config.lowSpeedSeconds = 20;
    return config;
  }

  void Init(const DownloaderConfig& config) {
    downloader_ = std::make_unique<Downloader>();
    downloader_->Init(config, &host_);
  }

  std::vector<std::string> Urls(const std::vector<testing_support::LocalServer>& servers) {
    std::vector<std::string> urls;
    urls.reserve(servers.size());
    for (const auto& s : servers) urls.push_back(s.url);
    return urls;
  }

  void UseServers(const std::vector<std::string>& urls) {
    downloader_->SetResourceServers(urls);
    downloader_->UseResourceServers();
  }

  // Polls until `count` files have reported (the bound only keeps a broken build from hanging).
  bool PollUntilDone(size_t count, std::chrono::seconds bound = std::chrono::seconds(180)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (Results().size() < count && std::chrono::steady_clock::now() < until) {
      downloader_->Poll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Results().size() >= count;
  }

  // Polls until `done` holds (bounded so a fault cannot hang the suite).
  template <typename Pred>
  bool PollUntil(Pred done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < until) {
      downloader_->Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  std::string Local(const std::string& name) { return work_.dir() + "files/" + name; }
  std::string Trace() { return ReadAll(work_.dir() + "save/dltrace.log"); }

  testing_support::ScopedTempDir root_;
  testing_support::ScopedTempDir work_;
  testing_support::LocalServers servers_;
  RecordingHost host_;
  std::unique_ptr<Downloader> downloader_;
};

}  // namespace download_test
