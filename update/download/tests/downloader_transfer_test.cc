#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/logging.h"
#include "testing/servers/silent_relay.h"
#include "testing/small_disk.h"
#include "update/download/tests/download_fixture.h"

namespace download_test {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

class TransferTest : public DownloaderFixture {};

// Descriptors this process has open.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Lowers the soft limit on open descriptors for its lifetime.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(size_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, soft);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// While it lives, the downloaders made write no resume record until they wait for it: as on the
// slowest disk, a record that is there was waited for, whatever the machine's load.
class HeldRecords {
 public:
  HeldRecords() { DiskWriter::HoldRecordsForTesting(true); }
  ~HeldRecords() { DiskWriter::HoldRecordsForTesting(false); }
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;
};

int Occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::multiset<std::string> RangesOf(const std::vector<testing_support::ServedRequest>& log) {
  std::multiset<std::string> ranges;
  for (const auto& r : log) ranges.insert(r.range);
  return ranges;
}

// Files split into 32 MiB parts over HTTP/2: every part is one ranged request multiplexed on the
// nginx connection, the file arrives intact and its resume record is gone.
TEST_F(TransferTest, SplitsIntoRangedPartsOverHttp2) {
  StartServers(1, 0);
  struct Case {
    std::string name;
    int64_t size;
    std::multiset<std::string> ranges;
  };
  const std::vector<Case> cases = {
      {"exact.bin", 32 * kMiB, {"bytes=0-33554431"}},
      {"plus1.bin", 32 * kMiB + 1, {"bytes=0-33554431", "bytes=33554432-33554432"}},
      {"double.bin", 64 * kMiB, {"bytes=0-33554431", "bytes=33554432-67108863"}},
  };
  std::vector<std::string> md5s;
  md5s.reserve(cases.size());
  for (const Case& c : cases) md5s.push_back(Serve(c.name, c.size, static_cast<uint32_t>(c.size)));
  Init(Config());
  UseServers(Urls(servers_.nginx()));
  for (size_t i = 0; i < cases.size(); ++i) {
    downloader_->DownloadFile(cases[i].name, Local(cases[i].name), md5s[i], cases[i].size,
                              RecordDone, nullptr, static_cast<int>(i));
  }
  ASSERT_TRUE(PollUntilDone(cases.size()));
  ASSERT_EQ(Results().size(), cases.size());
  for (const Done& d : Results()) EXPECT_EQ(d.code, DownloadResult::Ok) << d.path << d.message;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string actual;
    int64_t size = 0;
    EXPECT_TRUE(CheckFileMd5(Local(cases[i].name), md5s[i], actual, size));
    EXPECT_EQ(size, cases[i].size);
    EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(Local(cases[i].name))));
    auto log = servers_.WaitForRequestsFor("/" + cases[i].name, cases[i].ranges.size());
    EXPECT_EQ(RangesOf(log), cases[i].ranges);
    for (const auto& r : log) EXPECT_EQ(r.protocol, "HTTP/2.0");
  }
  std::set<int64_t> connections;
  for (const auto& r : servers_.Requests()) connections.insert(r.conn);
  EXPECT_EQ(connections.size(), 1u) << "parts should share one multiplexed connection";
  EXPECT_EQ(downloader_->GetDoneBytes(), 128 * kMiB + 1);
}

// Sizes the map may give: 0 needs the MD5 of no data (and empties the file), below 0 is refused;
// neither touches the network.
TEST_F(TransferTest, ZeroAndNegativeSizes) {
  StartServers(1, 0);
  Init(Config());
  UseServers(Urls(servers_.nginx()));
  struct Case {
    std::string md5;
    int64_t size;
    int code;
    std::string content;  // of the local file afterwards
  };
  const std::vector<Case> cases = {
      {"", 0, DownloadResult::Ok, ""},
      {"d41d8cd98f00b204e9800998ecf8427e", 0, DownloadResult::Ok, ""},
      {"0123456789abcdef0123456789abcdef", 0, DownloadResult::ChecksumFailed, "old"},
      {"0123456789abcdef0123456789abcdef", -1, DownloadResult::Failed, "old"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::string file = Local("sub/zero" + std::to_string(i));
    MakeDirs(work_.dir() + "files/sub");
    WriteStringToFile(file, "old");
    Results().clear();
    downloader_->DownloadFile("zero", file, cases[i].md5, cases[i].size, RecordDone, nullptr, 0);
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].code, cases[i].code);
    EXPECT_EQ(ReadAll(file), cases[i].content);
  }
  EXPECT_TRUE(servers_.Requests().empty());
  Results().clear();
  downloader_->DownloadFile("zero", Local("new/empty"), "", 0, RecordDone, nullptr, 0);
  ASSERT_EQ(Results().size(), 1u);
  EXPECT_TRUE(CanOpenForReading(Local("new/empty")));
}

