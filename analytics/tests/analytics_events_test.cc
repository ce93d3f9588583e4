/*
 * Pins the exact text of the analytics bodies and of the attribution query, and the machine facts
 * that feed them. A fixed set of values goes into the builders, and the result is compared as a
 * whole string or parsed back to look at single members. A test that needs another case changes
 * its own copy of the values first. The machine tests at the end read temporary files and locale
 * strings given to them, not those of the computer they run on.
 */
#include "analytics/analytics_events.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "Launcher/util/file_util.h"
#include "analytics/analytics_event_ids.h"
#include "analytics/machine_facts.h"
#include "base/strings/utf8_validity.h"
#include "testing/temp_dir.h"

namespace {

// A fixed machine, model and clock: 2024-05-01 07:03:09 UTC.
AnalyticsValues FixedValues() {
  AnalyticsValues v;
  v.machineGuid = "3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37";
  v.cpuName = "Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz";
  v.osVersion = "12.6.1.0-13-amd64";
  v.productName = "Debian GNU/Linux 12 (bookworm)";
  v.country = "JP";
  v.hasCountry = true;
  v.deviceId = "host1234";
  v.installPackageType = "steam";
  v.gid = "g42";
  v.language = "ja";
  v.uiLanguage = "日本語";
  v.publicIp = "198.51.100.7";
  v.localGameVersion = "10077_3_5";
  v.remoteGameVersion = "10077_4_5";
  v.gamePath = "/home/p/Quellmarch Game";
  v.launcherDir = "/opt/qlm/";
  v.limitSpeedKBps = 4096;
  v.hasFreeBytes = true;
  // 5 GiB, which the launcher event reports as a left_capacity of 5.000.
  v.freeBytes = 5ull << 30;
  // The speeds are in bytes per second and are sent in units of 1048576: 524288 becomes 0.500 and
  // 3145728 becomes 3.000.
  v.minSpeed = 524288;
  v.maxSpeed = 3145728;
  v.minSpeedFile = "data/a.bin";
  v.eventDate = "2024-05-01";
  v.eventTime = "2024-05-01 07:03:09";
  // The same instant as the two texts above. Nothing here derives one from the other, so change
  // all three together.
  v.nowSeconds = 1714546989;
  v.isGameRunning = [] { return false; };
  return v;
}

Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value. A
  // text that does not parse fails the test, and the caller still gets a root to go on with.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
  return root;
}

std::set<std::string> Members(const std::string& body) {
  Json::Value root = Parse(body);
  auto names = root.getMemberNames();
  return std::set<std::string>(names.begin(), names.end());
}

// Comparing whole strings also catches a member that is added, lost or moved, which a check of
// parsed members could miss.
TEST(AnalyticsEventsTest, GoldenBodies) {
  AnalyticsValues v = FixedValues();
  // The action is lower-cased (INSTALL becomes install), while uitype keeps the case it was given.
  EXPECT_EQ(BuildUiClickEvent(v, "Click_Button", "INSTALL"),
            R"({"action":"install","event_date":"2024-05-01","event_time":"2024-05-01 07:03:09",)"
            R"("game_id":"10043","install_package_type":"steam",)"
            R"("log_type":"vxrolepcstarteruiclick","pc_id":"host1234","uitype":"Click_Button"})");

  // The machine guid appears twice, as idfa and as machine_guid. For action 15
  // download_game_version is empty although the values hold a remote version; the launcher event
  // below does carry it.
  EXPECT_EQ(BuildLauncherDetailEvent(v, "15", "1.500", "2.000", "60"),
            R"({"action_id":"15","channel":"g42","country":"JP",)"
            R"("cpu":"Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz","download_game_version":"",)"
            R"("download_time":"60","event_date":"2024-05-01",)"
            R"("event_time":"2024-05-01 07:03:09","game_id":"10043","game_version":"10077_3_5",)"
            R"("highest_speed":"3.000","idfa":"3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37",)"
            R"("install_package_type":"steam","ip":"198.51.100.7","language":"ja",)"
            R"("log_type":"vxrolepclauncherdetail","lowest_speed":"0.500",)"
            R"("lowest_speed_location":"data/a.bin",)"
            R"("machine_guid":"3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37",)"
            R"("pkg":"com.vornixgames.qlm.pc.jp","size":"2.000","speed":"1.500",)"
            R"("system_type":"win","system_ver":"12.6.1.0-13-amd64"})");

  // The empty second argument leaves close_set out. Of the two limits, the first (4096) goes to
  // install_speed_limit and the second (0) to pre_install_speed_limit.
  EXPECT_EQ(BuildSettingsEvent(v, "1", "", 4096, 0),
            R"({"event_date":"2024-05-01","event_time":"2024-05-01 07:03:09","game_id":"10043",)"
            R"("if_autostart":"1","install_package_type":"steam","install_speed_limit":"4096",)"
            R"("language":"ja","log_type":"vxrolepcstartersetting",)"
            R"("machine_guid":"3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37","pc_id":"host1234",)"
            R"("pre_install_speed_limit":"0"})");

  // Action and step are lower-cased, print_info is not. The last raw string needs its x delimiter,
  // because the bracket and quote after bookworm would end a plain one.
  EXPECT_EQ(BuildLauncherEvent(v, "Disk Full", "1.000", "0.250", "PAUSE", "Update"),
            R"({"action_type":"pause","download_game_version":"10077_4_5",)"
            R"("event_date":"2024-05-01","event_time":"2024-05-01 07:03:09","game_id":"10043",)"
            R"("game_version":"10077_3_5","highest_speed":"3.000","install_game_path":)"
            R"("/home/p/Quellmarch Game","install_launcher_path":"/opt/qlm/",)"
            R"("install_package_type":"steam","ip":"198.51.100.7","language":"ja",)"
            R"("left_capacity":"5.000","limit_speed":"4096","log_type":"vxrolepclauncher",)"
            R"("lowest_speed":"0.500","lowest_speed_location":"data/a.bin",)"
            R"("machine_guid":"3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37","pc_id":"host1234",)"
            R"("print_info":"Disk Full","size":"0.250","speed":"1.000","step":"update",)"
            R"x("system":"Debian GNU/Linux 12 (bookworm)","system_language":"日本語"})x");
}

