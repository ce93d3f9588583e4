/*
 * Feeds fixed strings to the gate's query builders, its server address filter and its reply
 * parsers, and compares what comes back. Tables run each row through one function, and the reply
 * tests hand a parser a body, often with an error code, and read the filled result. JSON documents
 * travel inside JSON strings here ("CDN", "Others", the entries of "info"), so literals carry an
 * extra layer of backslashes that the outer parse removes before the inner text is parsed. The
 * tests share no state, but within one test a reply or vector may be reused between calls.
 */
#include "update/states/gate_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GateQueryTest, KeyDeviceAndTestFlagInOrderWithBlanksRemovedAndValuesEscaped) {
  struct Case {
    std::string gateKey, localVersion, udid;
    bool qa;
    std::string expected;
  };
  // An empty gate key falls back to a fixed prefix followed by the local version, and an empty
  // version leaves the bare prefix. Spaces, tabs and line ends are dropped from inside the values
  // too, so "d e\r\nv" is sent as "dev".
  const std::vector<Case> cases = {
      {"abc", "10077_5_3", "dev1", true, "get/urls?key=abc&udid=dev1&is_qa=true"},
      {"", "10077_5_3", "dev1", false, "get/urls?key=ZNR52NGNCJ_10077_5_3&udid=dev1"},
      {"", "", "dev1", false, "get/urls?key=ZNR52NGNCJ_&udid=dev1"},
      {" a b\t", "", "d e\r\nv", false, "get/urls?key=ab&udid=dev"},
      // A key with query characters must not add members or cut the query.
      {"k&is_qa=true#x", "", "u", false, "get/urls?key=k%26is_qa%3Dtrue%23x&udid=u"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildGateRequestPath(c.gateKey, c.localVersion, c.udid, c.qa), c.expected)
        << c.gateKey;
  }
  EXPECT_EQ(BuildPreDownloadQuery(" id 1"), "pre_download?channel=JAPAN&udid=id1");
}

TEST(GateQueryTest, OnlyHttpsOrLoopbackHttpServersAreKept) {
  // The last entry needs its explicit length of 29: 24 characters of address, the NUL and "evil".
  // Without it the literal would end at the NUL and equal the accepted first entry. The loopback
  // host has to match whole, as "127.0.0.1.evil.com" merely begins like one.
  const std::vector<std::string> offered = {
      "https://cdn.example.com/",
      "http://127.0.0.1:8080/",
      "http://localhost/",
      "http://cdn.example.com/",
      "file:///etc/",
      "ftp://x/",
      "https:///nohost",
      "https://a b/",
      "http://127.0.0.1.evil.com/",
      "http://user@127.0.0.1/",
      std::string("https://cdn.example.com/\0evil", 29),
  };
  EXPECT_EQ(AcceptableServerUrls(offered),
            (std::vector<std::string>{"https://cdn.example.com/", "http://127.0.0.1:8080/",
                                      "http://localhost/"}));
}