// Failing servers: 3 attempts on each in list order, then the next; all failing gives -3.
TEST_F(TransferTest, ThreeAttemptsPerServerThenTheNext) {
  StartServers(0, 3);
  std::string md5 = Serve("f.bin", 100000);
  const auto& py = servers_.python();
  servers_.SetFaults(R"({"rules":[{"port":)" + std::to_string(py[0].port) +
                     R"(,"path":"^/f.bin","action":"status","status":500},{"port":)" +
                     std::to_string(py[1].port) +
                     R"(,"path":"^/f.bin","action":"status","status":503}]})");
  Init(Config());
  UseServers(Urls(py));
  downloader_->DownloadFile("f.bin", Local("f.bin"), md5, 100000, RecordDone, nullptr, 1);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  std::vector<int> ports;
  for (const auto& r : servers_.WaitForRequestsFor("/f.bin", 7)) ports.push_back(r.port);
  std::vector<int> expected = {py[0].port, py[0].port, py[0].port, py[1].port,
                               py[1].port, py[1].port, py[2].port};
  EXPECT_EQ(ports, expected);

  servers_.SetFaults(R"({"rules":[{"path":"^/f.bin","action":"status","status":500}]})");
  servers_.ClearRequests();
  Results().clear();
  downloader_->DownloadFile("f.bin", Local("g.bin"), md5, 100000, RecordDone, nullptr, 2);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::TransferFailed);
  EXPECT_EQ(Results()[0].message, "0,500");
  EXPECT_EQ(servers_.WaitForRequestsFor("/f.bin", 9).size(), 9u);
  EXPECT_NE(Trace().find("f.bin:0,500"), std::string::npos);
  // Nothing of the failed file arrived: neither its placeholder nor its record stays behind.
  EXPECT_FALSE(CanOpenForReading(Local("g.bin")));
  EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(Local("g.bin"))));
}

// A file that fails for good leaves its placeholder and record only when they hold something a
// later request resumes from: bytes that arrived before the servers failed.
TEST_F(TransferTest, FileFailedForGoodLeavesOnlyWhatCanBeResumed) {
  StartServers(0, 2);
  auto held = std::make_unique<HeldRecords>();
  struct Case {
    const char* name;
    int64_t size;
    int64_t partSize;
    const char* rules;  // fault rules for the file, which is not served at all when null (404)
    bool kept;
  };
  const Case cases[] = {
      {"missing-small.bin", 100000, 32 << 20, nullptr, false},
      {"missing-large.bin", 3 << 20, 1 << 20, nullptr, false},  // parts, hashed, disk writer
      {"gone.bin", 300000, 32 << 20, R"({"path":"^/gone","action":"status","status":404})", false},
      {"cut.bin", 300000, 32 << 20,
       R"({"path":"^/cut","action":"drop_after","bytes":120000,"first":1},)"
       R"({"path":"^/cut","action":"status","status":404})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string md5 = c.rules ? Serve(c.name, c.size) : Md5Hex(MakeBytes(c.size, 7));
    servers_.SetFaults(std::string(R"({"rules":[)") + (c.rules ? c.rules : "") + "]}");
    DownloaderConfig config = Config();
    config.partSize = c.partSize;
    Init(config);
    UseServers(Urls(servers_.python()));
    Results().clear();
    downloader_->DownloadFile(c.name, Local(c.name), md5, c.size, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(Results()[0].code, DownloadResult::TransferFailed) << Results()[0].message;
    EXPECT_EQ(CanOpenForReading(Local(c.name)), c.kept);
    EXPECT_EQ(CanOpenForReading(ResumeRecordPath(Local(c.name))), c.kept);
  }
  // What was kept is resumed, not fetched again.
  held.reset();
  Init(Config());
  UseServers(Urls(servers_.python()));
  servers_.SetFaults(R"({"rules":[]})");
  servers_.ClearRequests();
  Results().clear();
  downloader_->DownloadFile("cut.bin", Local("cut.bin"), Md5Hex(MakeBytes(300000, 7)), 300000,
                            RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok);
  EXPECT_EQ(ReadAll(Local("cut.bin")), MakeBytes(300000, 7));
  const auto requests = servers_.WaitForRequestsFor("/cut.bin", 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].range, "bytes=120000-299999");
}

// A corrupted byte: the whole-file MD5 catches it, the file is fetched again and succeeds; when
// every server corrupts it, the download ends with -4 after the last attempt. A larger file is
// hashed while it downloads, a small one once it is whole, beside other small files.
TEST_F(TransferTest, ChecksumFailureRefetchesThenGivesUp) {
  StartServers(0, 2);
  Init(Config());
  UseServers(Urls(servers_.python()));
  for (const int64_t size : {int64_t{300000}, int64_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string name = "c" + std::to_string(size) + ".bin";
    const std::string md5 = Serve(name, size);
    servers_.SetFaults(R"({"rules":[{"path":"^/)" + name + R"(","action":"corrupt_at","offset":)" +
                       std::to_string(size * 2 / 5) + R"(,"first":1}]})");
    servers_.ClearRequests();
    Results().clear();
    downloader_->DownloadFile(name, Local(name), md5, size, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(Results()[0].code, DownloadResult::Ok);
    EXPECT_EQ(Md5Hex(ReadAll(Local(name))), md5);
    EXPECT_EQ(servers_.WaitForRequestsFor("/" + name, 2).size(), 2u);
    const std::string mismatch = std::string(name).append(":").append(md5).append("!=");
    EXPECT_NE(Trace().find(mismatch), std::string::npos);

    servers_.SetFaults(R"({"rules":[{"path":"^/)" + name +
                       R"(","action":"corrupt_at","offset":5}]})");
    servers_.ClearRequests();
    Results().clear();
    downloader_->DownloadFile(name, Local("d" + name), md5, size, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].code, DownloadResult::ChecksumFailed);
    EXPECT_EQ(Results()[0].message, "check md5 error");
    EXPECT_EQ(servers_.WaitForRequestsFor("/" + name, 6).size(), 6u);
  }
}