TEST(AnalyticsEventsTest, SpeedMembersOnlyForTheThreeDownloadIds) {
  AnalyticsValues v = FixedValues();
  const std::set<std::string> speedMembers = {
      "speed", "size", "download_time", "lowest_speed", "highest_speed", "lowest_speed_location"};
  // Near misses such as 150, 1 and 15 with a trailing blank show that the id must match exactly,
  // not by prefix or after trimming.
  for (const char* id : {"13", "14", "16", "18", "20", "21", "23", "150", "1", "15 "}) {
    std::set<std::string> members = Members(BuildLauncherDetailEvent(v, id, "1", "2", "3"));
    for (const auto& name : speedMembers) EXPECT_EQ(members.count(name), 0u) << id << " " << name;
    // The full detail body has 24 members; without the six speed members 18 remain.
    EXPECT_EQ(members.size(), 18u) << id;
  }
  for (const char* id : {"15", "17", "22"}) {
    // Empty arguments still produce their members: the id decides whether they are present, not
    // the value.
    std::set<std::string> members = Members(BuildLauncherDetailEvent(v, id, "", "", ""));
    for (const auto& name : speedMembers) EXPECT_EQ(members.count(name), 1u) << id << " " << name;
    EXPECT_EQ(members.size(), 24u) << id;
  }
  // The flag decides, not the text: v.country still holds JP here.
  v.hasCountry = false;
  EXPECT_EQ(Members(BuildLauncherDetailEvent(v, "14", "", "", "")).count("country"), 0u);
}

TEST(AnalyticsEventsTest, SpeedsWithoutSamplesAndOptionalSettingsMembers) {
  AnalyticsValues v = FixedValues();
  // 100000000000 / 1048576 is 95367.4316, which would print as 95367.432 in double precision. The
  // expected 95367.430 is the nearest float, 95367.4296875, so a change of type in the calculation
  // shows up here.
  v.minSpeed = 100000000000;
  v.maxSpeed = 0;
  Json::Value detail = Parse(BuildLauncherDetailEvent(v, "17", "", "", ""));
  EXPECT_EQ(detail["lowest_speed"].asString(), "95367.430");
  EXPECT_EQ(detail["highest_speed"].asString(), "0.000");

  // Empty texts leave their members out, but a limit of 0 is a value and is sent as "0".
  Json::Value settings = Parse(BuildSettingsEvent(v, "", "", 0, 0));
  EXPECT_FALSE(settings.isMember("if_autostart"));
  EXPECT_FALSE(settings.isMember("close_set"));
  EXPECT_EQ(settings["install_speed_limit"].asString(), "0");
  EXPECT_EQ(settings["pre_install_speed_limit"].asString(), "0");
  // "0" for autostart is not empty, and the second argument arrives as close_set.
  EXPECT_EQ(Parse(BuildSettingsEvent(v, "0", "2", 0, 300))["close_set"].asString(), "2");

  // freeBytes still holds 5 GiB, so this shows that the flag alone keeps the figure out.
  v.hasFreeBytes = false;
  EXPECT_EQ(Parse(BuildLauncherEvent(v, "", "", "", "done", "x"))["left_capacity"].asString(), "");
}

