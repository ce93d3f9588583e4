/*
 * Checks the downloader's one-shot requests (probes, fetches into memory, fetches of a full
 * address and reports) against local test servers. The tests read the outcome from two sides: the
 * callbacks append what they are told to one shared list, and the servers' log shows what was
 * really sent. Probes and fetches have called back by the time the call returns, so those tests
 * read the list without polling; the file transfer in the certificate test has to be polled to its
 * end. A test that needs other settings calls Init again with its own config, and sets the servers
 * again if it uses them.
 */
#include "update/download/tests/download_fixture.h"

namespace download_test {
namespace {

// One callback call as a test sees it. Both callbacks fill the same type: a probe leaves data
// empty, a fetch leaves exists false.
struct Reply {
  int user = 0;
  int code = 0;
  std::string url;
  bool exists = false;
  std::string data;
  std::string error;
};

// The callbacks are plain functions that receive just an int from the test, so what they record
// goes into this static list. It outlives a test and keeps growing until cleared, which is why
// tests clear it before a new round of requests.
std::vector<Reply>& Replies() {
  static std::vector<Reply> replies;
  return replies;
}

void OnProbe(int user, int code, const std::string& url, bool exists, const std::string& error) {
  Replies().push_back(Reply{user, code, url, exists, "", error});
}

void OnData(int user, int code, const std::string& url, const char* data, int size,
            const std::string& error) {
  // Built from pointer and length, so zero bytes in a body are kept; a null pointer is recorded as
  // an empty body.
  Replies().push_back(Reply{user, code, url, false,
                            data ? std::string(data, static_cast<size_t>(size)) : "", error});
}

class RequestsTest : public DownloaderFixture {
 protected:
  void SetUp() override {
    DownloaderFixture::SetUp();
    Replies().clear();
    StartServers(0, 3);
    Serve("present.bin", 5000);
    // Written by hand and not through Serve, because the tests compare the exact text: one body is
    // valid JSON, the other is not.
    WriteStringToFile((root_.path() / "map.json").string(), R"({"version":"1_0_0"})");
    WriteStringToFile((root_.path() / "notjson.txt").string(), "<html>hello</html>");
    Init(Config());
    UseServers(Urls(servers_.python()));
  }
  // Builds a rule that answers matching paths with an HTTP status: Faults("^/map", 503) gives
  // {"rules":[{"path":"^/map","action":"status","status":503}]}. The path is pasted into the JSON
  // unescaped, so a quote or backslash in it must already be escaped.
  std::string Faults(const std::string& path, int status) {
    return R"({"rules":[{"path":")" + path + R"(","action":"status","status":)" +
           std::to_string(status) + "}]}";
  }
};

TEST_F(RequestsTest, ProbeTable) {
  EXPECT_TRUE(downloader_->Probe("present.bin", "", OnProbe, 3));
  EXPECT_TRUE(downloader_->Probe("absent.bin", "", OnProbe, 4));
  ASSERT_EQ(Replies().size(), 2u);
  EXPECT_EQ(Replies()[0].code, 0);
  EXPECT_TRUE(Replies()[0].exists);
  EXPECT_EQ(Replies()[0].user, 3);
  EXPECT_EQ(Replies()[0].url, "present.bin/");
  // A missing file is a valid answer: code 0 with exists false. Failed is kept for servers that
  // give no usable answer, as with the 500 below.
  EXPECT_EQ(Replies()[1].code, 0);
  EXPECT_FALSE(Replies()[1].exists);
  auto log = servers_.WaitForRequestsFor("/present.bin", 1);
  ASSERT_EQ(log.size(), 1u);
  // A probe asks for the first byte alone, so it costs the same for a file of any size.
  EXPECT_EQ(log[0].range, "bytes=0-0");
  EXPECT_EQ(log[0].userAgent, "libcurl-agent/1.0");

  servers_.SetFaults(Faults("^/present", 500));
  Replies().clear();
  // The successful probe above is already in the log; left there, it would make the count below
  // ten and not nine.
  servers_.ClearRequests();
  downloader_->Probe("present.bin", "", OnProbe, 0);
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].code, RequestResult::Failed);
  // With three servers configured, a request that keeps failing is sent nine times in all, yet the
  // callback hears of it once.
  EXPECT_EQ(servers_.WaitForRequestsFor("/present.bin", 9).size(), 9u);