TEST(GateReplyTest, GameReplyServersMapAndErrors) {
  struct Case {
    std::string body;
    bool ok;
    std::vector<std::string> servers;
    std::string message;
  };
  // The quotes are escaped because this text is pasted into the "CDN" string of the last row
  // below.
  const std::string map =
      R"({\"version\":\"10077_2_0\",\"list\":{\"a.txt\":{\"md5\":\"0123456789abcdef0123456789abcdef\",\"size\":3}}})";
  // "DlcAddr" is found in an object inside an array, but not in an object that is itself a
  // member's value.
  const std::vector<Case> cases = {
      {R"({"DlcAddr":"https://a/"})", true, {"https://a/"}, ""},
      {R"({"DlcAddr":["https://a/","https://b/","https://c/"]})",
       true,
       {"https://a/", "https://b/", "https://c/"},
       ""},
      {R"({"x":[{"DlcAddr":"https://in-array/"}]})", true, {"https://in-array/"}, ""},
      {R"({"x":{"DlcAddr":"https://nested/"}})", false, {}, "Invalid DlcAddr"},
      {R"({"DlcAddr":["file:///etc/"]})", false, {}, "Invalid DlcAddr"},
      {"not json", false, {}, "Parse Failed:"},
      {R"({"DlcAddr":"https://a/","CDN":")" + map + R"("})", true, {"https://a/"}, ""},
  };
  for (const Case& c : cases) {
    GameGateReply reply;
    EXPECT_EQ(ParseGameGateReply(0, "u", "", c.body, reply), c.ok) << c.body;
    EXPECT_EQ(reply.servers, c.servers) << c.body;
    // Cut to the expected length, so the parser's own words after "Parse Failed:" are free, and a
    // row with an empty message checks nothing here.
    EXPECT_EQ(reply.errorMessage.substr(0, c.message.size()), c.message) << c.body;
  }
  GameGateReply withMap;
  // Taken by position: the row carrying the map must stay last in the table.
  ASSERT_TRUE(ParseGameGateReply(0, "u", "", cases.back().body, withMap));
  EXPECT_TRUE(withMap.hasRemoteMap);
  EXPECT_EQ(withMap.remoteMap.count("a.txt"), 1u);

  GameGateReply badMap;
  // A "CDN" text that does not parse costs the map alone; the reply still succeeds.
  ASSERT_TRUE(ParseGameGateReply(0, "u", "", R"({"DlcAddr":"https://a/","CDN":"{bad"})", badMap));
  EXPECT_FALSE(badMap.hasRemoteMap);

  // A carried map without a usable version is no map: the check fetches the served one instead.
  for (const char* version : {R"(10077)", R"(\"\")", R"(\"v2\")", R"({})", R"(null)"}) {
    GameGateReply noVersion;
    // The version is pasted in as raw JSON: 10077 makes the inner document
    // {"version":10077,"list":{}}, a number where a string is needed.
    const std::string body = std::string(R"({"DlcAddr":"https://a/","CDN":"{\"version\":)") +
                             version + R"(,\"list\":{}}"})";
    ASSERT_TRUE(ParseGameGateReply(0, "u", "", body, noVersion)) << body;
    EXPECT_FALSE(noVersion.hasRemoteMap) << body;
    EXPECT_TRUE(noVersion.remoteMap.empty()) << body;
  }

  GameGateReply failed;
  EXPECT_FALSE(ParseGameGateReply(-3, "https://gate/get/urls", "timeout", "", failed));
  EXPECT_EQ(failed.errorCode, -3);
  EXPECT_EQ(failed.errorMessage, "Request Failed:timeout");
  EXPECT_EQ(failed.errorDetail, "https://gate/get/urls");
}

TEST(GateReplyTest, ABadBodyOver128BytesIsSavedInsteadOfShown) {
  for (size_t length : {100u, 128u, 129u, 5000u}) {
    // The 14 counts the characters around the padding, 12 before and 2 after, so a length of 100
    // takes 86 x's.
    std::string body = "{\"padding\":\"" + std::string(length - 14, 'x') + "\"}";
    ASSERT_EQ(body.size(), length);
    GameGateReply reply;
    EXPECT_FALSE(ParseGameGateReply(0, "u", "", body, reply));
    EXPECT_EQ(reply.errorMessage, "Invalid DlcAddr");
    // The limit is inclusive: 128 bytes are still shown as the detail, 129 are replaced by the
    // note.
    EXPECT_EQ(reply.saveBody, length > 128) << length;
    EXPECT_EQ(reply.errorDetail, length > 128 ? std::string(kSavedReplyNote) : body);
  }
}

TEST(GateReplyTest, LauncherReplyOptionsInsideOthers) {
  auto parse = [](const std::string& others, LauncherGateReply& out) {
    std::string escaped;
    // Only quotes are escaped, so a backslash in |others| reaches the outer parser as written.
    for (char c : others) {
      if (c == '"') escaped += '\\';
      escaped += c;
    }
    return ParseLauncherGateReply(0, "{\"Others\":\"" + escaped + "\"}", out);
  };
  LauncherGateReply reply;
  ASSERT_TRUE(
      parse(R"({"DlcAddr":["https://l/"],"PatchOption":2.0,"PreDlcCheck":true,)"
            R"("UseWebExtraParam":1,"ActivityAddr":"https://act/","ForceUpdateLauncher":false})",
            reply));
  EXPECT_EQ(reply.servers, std::vector<std::string>{"https://l/"});
  EXPECT_EQ(reply.patchOption, 2);
  EXPECT_EQ(reply.preDlcCheck, true);
  EXPECT_FALSE(reply.useWebExtraParam.has_value());  // booleans only
  EXPECT_EQ(reply.activityAddr, "https://act/");
  // Kept on purpose: a present, non-empty value forces the update, false included.
  EXPECT_TRUE(reply.forceUpdateLauncher);

  ASSERT_TRUE(
      parse(R"({"DlcAddr":"https://l/","PatchOption":"1","ForceUpdateLauncher":""})", reply));
  // The reply still held 2 and true from the parse above, so this also shows that old options do
  // not survive a new parse.
  EXPECT_FALSE(reply.patchOption.has_value());
  EXPECT_FALSE(reply.forceUpdateLauncher);

  // Options before a missing "DlcAddr" still count; the reply does not.
  EXPECT_FALSE(parse(R"({"PatchOption":0})", reply));
  // Zero is a set value, distinct from an absent option.
  EXPECT_EQ(reply.patchOption, 0);
  EXPECT_FALSE(ParseLauncherGateReply(0, R"({"DlcAddr":"https://top-level-only/"})", reply));
  EXPECT_FALSE(ParseLauncherGateReply(0, R"({"Others":"not json"})", reply));
  EXPECT_FALSE(ParseLauncherGateReply(-2, "", reply));

  // A page address cut at a NUL would open another page.
  ASSERT_TRUE(parse(R"({"DlcAddr":["https://l/"],"ActivityAddr":"https://act/\\u0000x"})", reply));
  EXPECT_FALSE(reply.activityAddr.has_value());
}

TEST(GateReplyTest, ReadyChainParsers) {
  std::vector<std::string> dlc, pre;
  std::string error;
  EXPECT_TRUE(ParseDlcAddresses(
      R"({"DlcAddr":"https://d/","Others":"{\"PreDlcAddr\":[\"https://p1/\",\"https://p2/\"]}"})",
      dlc, pre, error, true));
  EXPECT_EQ(dlc, std::vector<std::string>{"https://d/"});
  EXPECT_EQ(pre, (std::vector<std::string>{"https://p1/", "https://p2/"}));
  // An empty list counts as a failure, not as success with no servers.
  EXPECT_FALSE(ParseDlcAddresses(R"({"DlcAddr":[]})", dlc, pre, error, false));
  EXPECT_EQ(error, "Get DlcAddr failed");

  std::vector<std::string> addrs;
  EXPECT_TRUE(
      ParsePreDownloadInfo(R"({"info":["{\"JAPAN_pc_addr\":[\"https://jp/\"]}"]})", addrs, error));
  EXPECT_EQ(addrs, std::vector<std::string>{"https://jp/"});
  EXPECT_FALSE(ParsePreDownloadInfo(R"({"info":[]})", addrs, error));
  EXPECT_FALSE(ParsePreDownloadInfo(R"({"info":["not json"]})", addrs, error));
}

}  // namespace