// Servers that do not honour Range must never place their bytes at a part's offset. The file has
// several small parts here; part 0 may take a 200 (it starts at byte 0), the others refuse it.
TEST_F(TransferTest, RangeIgnoredIsNeverAccepted) {
  StartServers(0, 2);
  std::string md5 = Serve("r.bin", 200000);
  servers_.SetFaults(R"({"rules":[{"path":"^/r.bin","action":"ignore_range"}]})");
  DownloaderConfig config = Config();
  config.partSize = 65536;
  Init(config);
  UseServers(Urls(servers_.python()));
  downloader_->DownloadFile("r.bin", Local("r.bin"), md5, 200000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  ASSERT_EQ(Results().size(), 1u) << "one report per file";
  EXPECT_NE(Results()[0].code, DownloadResult::Ok);
  EXPECT_NE(Trace().find("range refused:r.bin:200"), std::string::npos);
  // No part past the first was written from a whole-file reply.
  std::string local = ReadAll(Local("r.bin"));
  std::string served = ReadAll((root_.path() / "r.bin").string());
  ASSERT_EQ(local.size(), served.size());
  EXPECT_EQ(local.substr(65536, 1000), std::string(1000, '\0'));

  // A 206 that covers less than asked is taken for what it covers; the part goes on from there.
  servers_.SetFaults(R"({"rules":[{"path":"^/r.bin","action":"short_206","bytes":20000}]})");
  Results().clear();
  downloader_->DownloadFile("r.bin", Local("s.bin"), md5, 200000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  EXPECT_EQ(Md5Hex(ReadAll(Local("s.bin"))), md5);
}

// A connection cut in the middle of a part: the next request continues at the first byte not yet
// received, and attempts that made progress do not use up the server.
TEST_F(TransferTest, DroppedConnectionContinuesWhereItStopped) {
  StartServers(0, 1);
  std::string md5 = Serve("d.bin", 1000000);
  servers_.SetFaults(
      R"({"rules":[{"path":"^/d.bin","action":"drop_after","bytes":150000,"first":4}]})");
  Init(Config());
  UseServers(Urls(servers_.python()));
  downloader_->DownloadFile("d.bin", Local("d.bin"), md5, 1000000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  EXPECT_EQ(Md5Hex(ReadAll(Local("d.bin"))), md5);
  auto log = servers_.WaitForRequestsFor("/d.bin", 5);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].range, "bytes=0-999999");
  int64_t last = 0;
  for (size_t i = 1; i < log.size(); ++i) {
    int64_t begin = -1;
    sscanf(log[i].range.c_str(), "bytes=%" SCNd64 "-", &begin);
    EXPECT_GT(begin, last) << log[i].range;
    EXPECT_LE(begin, last + 150000) << log[i].range;
    last = begin;
  }
}

// A transfer that receives nothing for the stall limit, while no other transfer does either, fails
// its attempt and is retried; the retry brings the file.
TEST_F(TransferTest, StalledTransferIsRetried) {
  StartServers(0, 1);
  std::string md5 = Serve("st.bin", 400000);
  servers_.SetFaults(R"({"rules":[{"path":"^/st.bin","action":"stall","seconds":600,"first":1}]})");
  DownloaderConfig config = Config();
  config.lowSpeedSeconds = 1;
  Init(config);
  UseServers(Urls(servers_.python()));
  downloader_->DownloadFile("st.bin", Local("st.bin"), md5, 400000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  EXPECT_EQ(Md5Hex(ReadAll(Local("st.bin"))), md5);
  const std::string trace = Trace();
  ASSERT_NE(trace.find("stalled:st.bin"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("stalled:st.bin"), trace.rfind("stalled:st.bin")) << "one stall only";
}

// The connection kept from the last batch falls silent while it stays open (the server, or a
// router between the player and the server, has forgotten it): the next batch's transfers on it
// stall once, together, and their retries go out on a new connection and bring the files, instead
// of asking again on the silent one until every attempt is spent.
TEST_F(TransferTest, AStallIsRetriedOnANewConnection) {
  StartServers(1, 0);
  testing_support::SilentRelay relay(servers_.nginx()[0].port);
  ASSERT_NE(relay.port(), 0);
  constexpr int64_t kSize = 100000;
  const std::vector<std::string> names = {"first.bin", "second.bin", "third.bin", "fourth.bin"};
  std::vector<std::string> md5s;
  for (size_t i = 0; i < names.size(); ++i) {
    md5s.push_back(Serve(names[i], kSize, static_cast<uint32_t>(i + 1)));
  }
  DownloaderConfig config = Config();
  config.lowSpeedSeconds = 1;
  Init(config);
  UseServers({relay.url()});
  auto fetch = [&](size_t i) {
    downloader_->DownloadFile(names[i], Local(names[i]), md5s[i], kSize, RecordDone, nullptr, 0);
  };
  fetch(0);
  ASSERT_TRUE(PollUntilDone(1));
  ASSERT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
  relay.Silence();
  for (size_t i = 1; i < names.size(); ++i) fetch(i);
  ASSERT_TRUE(PollUntilDone(names.size()));
  const std::string trace = Trace();
  for (const Done& done : Results()) EXPECT_EQ(done.code, DownloadResult::Ok) << trace;
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_EQ(Md5Hex(ReadAll(Local(names[i]))), md5s[i]) << names[i];
  }
  EXPECT_EQ(Occurrences(trace, "stalled:"), 1) << trace;
  EXPECT_GE(relay.Connections(), 2);
}

// CancelAll drops everything without a callback and keeps the records; the next request of the
// same file resumes from them instead of starting over.
TEST_F(TransferTest, CancelKeepsRecordsAndTheNextRequestResumes) {
  StartServers(0, 1);
  std::string md5 = Serve("slow.bin", 400000);
  servers_.SetFaults(
      R"({"rules":[{"path":"^/slow.bin","action":"rate","bytes_per_sec":100000,"first":1}]})");
  Init(Config());
  UseServers(Urls(servers_.python()));
  downloader_->DownloadFile("slow.bin", Local("slow.bin"), md5, 400000, RecordDone, nullptr, 0);
  PartList ranges;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Wait for a record that shows progress (records are rewritten about once a second).
  while (std::chrono::steady_clock::now() < until) {
    downloader_->Poll();
    std::string text = ReadAll(ResumeRecordPath(Local("slow.bin")));
    if (text.find("\"begin\" : 0") == std::string::npos && !text.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  downloader_->CancelAll(0);
  EXPECT_TRUE(Results().empty());
  ASSERT_TRUE(ResumeFileMatches(Local("slow.bin"), md5));

  servers_.ClearRequests();
  downloader_->DownloadFile("slow.bin", Local("slow.bin"), md5, 400000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::Ok);
  EXPECT_EQ(Md5Hex(ReadAll(Local("slow.bin"))), md5);
  // The cancelled request may be logged late, when the server notices the closed connection.
  std::vector<std::string> resumed;
  for (const auto& r : servers_.WaitForRequestsWhere(
           [](const testing_support::ServedRequest& r) {
             return r.path == "/slow.bin" && r.range != "bytes=0-399999";
           },
           1))
    resumed.push_back(r.range);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].rfind("bytes=", 0), 0u);
  EXPECT_EQ(resumed[0].substr(resumed[0].find('-')), "-399999");
}

// A part cancelled a moment into its transfer, before its first record (records follow the bytes
// about once a second), keeps every byte it wrote: its record claims them when CancelAll returns,
// and the next request asks for the rest only. The server sends `heldAt` bytes and one block more,
// then holds the connection; the part is small (written by the worker) or large (written by the
// disk writer).
TEST_F(TransferTest, CancelKeepsEveryByteWrittenForTheNextRequest) {
  StartServers(0, 1);
  HeldRecords held;
  struct Case {
    const char* name;
    int64_t size;
    int64_t heldAt;
  };
  constexpr int64_t kServedBlock = 4096;
  for (const Case& c :
       {Case{"cut-small.bin", 400000, 25 * kServedBlock}, Case{"cut-large.bin", 3 * kMiB, kMiB}}) {
    SCOPED_TRACE(c.name);
    const std::string md5 = Serve(c.name, c.size);
    servers_.SetFaults(std::string(R"({"rules":[{"path":"^/)") + c.name +
                       R"(","action":"rate","bytes_per_sec":1,"first":1,"after":)" +
                       std::to_string(c.heldAt) + "}]}");
    Init(Config());
    UseServers(Urls(servers_.python()));
    Results().clear();
    downloader_->DownloadFile(c.name, Local(c.name), md5, c.size, RecordDone, nullptr, 0);
    const int64_t arrived = c.heldAt + kServedBlock;
    ASSERT_TRUE(PollUntil([&] { return downloader_->GetDoneBytes() == arrived; }))
        << downloader_->GetDoneBytes();
    downloader_->CancelAll(0);
    PartList ranges;
    ASSERT_TRUE(LoadResumeRecord(Local(c.name), md5, c.size, Config().partSize, ranges));
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].begin, arrived);

    servers_.ClearRequests();
    downloader_->DownloadFile(c.name, Local(c.name), md5, c.size, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(Results()[0].code, DownloadResult::Ok) << Results()[0].message;
    EXPECT_EQ(Md5Hex(ReadAll(Local(c.name))), md5);
    // The held request is never logged: the server still waits to send its next block.
    const auto requests = servers_.WaitForRequestsFor(std::string("/") + c.name, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range,
              "bytes=" + std::to_string(arrived) + "-" + std::to_string(c.size - 1));
  }
}