TEST(AnalyticsEventsTest, AttributionQueryOrderEncodingAndEventValues) {
  AnalyticsValues v = FixedValues();
  // Both characters separate query parameters, so they must arrive as %26 and %3D or the gid would
  // break into pieces.
  v.gid = "a&b=c";
  // Unlike an optional JSON member, an empty address keeps its key: the query holds ip_address=
  // with nothing after it.
  v.publicIp.clear();
  // The parameters have a fixed order that is not alphabetical: this head, then the event name,
  // its values if it has them, and the CPU last.
  const std::string head =
      "activity_kind=pc_starter&install_package_type=steam"
      "&uuid=3f2a9c1e-5b7d-4e80-9a11-0c6d2e4f8b37&gid=a%26b%3Dc&app_version=10077_3_5"
      "&app_id=com.vornixgames.qlm.pc.jp&app_name=com.vornixgames.qlm.pc.jp"
      "&package_name=com.vornixgames.qlm.pc.jp&created_at=1714546989&store=pc"
      "&game_id=_QLM_GAME_JAPAN&ip_address=&language=ja&os_version=12.6.1.0-13-amd64";
  // A blank becomes %20, not a plus sign; brackets and the at sign are encoded too, while letters,
  // digits, dots and dashes stay.
  const std::string cpu = "&cpu_type=Intel%28R%29%20Core%28TM%29%20i7-9700%20CPU%20%40%203.00GHz";

  // The three values are passed but do not appear, as this event is not one of those that carry
  // them.
  EXPECT_EQ(BuildAttributionQuery(v, kEventStartOpen, "0", "0", "0"),
            head + "&event_name=click_launch_start_open" + cpu);
  for (const char* name : {kEventPauseGame, kEventDownloadFinish, kEventUpdateFinish}) {
    std::string expected = head;
    expected.append("&event_name=").append(name);
    expected.append("&event_value1=1.5%20x&event_value2=2&event_value3=3").append(cpu);
    EXPECT_EQ(BuildAttributionQuery(v, name, "1.5 x", "2", "3"), expected);
  }
  // Only an exact name carries the values.
  EXPECT_EQ(BuildAttributionQuery(v, "download_game_finish ", "1", "2", "3"),
            head + "&event_name=download_game_finish%20" + cpu);
}

TEST(AnalyticsEventsTest, IfInstallPlayTable) {
  struct Row {
    const char* preDownload;
    const char* target;
    const char* printInfo;
    const char* step;
    bool gameRunning;
    const char* ifInstallPlay;  // nullptr: member absent
    const char* sentPrintInfo;
  };
  // The installed version is 10077_3_5 in each row. In the pre_install step a pre-downloaded
  // version must be newer than that and, where a target is given, not newer than the target;
  // otherwise the answer is -1. If it qualifies, rungame gives 1 at once, and other texts give 1
  // or 0 depending on whether the game runs. The text rungame is blanked in this step even when
  // the answer is -1. The step matches in any case, but RunGame does not count as rungame and is
  // sent as it is.
  const Row rows[] = {
      {"10077_4_5", "", "rungame", "PRE_INSTALL", false, "1", ""},
      {"10077_4_5", "", "other", "pre_install", true, "1", "other"},
      {"10077_4_5", "", "other", "pre_install", false, "0", "other"},
      {"10077_2_5", "", "rungame", "pre_install", true, "-1", ""},      // older than installed
      {"10077_3_5", "", "other", "pre_install", true, "-1", "other"},   // the installed one
      {"", "", "rungame", "pre_install", true, "-1", ""},               // nothing pre-downloaded
      {"10077_5_5", "10077_4_5", "x", "pre_install", true, "-1", "x"},  // newer than the pending
      {"10077_4_5", "10077_4_5", "x", "pre_install", true, "1", "x"},   // is the pending one
      {"10077_4_5", "", "rungame", "install", true, nullptr, "rungame"},
      {"10077_4_5", "", "RunGame", "pre_install", true, "1", "RunGame"},
  };
  for (const Row& row : rows) {
    AnalyticsValues v = FixedValues();
    v.preDownloadVersion = row.preDownload;
    v.targetGameVersion = row.target;
    int asked = 0;
    // Captures by reference are fine here, since the body is built within the same pass of the
    // loop. The counter shows whether the builder asked at all.
    v.isGameRunning = [&asked, &row] {
      ++asked;
      return row.gameRunning;
    };
    Json::Value body = Parse(BuildLauncherEvent(v, row.printInfo, "", "", "x", row.step));
    // Adds the row to the message of a failure below, as the checks are the same for the whole
    // table.
    SCOPED_TRACE(std::string(row.preDownload) + " " + row.printInfo + " " + row.step);
    if (row.ifInstallPlay) {
      EXPECT_EQ(body["if_install_play"].asString(), row.ifInstallPlay);
    } else {
      EXPECT_FALSE(body.isMember("if_install_play"));
    }
    EXPECT_EQ(body["print_info"].asString(), row.sentPrintInfo);
    EXPECT_EQ(body["step"].asString(), AsciiLower(row.step));
    // rungame settles the answer by itself, and outside pre_install no answer is needed, so the
    // callback must stay unused in these rows.
    if (std::string(row.printInfo) == "rungame") {
      EXPECT_EQ(asked, 0) << "no running check";
    }
  }
}

