/*
 * Drives the servers with libcurl and checks both the replies and the log. For each test the
 * fixture writes a 20-byte data.bin and starts one nginx, two Python and one untrusted server on
 * its folder, so logs and fault rules do not carry over. Tests that count log entries first wait
 * for the expected number, because a reply can arrive before its line is written.
 */
#include "testing/servers/local_servers.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace testing_support {
namespace {

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  long httpVersion = 0;
};

// libcurl treats any return other than the full byte count as a failure and aborts the transfer.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Each call uses a fresh handle, so connections are not reused between requests. When no response
// arrives, status stays 0 and code tells why.
Reply Get(const std::string& url, const std::string& ca, const char* range = nullptr) {
  Reply r;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  // Offers HTTP/2 during the TLS handshake and falls back to HTTP/1.1, so one helper serves both
  // kinds of server.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  if (range) curl_easy_setopt(h, CURLOPT_RANGE, range);
  r.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &r.httpVersion);
  curl_easy_cleanup(h);
  return r;
}

class LocalServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(root_.path() / "data.bin") << content_;
    LocalServers::Options o;
    o.nginxRoots = {root_.path()};
    // The same folder twice gives two Python servers on different ports, so a fault can be aimed
    // at one while the other acts as a control.
    o.pythonRoots = {root_.path(), root_.path()};
    o.untrustedRoots = {root_.path()};
    ASSERT_TRUE(servers_.Start(o)) << servers_.error();
  }
  // Members are destroyed in reverse order, so servers_ stops before the folder it serves is
  // removed.
  ScopedTempDir root_;
  std::string content_ = "0123456789abcdefghij";
  LocalServers servers_;
};

TEST_F(LocalServersTest, ServeRangesOverTlsAndLogThem) {
  for (const LocalServer& s : {servers_.nginx()[0], servers_.python()[0]}) {
    // Both ends of a range are inclusive, so 5-9 is five bytes. The file's last offset is 19, so
    // 20-30 below starts past the end and gets 416.
    Reply r = Get(s.url + "data.bin", servers_.caFile(), "5-9");
    EXPECT_EQ(r.code, CURLE_OK) << s.url;
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, "56789");
    EXPECT_EQ(Get(s.url + "data.bin", servers_.caFile(), "20-30").status, 416);
    EXPECT_EQ(Get(s.url + "missing", servers_.caFile()).status, 404);
  }
  EXPECT_EQ(Get(servers_.nginx()[0].url + "data.bin", servers_.caFile()).httpVersion,
            CURL_HTTP_VERSION_2_0);
  // Three requests to each server and one more to nginx; two of them asked for "missing".
  ASSERT_EQ(servers_.WaitForRequests(7).size(), 7u);
  auto log = servers_.RequestsFor("/data.bin");
  // Two range requests to each of two servers, plus the full nginx download, make five. Python's
  // entries come first although nginx was asked first, so indexes 0 and 1 are Python's and 2 is
  // nginx's 5-9 request.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].server, "python");
  EXPECT_EQ(log[0].range, "bytes=5-9");
  EXPECT_EQ(log[0].status, 206);
  EXPECT_EQ(log[2].server, "nginx");
  EXPECT_EQ(log[2].protocol, "HTTP/2.0");
  EXPECT_EQ(log[2].bytes, 5);
  servers_.ClearRequests();
  EXPECT_TRUE(servers_.Requests().empty());
}

TEST_F(LocalServersTest, FaultsApplyPerPortAndPath) {
  // The first rule names this port; the second names none and has "first":1, so it spoils one
  // download from python()[0] and the next arrives intact.
  int port1 = servers_.python()[1].port;
  ASSERT_TRUE(
      servers_.SetFaults(R"({"rules":[{"port":)" + std::to_string(port1) +
                         R"(,"path":"^/data","action":"status","status":500},)"
                         R"({"path":"^/data","action":"corrupt_at","offset":3,"first":1}]})"));
  EXPECT_EQ(Get(servers_.python()[1].url + "data.bin", servers_.caFile()).status, 500);
  Reply corrupt = Get(servers_.python()[0].url + "data.bin", servers_.caFile());
  EXPECT_NE(corrupt.body, content_);
  EXPECT_EQ(corrupt.body.size(), content_.size());
  EXPECT_EQ(Get(servers_.python()[0].url + "data.bin", servers_.caFile()).body, content_);
  servers_.ClearFaults();
  EXPECT_EQ(Get(servers_.python()[1].url + "data.bin", servers_.caFile()).body, content_);
}

// Gate replies are canned per path; analytics endpoints answer and log what they were sent.
TEST_F(LocalServersTest, CannedRepliesAndAnalyticsEndpoints) {
  ASSERT_TRUE(servers_.SetFaults(
      R"({"rules":[{"path":"^/get/urls$","action":"respond","body":"{\"DlcAddr\":[]}"}]})"));
  const std::string& url = servers_.python()[0].url;
  Reply gate = Get(url + "get/urls?key=K&udid=U", servers_.caFile());
  EXPECT_EQ(gate.status, 200);
  EXPECT_EQ(gate.body, R"({"DlcAddr":[]})");
  EXPECT_EQ(Get(url + "v1/adjust?a=1", servers_.caFile()).status, 200);
  auto log = servers_.WaitForRequests(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, "/get/urls");
  EXPECT_EQ(log[0].query, "key=K&udid=U");
  EXPECT_EQ(log[1].path, "/v1/adjust");
}

TEST_F(LocalServersTest, UnknownCaIsRefused) {
  // The client trusts only the test CA, so the handshake fails before any HTTP status exists.
  EXPECT_EQ(Get(servers_.untrusted()[0].url + "data.bin", servers_.caFile()).code,
            CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
}  // namespace testing_support