// What the flush hooks saw: the files flushed one by one (with the MD5 of what each held then), and
// how many flushes of a whole file system were made.
struct Flushes {
  std::mutex lock;
  std::map<std::string, std::string> files;
  int fileSystems = 0;
  bool fileSystemFails = false;
  std::string failing;  // a file whose own flush fails
};
Flushes& SeenFlushes() {
  static Flushes flushes;
  return flushes;
}

std::string PathOf(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

int FlushOneFile(int fd) {
  Flushes& seen = SeenFlushes();
  const std::string path = PathOf(fd);
  std::lock_guard<std::mutex> guard(seen.lock);
  if (!seen.failing.empty() && path.size() >= seen.failing.size() &&
      path.compare(path.size() - seen.failing.size(), std::string::npos, seen.failing) == 0) {
    errno = EIO;
    return -1;
  }
  seen.files[path] = Md5Hex(ReadAll(path));
  return fdatasync(fd);
}

int FlushFileSystem(int fd) {
  Flushes& seen = SeenFlushes();
  std::lock_guard<std::mutex> guard(seen.lock);
  if (seen.fileSystemFails) {
    errno = EIO;
    return -1;
  }
  ++seen.fileSystems;
  return syncfs(fd);
}

// Whether the file had been flushed when it reported, and what it held when it was flushed alone.
struct Reported {
  int code = 0;
  std::string message;
  bool flushedBefore = false;
  std::string flushedMd5;
};
std::map<std::string, Reported>& ReportedFiles() {
  static std::map<std::string, Reported> reported;
  return reported;
}
std::string g_flushFolder;

void RecordFlushedDone(int user, int code, const std::string& path, const std::string& message) {
  Flushes& seen = SeenFlushes();
  const std::string local = std::filesystem::canonical(g_flushFolder).string() + "/" + path;
  Reported r{code, message, false, ""};
  {
    std::lock_guard<std::mutex> guard(seen.lock);
    auto flushed = seen.files.find(local);
    r.flushedBefore = flushed != seen.files.end() || seen.fileSystems > 0;
    if (flushed != seen.files.end()) r.flushedMd5 = flushed->second;
  }
  ReportedFiles()[path] = r;
  RecordDone(user, code, path, message);
}

// A file counts as complete (reports, its record gone) only once its bytes are flushed to the
// disk, off the worker: small files and files of several parts, flushed one by one (each holding
// all its bytes when flushed) or side by side as one flush of their file system. A flush that
// fails fails its file, and nothing of it is kept for a later request to trust.
TEST_F(TransferTest, AFileReportsOnlyOnceItsBytesAreOnTheDisk) {
  StartServers(1, 0);
  constexpr int64_t kPart = 1 << 20;
  const std::vector<std::pair<std::string, int64_t>> files = {
      {"f0.bin", 5000},      {"f1.bin", 7000}, {"f2.bin", 3 * kPart + 11}, {"f3.bin", 20000},
      {"f4.bin", 2 * kPart}, {"f5.bin", 300},  {"f6.bin", 90000}};
  std::map<std::string, std::string> md5s;
  for (size_t i = 0; i < files.size(); ++i) {
    md5s[files[i].first] = Serve(files[i].first, files[i].second, 60 + static_cast<uint32_t>(i));
  }
  struct Case {
    bool fileSystemFails;  // so that every file is flushed alone
    std::string failing;   // a file whose flush fails
  };
  for (const Case& c : {Case{true, "f2.bin"}, Case{true, "f5.bin"}, Case{false, ""}}) {
    SCOPED_TRACE(c.failing);
    {
      Flushes& seen = SeenFlushes();
      std::lock_guard<std::mutex> guard(seen.lock);
      seen.files.clear();
      seen.fileSystems = 0;
      seen.fileSystemFails = c.fileSystemFails;
      seen.failing = c.failing;
    }
    DiskWriter::SetSyncForTesting(&FlushOneFile, &FlushFileSystem);
    const std::string folder = "flush-" + c.failing + "/";
    MakeDirs(Local(folder));
    g_flushFolder = Local(folder);
    DownloaderConfig config = Config();
    config.partSize = kPart;
    Init(config);
    DiskWriter::ResetSyncForTesting();
    UseServers(Urls(servers_.nginx()));
    Results().clear();
    ReportedFiles().clear();
    for (const auto& [name, size] : files) {
      downloader_->DownloadFile(name, Local(folder + name), md5s[name], size, RecordFlushedDone,
                                nullptr, 0);
    }
    ASSERT_TRUE(PollUntilDone(files.size()));
    for (const auto& [name, size] : files) {
      SCOPED_TRACE(name);
      const Reported& r = ReportedFiles()[name];
      if (name == c.failing) {
        EXPECT_EQ(r.code, DownloadResult::TransferFailed);
        EXPECT_EQ(r.message, "sync:(" + Local(folder + name) + ") failed,errno:5");
        EXPECT_FALSE(CanOpenForReading(Local(folder + name)));
        EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(Local(folder + name))));
        continue;
      }
      EXPECT_EQ(r.code, DownloadResult::Ok) << r.message;
      EXPECT_TRUE(r.flushedBefore) << "reported before its bytes were flushed";
      if (c.fileSystemFails) {
        EXPECT_EQ(r.flushedMd5, md5s[name]) << "flushed before its write";
      }
      EXPECT_EQ(Md5Hex(ReadAll(Local(folder + name))), md5s[name]);
      EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(Local(folder + name))));
    }
    if (!c.failing.empty()) {
      EXPECT_NE(Trace().find(c.failing + ":sync:("), std::string::npos) << Trace();
    }
  }
}

