/*
 * Drives the model's loaders and ApplySettings against real files in a temporary folder, checking
 * both the text on disk and the values in memory. Loader tests write a file under save, load it
 * and compare fields, with a new model wherever defaults must show. ApplySettings tests edit a
 * copy of model.settings, hand it back, and read the outcome from the files, the model and a
 * recording observer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Launcher/model/launcher_model.h"
#include "Launcher/util/autostart.h"
#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "model_fixture.h"

namespace {

using SettingsFilesTest = LauncherFolderTest;

// The exact text pins the layout: tab indentation, a space on both sides of the colon, no newline
// after the closing brace, and keys in alphabetical order, as Json::Value keeps object members
// sorted.
TEST_F(SettingsFilesTest, FirstRunEnvConfigIsByteExact) {
  LauncherModel model;
  EXPECT_FALSE(model.LoadSettings());
  model.settings.gamePath = L"/games/Quellmarch Game";
  ASSERT_TRUE(model.SaveSettings());
  EXPECT_EQ(Read("save/EnvConfig.json"),
            "{\n"
            "\t\"autoUpdate\" : true,\n"
            "\t\"automaticStart\" : false,\n"
            "\t\"closeToHide\" : false,\n"
            "\t\"downloadLimit\" : false,\n"
            "\t\"downloadSpeed\" : 4096,\n"
            "\t\"gamePath\" : \"/games/Quellmarch Game\",\n"
            "\t\"languageType\" : 0,\n"
            "\t\"predlcLimit\" : false,\n"
            "\t\"predlcSpeed\" : 4096\n"
            "}");
}

// The loads column tells whether the root was usable, not whether a member was taken. 1e10 exceeds
// the int32 maximum of 2147483647, so downloadSpeed stays 4096 though the load succeeds, while
// 2048.0 is integral and gives 2048. Language types 25 and -3 are loaded as they stand, with no
// range check here.
TEST_F(SettingsFilesTest, EnvConfigConversionTable) {
  struct Case {
    const char* text;
    bool loads;
    int downloadSpeed;
    bool closeToHide;
    int languageType;
  } cases[] = {
      {R"({"downloadSpeed": "2048"})", true, 4096, false, 0},
      {R"({"downloadSpeed": 2048.5})", true, 4096, false, 0},
      {R"({"downloadSpeed": 2048.0})", true, 2048, false, 0},
      {R"({"downloadSpeed": 1e10})", true, 4096, false, 0},
      {R"({"downloadSpeed": true})", true, 4096, false, 0},
      {R"({"closeToHide": 1})", true, 4096, false, 0},
      {R"({"closeToHide": true, "languageType": 25})", true, 4096, true, 25},
      {R"({"languageType": -3, "gamePath": 7})", true, 4096, false, -3},
      {"null", true, 4096, false, 0},
      {"[1, 2]", false, 4096, false, 0},
      {"\"text\"", false, 4096, false, 0},
      {"{\"closeToHide\": tru", false, 4096, false, 0},
      {"", false, 4096, false, 0},
  };
  for (const Case& c : cases) {
    Write("save/EnvConfig.json", c.text);
    // A new model for each row, so a value taken by one row cannot pass for the default expected
    // in the next.
    LauncherModel model;
    EXPECT_EQ(model.LoadSettings(), c.loads) << c.text;
    EXPECT_EQ(model.settings.downloadSpeed, c.downloadSpeed) << c.text;
    EXPECT_EQ(model.settings.closeToHide, c.closeToHide) << c.text;
    EXPECT_EQ(model.settings.languageType, c.languageType) << c.text;
    EXPECT_TRUE(model.settings.autoUpdate) << c.text;
    EXPECT_EQ(model.settings.gamePath, L"") << c.text;
  }
}

// The emoji takes four UTF-8 bytes and the other scripts two or three, so a loss in either
// direction of the conversion shows. The second model starts with an empty path and can get it
// only from the file.
TEST_F(SettingsFilesTest, NonAsciiGamePathRoundTrips) {
  LauncherModel model;
  model.settings.gamePath =
      L"/home/\u30d7\u30ec\u30a4\u30e4\u30fc/\u0627\u0644\u0644\u0639\u0628\u0629 \U0001F3AE";
  model.settings.predlcLimit = true;
  ASSERT_TRUE(model.SaveSettings());
  LauncherModel again;
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_EQ(again.settings.gamePath, model.settings.gamePath);
  EXPECT_TRUE(again.settings.predlcLimit);
}

TEST_F(SettingsFilesTest, DownloadLogFormatAndTypes) {
  LauncherModel model;
  EXPECT_FALSE(model.LoadDownloadLog());
  model.downloadLog.downloadSize = 5000000000LL;  // beyond 32 bits
  model.downloadLog.downloadSpeed = 123;
  model.downloadLog.firstInstall = false;
  ASSERT_TRUE(model.SaveDownloadLog());
  EXPECT_EQ(
      Read("save/Log.json"),
      "{\n\t\"downloadSize\" : 5000000000,\n\t\"downloadSpeed\" : 123,\n"
      "\t\"downloadTime\" : 0,\n\t\"downloadVersion\" : \"\",\n\t\"firstInstall\" : false\n}");

  Write("save/Log.json",
        R"({"downloadSize": -5, "downloadSpeed": 18446744073709551615, "downloadTime": 7.0,)"
        R"( "downloadVersion": 3, "firstInstall": 0})");
  // The first model holds firstInstall as false, which would hide that the number 0 is refused and
  // the default true stays. The largest unsigned 64-bit value must survive whole, and 7.0 counts
  // as the integer 7.
  LauncherModel read;
  ASSERT_TRUE(read.LoadDownloadLog());
  EXPECT_EQ(read.downloadLog.downloadSize, 0);
  EXPECT_EQ(read.downloadLog.downloadSpeed, 18446744073709551615ULL);
  EXPECT_EQ(read.downloadLog.downloadTime, 7u);
  EXPECT_EQ(read.downloadLog.downloadVersion, "");
  EXPECT_TRUE(read.downloadLog.firstInstall);
}

// Unlike the settings file, this one converts between types: the number 12 becomes text, a lone
// string becomes a one-element list, 2 counts as true, and -2.9 is cut towards zero to -2. The
// inner array has no conversion and drops out of DlcURLs while its neighbours stay.
TEST_F(SettingsFilesTest, GateConfigLenientConversions) {
  Write("save/setting.json", R"({
    "GateKey": 12, "GateURLs": "https://gate.one/", "DlcURLs": ["https://a/", 5, ["x"], "https://b/"],
    "QaGate": 2, "DisableAutoEnterGame": "yes", "ActivityURL": ["not", "text"],
    "RefreshInterval": 120, "UpdateInterval": -2.9, "TrackURL": null
  })");
  LauncherModel model;
  model.LoadGateConfig();
  const GateConfig& g = model.gateConfig;
  EXPECT_EQ(g.GateKey, "12");
  EXPECT_EQ(g.GateURLs, (std::vector<std::string>{"https://gate.one/"}));
  EXPECT_EQ(g.DlcURLs, (std::vector<std::string>{"https://a/", "5", "https://b/"}));
  EXPECT_TRUE(g.QaGate);
  EXPECT_FALSE(g.DisableAutoEnterGame);
  EXPECT_EQ(g.ActivityURL, "");
  EXPECT_EQ(g.RefreshInterval, 120);
  EXPECT_EQ(g.UpdateInterval, -2);
  EXPECT_EQ(g.TrackURL, "");

  // This load goes on top of the first: 1e12 is not taken, so the earlier 120 stays, while true
  // converts to 1.
  Write("save/setting.json", R"({"RefreshInterval": 1e12, "UpdateInterval": true,
                                 "GateURLs": ["https://g1/", "https://g2/"]})");
  model.LoadGateConfig();  // lists are appended to
  EXPECT_EQ(g.RefreshInterval, 120);
  EXPECT_EQ(g.UpdateInterval, 1);
  EXPECT_EQ(g.GateURLs,
            (std::vector<std::string>{"https://gate.one/", "https://g1/", "https://g2/"}));

  Write("save/setting.json", "[{\"GateKey\": \"k\"}]");
  model.LoadGateConfig();
  EXPECT_EQ(g.GateKey, "12");
}

TEST_F(SettingsFilesTest, ExtraConfigAndGid) {
  LauncherModel model;
  EXPECT_FALSE(model.LoadExtraConfig());
  Write("save/extra_config.txt", R"({"install_package_type": "full", "other": 1})");
  EXPECT_TRUE(model.LoadExtraConfig());
  EXPECT_EQ(model.installPackageType, "full");
  Write("save/extra_config.txt", R"({"install_package_type": 3})");
  // The first model already holds "full", so a new one is needed to show that the number is not
  // taken. The load still returns true, since the file itself was usable.
  LauncherModel other;
  EXPECT_TRUE(other.LoadExtraConfig());
  EXPECT_EQ(other.installPackageType, "");

  // The relative path resolves against the temporary working folder. The stale value set below
  // shows that finding no gid file clears gid instead of keeping the old one.
  model.settings.gamePath = L"game";
  model.PublishSettings();
  model.gid = "stale";
  model.LoadGid();
  EXPECT_EQ(model.gid, "");
  Write("game/save/gid.txt", "from-game");
  model.LoadGid();
  EXPECT_EQ(model.gid, "from-game");
  Write("save/gid.txt", " spaced name \r\n");
  model.LoadGid();
  EXPECT_EQ(model.gid, " spaced name \r\n") << "the save folder wins, untrimmed";
  // Control bytes make no channel name: the next place's gid is taken instead.
  Write("save/gid.txt", std::string(" raw\r\n\0bytes ", 13));
  model.LoadGid();
  EXPECT_EQ(model.gid, "from-game");
}

// A NUL in a path or address from a file would make the system see another one (the folder
// before it, "GET /"): the text is refused where it is read, with one line naming the file and the
// key, and the default stands; the file's other members are taken.
TEST_F(SettingsFilesTest, ATextHoldingANulIsRefusedWithOneLineAndTheDefaultUsed) {
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> keys;  // named in the log, one line each
    std::function<void(LauncherModel&)> load;
    std::function<void(const LauncherModel&)> check;
  };
  const Case cases[] = {
      {"EnvConfig.json",
       R"({"gamePath": ")" + dir() + R"(game\u0000/x", "closeToHide": true})",
       {"gamePath"},
       [](LauncherModel& m) { m.LoadSettings(); },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.gamePath, L"");
         EXPECT_TRUE(m.settings.closeToHide);
       }},
      {"setting.json",
       R"({"DlcURLs": ["https://a.example/\u0000x", "https://b.example/"],)"
       R"( "GateURLs": "https://gate.example\u0000.evil/", "TrackURL": "\u0000",)"
       R"( "ActivityURL": "https://page.example/"})",
       {"DlcURLs[0]", "GateURLs", "TrackURL"},
       [](LauncherModel& m) { m.LoadGateConfig(); },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.gateConfig.DlcURLs, (std::vector<std::string>{"https://b.example/"}));
         EXPECT_TRUE(m.gateConfig.GateURLs.empty());
         EXPECT_EQ(m.gateConfig.TrackURL, "");
         EXPECT_EQ(m.gateConfig.ActivityURL, "https://page.example/");
         EXPECT_FALSE(m.gateConfigDamaged);
       }},
      {"Log.json",
       R"({"downloadVersion": "10077_0_1\u0000", "downloadSpeed": 5})",
       {"downloadVersion"},
       [](LauncherModel& m) { m.LoadDownloadLog(); },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.downloadLog.downloadVersion, "");
         EXPECT_EQ(m.downloadLog.downloadSpeed, 5u);
       }},
      {"extra_config.txt",
       R"({"install_package_type": "full\u0000/../x", "nested": {"k\u0000": 1}})",
       {"install_package_type", "nested.k\\u0000"},
       [](LauncherModel& m) { m.LoadExtraConfig(); },
       [](const LauncherModel& m) { EXPECT_EQ(m.installPackageType, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(std::string("save/") + c.file, c.text);
    std::vector<std::string> lines;
    // The sink refers to the local lines vector, so it is removed right after the load; left in
    // place, it would write into a destroyed vector once this pass ends.
    base::SetLogSinkForTesting(
        [&lines](base::LogLevel, const std::string& line) { lines.push_back(line); });
    LauncherModel model;
    c.load(model);
    base::SetLogSinkForTesting({});
    c.check(model);
    std::vector<std::string> nulLines;
    for (const std::string& line : lines) {
      if (line.find("NUL") != std::string::npos) nulLines.push_back(line);
    }
    // Has to stop the test on a mismatch, because the loop below uses the key's position as an
    // index into nulLines. The lines must therefore also come in the order of the keys.
    ASSERT_EQ(nulLines.size(), c.keys.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_NE(nulLines[i].find(std::string("save/") + c.file), std::string::npos) << nulLines[i];
      EXPECT_NE(nulLines[i].find("\"" + c.keys[i] + "\""), std::string::npos) << nulLines[i];
    }
    // The file stays as it is: it is not damaged, only the text is not taken.
    EXPECT_EQ(Read(std::string("save/") + c.file), c.text);
  }
}

// Joins the four arguments of a change report into one text, so a single comparison covers them in
// order: "|1|500|0" is an empty autostart text, close text 1, download limit 500 and pre-download
// limit 0.
class RecordingObserver : public SettingsObserver {
 public:
  void OnSpeedLimitChanged(int which) override { limits.push_back(which); }
  void OnSettingsChanged(const std::string& autostart, const std::string& close, int download,
                         int predlc) override {
    events.push_back(autostart + "|" + close + "|" + std::to_string(download) + "|" +
                     std::to_string(predlc));
  }
  std::vector<int> limits;
  std::vector<std::string> events;
};

// Points XDG_CONFIG_HOME into the temporary folder, so autostart entries do not land in the real
// configuration of whoever runs the tests. The variable belongs to the whole process, hence the
// reset in TearDown.
class ApplySettingsTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    setenv("XDG_CONFIG_HOME", (dir() + "config").c_str(), 1);
    model.SetSettingsObserver(&observer);
    model.settings.gamePath = L"/games/q";
    model.PublishSettings();
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    LauncherFolderTest::TearDown();
  }
  LauncherModel model;
  RecordingObserver observer;
};

TEST_F(ApplySettingsTest, NothingChangedTouchesNothing) {
  LauncherSettings edited = model.settings;
  model.ApplySettings(edited);
  EXPECT_FALSE(CanOpenForReading(std::string("save/EnvConfig.json")));
  EXPECT_FALSE(CanOpenForReading(GetAutostartFilePath()));
  EXPECT_TRUE(observer.events.empty());
  EXPECT_TRUE(observer.limits.empty());
  EXPECT_FALSE(model.languageChanged);
}

// The autostart and close texts are empty when those settings did not change, and both limits are
// 0 because they are off. Type 2 gives the code ja, while 40 falls back to en.
TEST_F(ApplySettingsTest, LanguageOnlySavesFlagsAndReportsEmptyTexts) {
  LauncherSettings edited = model.settings;
  edited.languageType = 2;
  model.ApplySettings(edited);
  EXPECT_EQ(model.settings.languageCode, "ja");
  EXPECT_TRUE(model.languageChanged);
  EXPECT_NE(Read("save/EnvConfig.json").find("\"languageType\" : 2"), std::string::npos);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"||0|0"}));
  EXPECT_TRUE(observer.limits.empty());

  edited.languageType = 40;
  model.ApplySettings(edited);
  EXPECT_EQ(model.settings.languageCode, "en");
}

TEST_F(ApplySettingsTest, LimitsAndCloseBehaviour) {
  LauncherSettings edited = model.settings;
  edited.downloadLimit = true;
  edited.downloadSpeed = 500;
  edited.predlcSpeed = 300;  // limit off: reported as 0
  edited.closeToHide = true;
  model.ApplySettings(edited);
  // Both kinds are reported, download once although its flag and speed both changed, and
  // pre-download although its limit is off.
  EXPECT_EQ(observer.limits, (std::vector<int>{0, 1}));
  EXPECT_EQ(observer.events, (std::vector<std::string>{"|1|500|0"}));
  // Only the close setting differs now, yet the report carries the standing download limit of 500
  // again. Close text 1 means hide and 2 means do not hide.
  edited.closeToHide = false;
  model.ApplySettings(edited);
  EXPECT_EQ(observer.events.back(), "|2|500|0");
}

TEST_F(ApplySettingsTest, AutostartWrittenOnceAndRemoved) {
  LauncherSettings edited = model.settings;
  edited.automaticStart = true;
  model.ApplySettings(edited);
  EXPECT_TRUE(model.settings.automaticStart);
  std::string entry = Read(GetAutostartFilePath());
  // The leading newline ties the match to the start of a line, since "Exec=" alone would also be
  // found inside "TryExec=".
  EXPECT_NE(entry.find("\nExec="), std::string::npos);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"1||0|0"}));

  model.ApplySettings(edited);  // the same again: nothing happens
  EXPECT_EQ(observer.events.size(), 1u);

  edited.automaticStart = false;
  model.ApplySettings(edited);
  EXPECT_FALSE(CanOpenForReading(GetAutostartFilePath()));
  EXPECT_EQ(observer.events.back(), "0||0|0");
}

// An entry an older launcher wrote has no TryExec: it would run a removed program at every login.
// A start brings the entry of this very program up to date, and leaves any other alone.
TEST_F(ApplySettingsTest, AStartBringsThisLaunchersOlderAutostartEntryUpToDate) {
  setenv("QLM_LAUNCHER_COMMAND", "/usr/bin/quellmarch-launcher", 1);
  const std::string older =
      "[Desktop Entry]\nType=Application\nName=QLMLauncher\nExec=/usr/bin/quellmarch-launcher\n"
      "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  const std::string other =
      "[Desktop Entry]\nType=Application\nName=QLMLauncher\nExec=/opt/other/launcher\n";
  struct Case {
    const char* name;
    bool settingOn;
    const std::string* entry;  // null: none
    bool refreshed;
  };
  const Case cases[] = {
      {"this launcher's older entry", true, &older, true},
      {"the setting is off", false, &older, false},
      {"another program's entry", true, &other, false},
      {"no entry", true, nullptr, false},
  };
  const std::string file = GetAutostartFilePath();
  // Rows share one model and one folder, so the previous row's entry is deleted first.
  // LoadSettings itself does the refresh: the older text is replaced only with the setting on and
  // an Exec line naming the command set above; otherwise the file stays as written, or is not
  // created.
  for (const Case& c : cases) {
    DeleteFileIfExists(file);
    if (c.entry) Write(file, *c.entry);
    Write("save/EnvConfig.json",
          std::string("{\"automaticStart\": ") + (c.settingOn ? "true" : "false") + "}");
    ASSERT_TRUE(model.LoadSettings()) << c.name;
    if (!c.entry) {
      EXPECT_FALSE(CanOpenForReading(file)) << c.name;
    } else if (c.refreshed) {
      EXPECT_EQ(Read(file), AutostartDesktopEntry("/usr/bin/quellmarch-launcher")) << c.name;
    } else {
      EXPECT_EQ(Read(file), *c.entry) << c.name;
    }
  }
  unsetenv("QLM_LAUNCHER_COMMAND");
}

// A plain file occupies the configuration folder's path, so no entry can be created beneath it.
// The model, the saved file and the observer's report must then agree that the setting is off.
TEST_F(ApplySettingsTest, AutostartFailureTurnsTheSettingOff) {
  Write(dir() + "config", "a file where the config folder should be");
  LauncherSettings edited = model.settings;
  edited.automaticStart = true;
  model.ApplySettings(edited);
  EXPECT_FALSE(model.settings.automaticStart);
  EXPECT_NE(Read("save/EnvConfig.json").find("\"automaticStart\" : false"), std::string::npos);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"0||0|0"}));
}

}  // namespace
