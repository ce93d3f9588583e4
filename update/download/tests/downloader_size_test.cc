// A file larger than the downloader fetches fails at once: no part is queued, no local file or
// resume record made, no request sent, so a map's size cannot cost memory, disk or a hang.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace download_test