// A local file that cannot take the data (here a device that is always full) ends each attempt at
// the first failed write instead of carrying on at a stale offset; the download then fails.
TEST_F(TransferTest, FailedWriteEndsTheAttempt) {
  StartServers(0, 1);
  // A small part writes on the worker; a large one hands its blocks to the disk writer, whose
  // failure the worker learns of later and must end the attempt just the same.
  for (int64_t size : {int64_t{100000}, int64_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string name = "w" + std::to_string(size) + ".bin";
    Serve(name, size);
    Init(Config());
    UseServers(Urls(servers_.python()));
    Results().clear();
    downloader_->DownloadFile(name, "/dev/full", "", size, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(Results()[0].code, DownloadResult::TransferFailed);
    EXPECT_EQ(Results()[0].message.rfind("23,206", 0), 0u) << Results()[0].message;
    EXPECT_NE(Trace().find("recv write failed:" + name + ":"), std::string::npos);
    // An attempt the launcher ended is logged once the server notices: wait for its line.
    EXPECT_EQ(servers_.WaitForRequestsFor("/" + name, 3).size(), 3u);
    // Nothing reached the disk, so nothing counts as done, nor shows so at the end.
    EXPECT_EQ(downloader_->GetDoneBytes(), 0);
    ASSERT_FALSE(host_.progress.empty());
    EXPECT_EQ(host_.progress.back().second, 0);
  }
}

// On a full disk the bytes whose writes failed are not done, whether the worker wrote them (a
// small part) or the disk writer (a large one): the progress ends at what reached the disk, and
// what the batch has still to write is its total less that.
TEST_F(TransferTest, BytesThatDidNotReachAFullDiskAreNotDone) {
  StartServers(0, 1);
  testing_support::SmallDisk disk;
  if (!disk.Mount(Local("small"), kMiB)) GTEST_SKIP() << "no tmpfs can be mounted here";
  for (int64_t size : {kMiB + kMiB / 2, 3 * kMiB}) {
    SCOPED_TRACE(size);
    const std::string name = "full" + std::to_string(size) + ".bin";
    const std::string md5 = Serve(name, size);
    Init(Config());
    UseServers(Urls(servers_.python()));
    Results().clear();
    downloader_->BeginBatch(size);
    downloader_->DownloadFile(name, Local("small/" + name), md5, size, RecordDone, nullptr, 0);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(Results()[0].code, DownloadResult::TransferFailed) << Results()[0].message;
    EXPECT_NE(Results()[0].message.find("errno:28"), std::string::npos) << Results()[0].message;
    const int64_t written = testing_support::WrittenPrefix(Local("small/" + name));
    EXPECT_GT(written, 0);
    EXPECT_EQ(downloader_->GetDoneBytes(), written);
    EXPECT_EQ(host_.progress.back().second, written);
    EXPECT_EQ(downloader_->CancelAll(0), size - written);
    std::filesystem::remove(Local("small/" + name));
    std::filesystem::remove(ResumeRecordPath(Local("small/" + name)));
  }
}

// Many small files, with finished transfers collected per wave and on every pass.
TEST_F(TransferTest, ManySmallFilesInBothCollectModes) {
  StartServers(1, 0);
  std::vector<std::string> md5s;
  md5s.reserve(12);
  for (int i = 0; i < 12; ++i) md5s.push_back(Serve("s" + std::to_string(i), 5000 + i, i));
  for (bool everyPass : {false, true}) {
    SCOPED_TRACE(everyPass);
    DownloaderConfig config = Config();
    config.refill =
        everyPass ? DownloaderConfig::Refill::kEachEnd : DownloaderConfig::Refill::kWave;
    Init(config);
    UseServers(Urls(servers_.nginx()));
    Results().clear();
    std::string folder = everyPass ? "pass/" : "wave/";
    for (int i = 0; i < 12; ++i) {
      downloader_->DownloadFile("s" + std::to_string(i), Local(folder + std::to_string(i)), md5s[i],
                                5000 + i, RecordDone, nullptr, i);
    }
    ASSERT_TRUE(PollUntilDone(12));
    for (const Done& d : Results()) EXPECT_EQ(d.code, DownloadResult::Ok) << d.path;
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(Md5Hex(ReadAll(Local(folder + std::to_string(i)))), md5s[i]);
  }
}

// A player's process may open about a thousand descriptors (the usual soft limit), and an update
// queues every file of the game at once: a queued file must not hold a descriptor until its turn,
// or the transfers' own connections and files can no longer be opened.
TEST_F(TransferTest, QueuedFilesHoldNoDescriptorEach) {
  StartServers(1, 0);
  constexpr int kFiles = 300;
  std::vector<std::string> md5s;
  md5s.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) md5s.push_back(Serve("q" + std::to_string(i), 700 + i, i));
  Init(Config());
  UseServers(Urls(servers_.nginx()));
  Results().clear();
  const size_t openBefore = OpenDescriptors();
  for (int i = 0; i < kFiles; ++i) {
    downloader_->DownloadFile("q" + std::to_string(i), Local("q/" + std::to_string(i)), md5s[i],
                              700 + i, RecordDone, nullptr, i);
  }
  ASSERT_LT(OpenDescriptors(), openBefore + 16);
  {
    // Fewer descriptors than files queued, with room for what the transfers themselves open.
    const DescriptorLimit limit(openBefore + 64);
    ASSERT_TRUE(PollUntilDone(kFiles));
  }
  for (const Done& d : Results())
    EXPECT_EQ(d.code, DownloadResult::Ok) << d.path << " " << d.message;
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(Md5Hex(ReadAll(Local("q/" + std::to_string(i)))), md5s[i]);
  }
}