  Replies().clear();
  downloader_->SetResourceServers({});
  downloader_->UseResourceServers();
  // Without servers a probe returns false and does not call back, unlike DownloadMemory, which
  // returns false and also reports NoServers.
  EXPECT_FALSE(downloader_->Probe("present.bin", "", OnProbe, 0));
  EXPECT_TRUE(Replies().empty());
}

TEST_F(RequestsTest, MemoryFetches) {
  downloader_->DownloadMemory("map.json", "", OnData, 1);
  downloader_->DownloadMemory("notjson.txt", "", OnData, 2);
  ASSERT_EQ(Replies().size(), 2u);
  EXPECT_EQ(Replies()[0].code, 0);
  EXPECT_EQ(Replies()[0].data, R"({"version":"1_0_0"})");
  EXPECT_EQ(Replies()[0].error, "");
  EXPECT_EQ(Replies()[0].url, "map.json/");
  // Not JSON: still answered, with the parser's complaint as error.
  EXPECT_EQ(Replies()[1].code, 0);
  EXPECT_EQ(Replies()[1].data, "<html>hello</html>");
  EXPECT_NE(Replies()[1].error, "");

  servers_.SetFaults(Faults("^/map", 503));
  Replies().clear();
  servers_.ClearRequests();
  downloader_->DownloadMemory("map.json", "", OnData, 1);
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].code, RequestResult::Failed);
  EXPECT_EQ(Replies()[0].error, "503");
  EXPECT_EQ(servers_.WaitForRequestsFor("/map.json", 9).size(), 9u);

  Replies().clear();
  downloader_->SetResourceServers({});
  downloader_->UseResourceServers();
  EXPECT_FALSE(downloader_->DownloadMemory("map.json", "", OnData, 1));
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].code, RequestResult::NoServers);
  EXPECT_EQ(Replies()[0].error, "DownloadMemory URL is empty");
}

// Replies are capped: an endless or oversized body fails instead of filling memory.
TEST_F(RequestsTest, ReplySizeIsCapped) {
  DownloaderConfig config = Config();
  config.maxMemoryReply = 1000;
  Init(config);
  UseServers({servers_.python()[0].url});
  // The body is 5000 bytes against a cap of 1000.
  downloader_->DownloadMemory("present.bin", "", OnData, 0);
  servers_.SetFaults(R"({"rules":[{"path":"^/endless","action":"huge_body"}]})");
  downloader_->FetchUrl(servers_.python()[0].url + "endless", "", OnData, 0);
  ASSERT_EQ(Replies().size(), 2u);
  for (const Reply& r : Replies()) {
    EXPECT_EQ(r.code, RequestResult::Failed);
    EXPECT_TRUE(r.data.empty() || r.data.size() <= 1000);
  }
}

TEST_F(RequestsTest, FetchUrlAndTheAddressEcho) {
  downloader_->FetchUrl(servers_.python()[1].url, "", OnData, 9);
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].code, 0);
  EXPECT_EQ(Replies()[0].data, "198.51.100.7");
  // The server logs a request once it has answered, which may be after the reply arrived.
  EXPECT_EQ(servers_.WaitForRequests(1).size(), 1u) << "one attempt only";
}