TEST(AnalyticsEventsTest, BodiesAreOneLineWithSortedMembersAndRawUtf8) {
  AnalyticsValues v = FixedValues();
  // Text outside ASCII, a quote and a line break: the first must stay as it is, the other two must
  // be escaped for the body to parse and stay on one line.
  v.gid = "チャネル\"\n";
  for (const std::string& body :
       {BuildUiClickEvent(v, "community", "Ｘ"), BuildLauncherDetailEvent(v, "22", "a", "b", "c"),
        BuildLauncherEvent(v, "p", "", "", "done", "pre_install"),
        BuildSettingsEvent(v, "1", "1", 1, 2)}) {
    EXPECT_EQ(body.find('\n'), std::string::npos) << body;
    EXPECT_EQ(body.find("\\u"), std::string::npos) << body;
    // Finds a blank after a member's colon. It works because the values used here hold no colon
    // followed by a blank; keep that in mind when changing them.
    EXPECT_EQ(body.find(": "), std::string::npos) << body;
    // Every member value is a string, and the names appear in ascending byte order.
    Json::Value root = Parse(body);
    // JsonCpp returns the names sorted whatever their order in the text, so the order is proved by
    // the positions: each name must be found no earlier than the one before it.
    size_t last = 0;
    std::string previous;
    for (const auto& name : root.getMemberNames()) {
      EXPECT_TRUE(root[name].isString()) << name;
      // The quotes and the colon are part of the search, so that speed is not found inside
      // highest_speed.
      size_t at = body.find("\"" + name + "\":");
      ASSERT_NE(at, std::string::npos) << name;
      EXPECT_GE(at, last) << name;
      EXPECT_LT(previous, name);
      last = at;
      previous = name;
    }
  }
  EXPECT_NE(BuildLauncherDetailEvent(v, "14", "", "", "").find("チャネル"), std::string::npos);
}