// A batch handed over as a source: the counting source's files named "b/N", of `size` bytes.
class CountingSource : public DownloadSource {
 public:
  CountingSource(int files, int64_t size, std::string md5, std::string folder, int* taken)
      : files_(files),
        size_(size),
        md5_(std::move(md5)),
        folder_(std::move(folder)),
        taken_(taken) {}
  bool Next(DownloadRequest& request) override {
    if (*taken_ == files_) return false;
    const std::string name = std::to_string((*taken_)++);
    request = DownloadRequest{"b", folder_ + name, md5_, size_, RecordDone, nullptr, 0, {}};
    return true;
  }

 private:
  const int files_;
  const int64_t size_;
  const std::string md5_;
  const std::string folder_;
  int* taken_;
};

// A batch of any size costs the downloader only what is in flight: it takes the batch's files a
// few transfers ahead (however slowly the disk flushes them), never all at once, and every file
// still reports once, with the batch's bytes counted.
TEST_F(TransferTest, ABatchIsTakenAsTransfersHaveRoom) {
  StartServers(1, 0);
  constexpr int kFiles = 1000;
  constexpr int64_t kSize = 500;
  // The most a batch may be ahead of its reports: two transfers' worth queued, five running, the
  // files whose flush is still being made, and two groups of small files waiting for their MD5.
  constexpr int kFlushing = 20;
  constexpr int kMostAhead = 10 + 5 + kFlushing + 32;
  const std::string md5 = Serve("b", kSize);
  DownloaderConfig config = Config();
  config.maxFilesFlushing = kFlushing;
  Init(config);
  UseServers(Urls(servers_.nginx()));
  int taken = 0;
  downloader_->DownloadFiles(
      std::make_unique<CountingSource>(kFiles, kSize, md5, Local("batch/"), &taken));
  downloader_->BeginBatch(kFiles * kSize);
  EXPECT_GT(taken, 0) << "the first files are taken at once";
  int mostAhead = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (Results().size() < kFiles && std::chrono::steady_clock::now() < until) {
    downloader_->Poll();
    mostAhead = std::max(mostAhead, taken - static_cast<int>(Results().size()));
  }
  ASSERT_EQ(Results().size(), static_cast<size_t>(kFiles));
  EXPECT_LE(mostAhead, kMostAhead);
  for (const Done& d : Results()) EXPECT_EQ(d.code, DownloadResult::Ok) << d.message;
  EXPECT_EQ(downloader_->GetDoneBytes(), kFiles * kSize);
  EXPECT_EQ(Md5Hex(ReadAll(Local("batch/" + std::to_string(kFiles - 1)))), md5);
}