// Certificates are verified: a server whose certificate comes from an unknown CA is refused, and
// so are plain http and redirects to other schemes.
TEST_F(RequestsTest, RefusesUnverifiedAndUnsafeAddresses) {
  UseServers({servers_.untrusted()[0].url});
  downloader_->DownloadMemory("map.json", "", OnData, 0);
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].code, RequestResult::Failed);
  // Failed alone would not show why, since a 503 gives it too; the error text has to name SSL.
  EXPECT_NE(Replies()[0].error.find("SSL"), std::string::npos) << Replies()[0].error;

  std::string port = std::to_string(servers_.python()[0].port);
  Replies().clear();
  downloader_->FetchUrl("http://127.0.0.1:" + port + "/map.json", "", OnData, 0);
  downloader_->FetchUrl("file:///etc/hostname", "", OnData, 0);
  servers_.SetFaults(
      R"({"rules":[{"path":"^/redirect","action":"redirect","location":"file:///etc/passwd"}]})");
  downloader_->FetchUrl(servers_.python()[0].url + "redirect", "", OnData, 0);
  ASSERT_EQ(Replies().size(), 3u);
  for (const Reply& r : Replies()) {
    EXPECT_EQ(r.code, RequestResult::Failed);
    // A passwd file contains "root:", so finding it in a reply would mean that the redirect to a
    // local file had been followed.
    EXPECT_EQ(r.data.find("root:"), std::string::npos);
  }

  // File transfers refuse the unknown CA too.
  std::string md5 = Serve("t.bin", 1000);
  UseServers({servers_.untrusted()[0].url});
  downloader_->DownloadFile("t.bin", Local("t.bin"), md5, 1000, RecordDone, nullptr, 0);
  ASSERT_TRUE(PollUntilDone(1));
  EXPECT_EQ(Results()[0].code, DownloadResult::TransferFailed);
  // rfind from position 0 matches at the start only, so the rest of the message is free to vary.
  EXPECT_EQ(Results()[0].message.rfind("60,0", 0), 0u) << Results()[0].message;
}

// Queued reports leave one per call, always from the endpoint whose URL sorts first; the
// attribution endpoint gets a GET with the body as query, every other endpoint a JSON POST.
TEST_F(RequestsTest, ReportsKeepOrderMethodAndBody) {
  std::string base = servers_.python()[0].url;
  DownloaderConfig config = Config();
  config.trackingUrl = base + "track/json_track?token=0123456789abcdef01234567";
  config.attributionUrl = base + "v1/adjust";
  Init(config);
  downloader_->PostReport(R"({"n":1})", config.trackingUrl, false);
  // The address equals config.attributionUrl, and that makes this report a GET.
  downloader_->PostReport("event=a&x=1", config.attributionUrl, false);
  downloader_->PostReport(R"({"n":2})", config.trackingUrl, false);
  downloader_->PostReport(R"({"now":true})", config.trackingUrl, true);
  for (int i = 0; i < 4; ++i) downloader_->SendNextQueuedReport();
  auto log = servers_.WaitForRequests(4);
  ASSERT_EQ(log.size(), 4u);
  // The report passed with true arrives first although it was posted last. Of the others, "track/"
  // sorts before "v1/", so both tracking reports leave, in the order posted, before the
  // attribution report that was posted between them.
  EXPECT_EQ(log[0].body, R"({"now":true})");
  EXPECT_EQ(log[1].body, R"({"n":1})");
  EXPECT_EQ(log[2].body, R"({"n":2})");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].method, "POST");
    EXPECT_EQ(log[i].path, "/track/json_track");
    EXPECT_EQ(log[i].query, "token=0123456789abcdef01234567");
    EXPECT_EQ(log[i].contentType, "application/json; charset=UTF-8");
  }
  EXPECT_EQ(log[3].method, "GET");
  EXPECT_EQ(log[3].path, "/v1/adjust");
  EXPECT_EQ(log[3].query, "event=a&x=1");
  EXPECT_EQ(downloader_->GetReportResponse(), "{}");
}

}  // namespace
}  // namespace download_test