// Files, servers and the system feed the bodies: whatever bytes they held, every body is
// well-formed UTF-8 (what cannot be read as text arrives as U+FFFD), and text stays as it was.
TEST(AnalyticsEventsTest, EveryBodyIsUtf8WhateverTheFilesHeld) {
  // The length of 9 is needed because the literal starts with a zero byte, where a constructor
  // without a length would stop and give an empty string. The word tail is the readable part
  // looked for below.
  const std::string binary =
      std::string("\x00\x01\xff\xfe\xc0\xaf\xed\xa0\x80", 9) + "tail\xe6\x97";
  AnalyticsValues v = FixedValues();
  v.gid = binary;                 // gid.txt
  v.installPackageType = binary;  // extra_config.txt
  v.gamePath = binary;            // EnvConfig.json
  v.remoteGameVersion = binary;   // a server's map
  v.minSpeedFile = binary;
  // The same bytes also go in as arguments, so both ways into a body are covered: the values and
  // the parameters.
  for (const std::string& body :
       {BuildUiClickEvent(v, binary, binary), BuildLauncherDetailEvent(v, "22", binary, "b", "c"),
        BuildLauncherEvent(v, binary, "", "", "exception", ""),
        BuildSettingsEvent(v, "1", "1", 1, 2)}) {
    EXPECT_TRUE(IsValidUtf8(body)) << body;
    Json::Value root = Parse(body);
    EXPECT_TRUE(root.isObject());
  }
  const Json::Value detail = Parse(BuildLauncherDetailEvent(v, "22", "", "", ""));
  // The builder must repair the text in the same way as ToValidUtf8, and the readable part must
  // survive.
  EXPECT_EQ(detail["channel"].asString(), ToValidUtf8(binary));
  EXPECT_NE(detail["channel"].asString().find("tail"), std::string::npos);
  // The opposite case: text that is valid already passes through unchanged.
  EXPECT_EQ(Parse(BuildLauncherDetailEvent(FixedValues(), "22", "", "", ""))["cpu"].asString(),
            FixedValues().cpuName);
}

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower-case hexadecimal, y one of 8, 9, a, b.
bool IsVersion4Guid(const std::string& text) {
  // Checked first, so that indexes 14 and 19 below are within the text.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    // Works both ways: it rejects a missing dash at one of the four places and a dash anywhere
    // else.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // With groups of 8, 4 and 4 digits and their dashes, index 14 is the first digit of the third
  // group and index 19 that of the fourth.
  return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

TEST(MachineFactsTest, MachineIdIsNeverSentRaw) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string guid = AppSpecificMachineGuid(id);
  EXPECT_TRUE(IsVersion4Guid(guid)) << guid;
  EXPECT_EQ(guid, AppSpecificMachineGuid(id)) << "stable across calls";
  // Only the last digit differs, yet the guid must change.
  EXPECT_NE(guid, AppSpecificMachineGuid("0123456789abcdef0123456789abcdee"));
  // The dashes go first because one of them could split a run of raw digits and hide it from the
  // search.
  std::string compact = guid;
  compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
  EXPECT_EQ(compact.find(id.substr(0, 8)), std::string::npos);
  // An empty id gives an empty guid, not one derived from nothing that machines without an id
  // would share.
  EXPECT_EQ(AppSpecificMachineGuid(""), "");

  testing_support::ScopedTempDir dir;
  // The line break must be stripped before the guid is derived, or it would differ from the one
  // computed above from the bare id.
  WriteStringToFile(dir.dir() + "machine-id", id + "\n");
  WriteStringToFile(dir.dir() + "os-release",
                    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
  WriteStringToFile(dir.dir() + "cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 1GHz\n");
  MachineFactSources sources;
  sources.machineIdPath = dir.dir() + "machine-id";
  sources.osReleasePath = dir.dir() + "os-release";
  sources.cpuinfoPath = dir.dir() + "cpuinfo";
  sources.kernelRelease = "6.1.0-13-amd64";
  sources.localeName = "ja_JP.UTF-8";
  MachineFacts facts = ReadMachineFacts(sources);
  EXPECT_EQ(facts.machineGuid, guid);
  EXPECT_EQ(facts.cpuName, "Test CPU @ 1GHz");
  // VERSION_ID 12 without its quotes, a dot, then the kernel release.
  EXPECT_EQ(facts.osVersion, "12.6.1.0-13-amd64");
  EXPECT_EQ(facts.productName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_TRUE(facts.hasCountry);
  EXPECT_EQ(facts.country, "JP");

  // A file that cannot be read ends in an empty guid, as an empty id does.
  sources.machineIdPath = dir.dir() + "absent";
  EXPECT_EQ(ReadMachineFacts(sources).machineGuid, "");
}

TEST(MachineFactsTest, CountryOfLocaleTable) {
  // The country is the part after the underscore, cut at a dot or an at sign: ja_JP.UTF-8 gives
  // JP. Names without an underscore, with nothing after it or with a blank in the country have
  // none.
  const std::map<std::string, std::string> rows = {
      {"ja_JP.UTF-8", "JP"},
      {"de_DE@euro", "DE"},
      {"pt_BR", "BR"},
      {"en_US.utf8", "US"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"", ""},
      {"en_", ""},
      {"xx_A B", ""},
  };
  for (const auto& [locale, expected] : rows) {
    // Declared inside the loop, so that a country left from the row before cannot make this one
    // pass.
    std::string country;
    // The result must be true exactly when a country is expected.
    EXPECT_EQ(CountryOfLocale(locale, country), !expected.empty()) << locale;
    EXPECT_EQ(country, expected) << locale;
  }
}

}  // namespace