// A longer file of an older version under the same name keeps nothing past the new end, whether
// the file is hashed on its way in (small) or by the hashing helper (large), and whether it was
// sized while an earlier wave ran or when its part started.
TEST_F(TransferTest, AnOlderLongerFileIsCutToTheNewSize) {
  StartServers(1, 0);
  const std::vector<int64_t> sizes = {5000, 3 * kMiB + 11};
  std::vector<std::string> md5s;
  for (size_t i = 0; i < sizes.size(); ++i) {
    md5s.push_back(Serve("cut" + std::to_string(i), sizes[i], 40 + static_cast<uint32_t>(i)));
  }
  Init(Config());
  UseServers(Urls(servers_.nginx()));
  Results().clear();
  // More files than a wave, so the last ones are sized while the first wave runs.
  constexpr int kCopies = 7;
  for (int copy = 0; copy < kCopies; ++copy) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string local = Local("cut/" + std::to_string(copy) + "-" + std::to_string(i));
      std::filesystem::create_directories(std::filesystem::path(local).parent_path());
      std::ofstream(local, std::ios::binary) << MakeBytes(sizes[i] + 20000, 99);
      downloader_->DownloadFile("cut" + std::to_string(i), local, md5s[i], sizes[i], RecordDone,
                                nullptr, copy);
    }
  }
  ASSERT_TRUE(PollUntilDone(kCopies * sizes.size()));
  for (const Done& d : Results())
    EXPECT_EQ(d.code, DownloadResult::Ok) << d.path << " " << d.message;
  for (int copy = 0; copy < kCopies; ++copy) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string bytes =
          ReadAll(Local("cut/" + std::to_string(copy) + "-" + std::to_string(i)));
      EXPECT_EQ(static_cast<int64_t>(bytes.size()), sizes[i]);
      EXPECT_EQ(Md5Hex(bytes), md5s[i]);
    }
  }
}

