/*
 * Checks that a missing or wrong curl library shows up as ordinary errors. The first test looks at
 * the load result alone, running a table of library names and calling the function pointers of
 * each result. The second hands a failed load to a whole Downloader, whose callbacks report into
 * the shared Results() list, and then compares that list with the requests a live local server
 * saw.
 */
#include "update/download/curl_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/download/tests/download_fixture.h"

namespace download_test {
namespace {

TEST(CurlLibraryTest, LoadsOrSaysWhyNot) {
  struct Case {
    const char* file;
    bool loaded;
    const char* error;  // a part of the error; empty when loaded
  };
  const Case cases[] = {
      {CurlLibrary::kFileName, true, ""},
      {"/nonexistent/libcurl.so.4", false, "cannot load /nonexistent/libcurl.so.4: "},
      // A library that loads but is not libcurl.
      {"libz.so.1", false, "libz.so.1 has no curl_global_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CurlLibrary curl = CurlLibrary::Load(c.file);
    EXPECT_EQ(curl.loaded, c.loaded);
    if (c.loaded) {
      EXPECT_EQ(curl.error, "");
      CURL* handle = curl.easy_init();
      ASSERT_NE(handle, nullptr);
      // Setting the URL starts no transfer, so nothing has to listen on that port.
      EXPECT_EQ(curl.easy_setopt(handle, CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK);
      curl.easy_cleanup(handle);
      continue;
    }
    EXPECT_NE(curl.error.find(c.error), std::string::npos) << curl.error;
    // The stand-ins fail as libcurl does when it cannot start, and never crash.
    EXPECT_EQ(curl.global_init(CURL_GLOBAL_ALL), CURLE_FAILED_INIT);
    EXPECT_EQ(curl.easy_init(), nullptr);
    EXPECT_EQ(curl.multi_init(), nullptr);
    EXPECT_EQ(curl.easy_setopt(nullptr, CURLOPT_URL, "x"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl.easy_perform(nullptr), CURLE_FAILED_INIT);
    // Starts at -1 so that the 0 expected below must have been written by the call; `left` works
    // the same way.
    int running = -1;
    EXPECT_NE(curl.multi_perform(nullptr, &running), CURLM_OK);
    EXPECT_EQ(running, 0);
    int left = -1;
    EXPECT_EQ(curl.multi_info_read(nullptr, &left), nullptr);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(curl.slist_append(nullptr, "a: b"), nullptr);
    EXPECT_STRNE(curl.easy_strerror(CURLE_FAILED_INIT), "");
  }
}

// Puts "data" where a file's result has its path, so the checks on the list can tell requests from
// the file download.
void OnData(int user, int code, const std::string&, const char*, int, const std::string& error) {
  RecordDone(user, code, "data", error);
}

void OnProbe(int user, int code, const std::string&, bool, const std::string& error) {
  RecordDone(user, code, "probe", error);
}

// Without libcurl the downloader still runs: every request and file ends with an error, nothing
// is written and nothing waits forever.
TEST_F(DownloaderFixture, WithoutTheLibraryEveryRequestFails) {
  const CurlLibrary missing = CurlLibrary::Load("/nonexistent/libcurl.so.4");
  ASSERT_FALSE(missing.loaded);
  // The server really runs and has the file, so an empty request list means that nothing was sent.
  StartServers(0, 1);
  const std::string md5 = Serve("file.bin", 100000);
  DownloaderConfig config = Config();
  config.gateServers = Urls(servers_.python());
  downloader_ = std::make_unique<Downloader>(missing);
  downloader_->Init(config, &host_);
  UseServers(Urls(servers_.python()));

  EXPECT_TRUE(downloader_->Probe("file.bin", "", OnProbe, 1));
  EXPECT_TRUE(downloader_->DownloadMemory("file.bin", "", OnData, 2));
  downloader_->FetchUrl(servers_.python()[0].url + "file.bin", "", OnData, 3);
  downloader_->SendReportNow("{}", servers_.python()[0].url + "report");
  downloader_->DownloadFile("file.bin", Local("file.bin"), md5, 100000, RecordDone, nullptr, 4);
  // Four results from five calls: SendReportNow takes no callback and adds none.
  ASSERT_TRUE(PollUntilDone(4, std::chrono::seconds(30)));

  ASSERT_EQ(Results().size(), 4u);
  for (const Done& done : Results()) {
    SCOPED_TRACE(done.user);
    EXPECT_LT(done.code, 0);
    // The synchronous requests say what is missing.
    if (done.path != "file.bin") {
      EXPECT_NE(done.message.find("libcurl"), std::string::npos) << done.message;
    }
  }
  // Index 3 relies on the file reporting last, after users 1 to 3.
  EXPECT_EQ(Results()[3].code, DownloadResult::StartFailed);
  EXPECT_FALSE(std::filesystem::exists(Local("file.bin")));
  EXPECT_TRUE(servers_.RequestsFor("/file.bin").empty());
  // With no callback for the report, the server's list is the only evidence about it here.
  EXPECT_TRUE(servers_.RequestsFor("/report").empty());
  downloader_->Shutdown();
}

}  // namespace
}  // namespace download_test
