// A file larger than the downloader fetches fails at once: no part is queued, no local file or
// resume record made, no request sent, so a map's size cannot cost memory, disk or a hang.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "update/download/downloader.h"
#include "update/download/resume_record.h"
#include "update/download/tests/download_fixture.h"

namespace download_test {
namespace {

class DownloaderSizeTest : public DownloaderFixture {};

TEST_F(DownloaderSizeTest, ASizeBeyondTheBoundFailsBeforeAnythingIsQueued) {
  StartServers(1, 0);
  const std::string md5 = Serve("huge.bin", 4096);
  Init(Config());
  UseServers(Urls(servers_.nginx()));
  // 2^40 queued 32768 parts and their record lines; 2^62 overflowed the part count: no part, no
  // request, no report, for good.
  const int64_t sizes[] = {Downloader::kMaxFileSize + 1, int64_t{1} << 40, int64_t{1} << 50,
                           int64_t{1} << 62, INT64_MAX};
  int user = 0;
  for (int64_t size : sizes) {
    SCOPED_TRACE(size);
    Results().clear();
    downloader_->DownloadFile("huge.bin", Local("huge.bin"), md5, size, RecordDone, nullptr,
                              ++user);
    ASSERT_EQ(Results().size(), 1u) << "reported at once";
    EXPECT_EQ(Results()[0].code, DownloadResult::Failed);
    EXPECT_EQ(Results()[0].path, "huge.bin");
    EXPECT_EQ(downloader_->PendingPartCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Local("huge.bin")));
    EXPECT_FALSE(std::filesystem::exists(ResumeRecordPath(Local("huge.bin"))));
  }
  for (int i = 0; i < 50; ++i) downloader_->Poll();
  EXPECT_TRUE(servers_.RequestsFor("/huge.bin").empty());

  // The largest size that is fetched is queued as parts as before.
  Results().clear();
  downloader_->DownloadFile("huge.bin", Local("huge.bin"), md5, Downloader::kMaxFileSize,
                            RecordDone, nullptr, ++user);
  EXPECT_TRUE(Results().empty());
  EXPECT_GT(downloader_->PendingPartCount(), 0u);
  downloader_->CancelAll(Downloader::kUpdateSpeedMode);
}

// Every part of a large file is refused at once by the server (its copy is short: ranges past its
// end get 416). Such attempts bring nothing, and each one queued a copy of the file's whole record
// for writing, faster than records are written: memory that grew with the number of parts (3 GB
// within a minute for a map entry of 256 GiB). Only progress is recorded now.
TEST_F(DownloaderSizeTest, AttemptsThatBringNothingWriteNoRecord) {
  StartServers(1, 0);
  constexpr int64_t kPart = 64 * 1024;
  constexpr int kParts = 64;
  Serve("short.bin", 100);
  DownloaderConfig config = Config();
  config.partSize = kPart;
  Init(config);
  UseServers(Urls(servers_.nginx()));
  const std::string local = Local("short.bin");
  std::filesystem::create_directories(std::filesystem::path(local).parent_path());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, std::filesystem::path(local).parent_path().c_str(),
                              IN_MOVED_TO | IN_CLOSE_WRITE),
            0);
  downloader_->DownloadFile("short.bin", local, Md5Hex(std::string(kPart * kParts, 'x')),
                            kPart * kParts, RecordDone, nullptr, 1);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::TransferFailed) << Results()[0].message;
  downloader_->CancelAll(Downloader::kUpdateSpeedMode);  // every record written when it returns
  // The record is written by a rename over it: count the renames.
  int records = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (;;) {
    const ssize_t got = read(watch, events, sizeof(events));
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
          std::string(event->name) == ResumeRecordPath("short.bin")) {
        ++records;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  const size_t asked = servers_.RequestsFor("/short.bin").size();
  EXPECT_GT(asked, 3u) << "parts were asked for";
  // The few bytes part 0 got are recorded; nothing else is.
  EXPECT_LE(records, 2) << "for " << asked << " requests";
}

}  // namespace
}  // namespace download_test