// The file's MD5 is taken while its parts arrive, from the start of the file up to its first byte
// not yet written, so parts finishing out of order and bytes left on disk by an earlier run must
// give the same verdict as hashing the finished file: a wrong byte already on disk still fails the
// check and the whole file is fetched again.
TEST_F(TransferTest, ChecksumCoversPartsInAnyOrderAndResumedBytes) {
  StartServers(1, 0);
  constexpr int64_t kPart = 256 * 1024;
  struct Case {
    std::string name;
    int64_t size;
    std::vector<int> outstanding;  // parts left in a record from an earlier run (none: fresh)
    int64_t flipOnDisk;            // a byte already on disk that is wrong, or -1
    bool refetchesAll;
  };
  const std::vector<Case> cases = {
      {"fresh.bin", 12 * kPart + 5, {}, -1, false},
      {"tail.bin", 4 * kPart + 3, {1, 4}, -1, false},
      {"head.bin", 4 * kPart + 3, {0, 2}, -1, false},
      {"stale.bin", 4 * kPart + 3, {1, 3}, 100, true},
      {"stale-late.bin", 4 * kPart + 3, {0, 1}, 3 * kPart + 7, true},
  };
  std::vector<std::string> md5s;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    md5s.push_back(Serve(c.name, c.size, static_cast<uint32_t>(i + 11)));
    if (c.outstanding.empty()) continue;
    // An earlier run: every byte on disk except the second half of each outstanding part.
    std::string bytes = MakeBytes(c.size, static_cast<uint32_t>(i + 11));
    PartList ranges;
    for (int index : c.outstanding) {
      int64_t end = PartEnd(index, c.size, kPart);
      int64_t begin = PartBegin(index, kPart) + (end - PartBegin(index, kPart)) / 2;
      for (int64_t b = begin; b <= end; ++b) bytes[static_cast<size_t>(b)] = 0;
      ranges.push_back(PartRange{index, begin, end});
    }
    if (c.flipOnDisk >= 0) bytes[static_cast<size_t>(c.flipOnDisk)] ^= 0x5A;
    MakeDirs(work_.dir() + "files");
    std::ofstream(Local(c.name), std::ios::binary) << bytes;
    ASSERT_TRUE(Downloader::SaveResumeRecord(Local(c.name), md5s[i], ranges));
  }
  DownloaderConfig config = Config();
  config.partSize = kPart;
  Init(config);
  UseServers(Urls(servers_.nginx()));
  for (size_t i = 0; i < cases.size(); ++i) {
    downloader_->DownloadFile(cases[i].name, Local(cases[i].name), md5s[i], cases[i].size,
                              RecordDone, nullptr, static_cast<int>(i));
  }
  // A record that vouched for wrong bytes is told once; the download itself never stops for it.
  std::vector<std::string> told;
  base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
    if (line.find("after resuming from its record") != std::string::npos) told.push_back(line);
  });
  const bool done = PollUntilDone(cases.size());
  base::SetLogSinkForTesting({});
  ASSERT_TRUE(done);
  for (const Done& d : Results()) EXPECT_EQ(d.code, DownloadResult::Ok) << d.path << d.message;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto lines = std::count_if(told.begin(), told.end(), [&](const std::string& line) {
      return line.find(Local(cases[i].name)) != std::string::npos;
    });
    EXPECT_EQ(lines, cases[i].refetchesAll ? 1 : 0) << ::testing::PrintToString(told);
    EXPECT_EQ(Md5Hex(ReadAll(Local(cases[i].name))), md5s[i]);
    EXPECT_FALSE(CanOpenForReading(ResumeRecordPath(Local(cases[i].name))));
    const bool expected = cases[i].refetchesAll || cases[i].outstanding.empty();
    const std::string path = "/" + cases[i].name;
    const std::string firstPart = "bytes=0-" + std::to_string(kPart - 1);
    // A request is logged once answered: an expected one is waited for.
    const bool refetched = !servers_
                                .WaitForRequestsWhere(
                                    [&](const testing_support::ServedRequest& r) {
                                      return r.path == path && r.range == firstPart;
                                    },
                                    1, std::chrono::milliseconds(expected ? 20000 : 0))
                                .empty();
    EXPECT_EQ(refetched, expected);
  }
}

// Within a wave, a part that has ended holds the file's hash back no longer: it moves on through
// the parts after it while later parts of the wave still wait for their bytes. The parts are large
// enough for the disk writer, which writes a part's last blocks after its last data arrived.
TEST_F(TransferTest, HashMovesPastEndedPartsWhileTheirWaveRuns) {
  StartServers(0, 1);
  constexpr int64_t kPart = 2 * 1024 * 1024;
  const std::string md5 = Serve("wave.bin", 5 * kPart);
  // Parts 2 to 4 get their headers, then nothing for longer than the test runs.
  servers_.SetFaults(R"({"rules":[{"path":"^/wave.bin","range":"^bytes=(4194304|6291456|8388608)-",
                                   "action":"stall","seconds":120}]})");
  DownloaderConfig config = Config();
  config.partSize = kPart;
  config.lowSpeedSeconds = 120;
  config.refill = DownloaderConfig::Refill::kWave;
  Init(config);
  UseServers(Urls(servers_.python()));
  downloader_->DownloadFile("wave.bin", Local("wave.bin"), md5, 5 * kPart, RecordDone, nullptr, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (downloader_->BytesHashedWhileDownloading() < 2 * kPart &&
         std::chrono::steady_clock::now() < until) {
    downloader_->Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(downloader_->BytesHashedWhileDownloading(), 2 * kPart);
  EXPECT_EQ(downloader_->ActivePartCount(), 5u) << "the wave is still running";
  EXPECT_TRUE(Results().empty());
}

}  // namespace
}  // namespace download_test
