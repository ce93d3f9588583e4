// Every reader of a launcher file fed a few hundred broken or odd JSON texts: none may crash,
// throw or leave a half-filled result (the sanitizer builds check the memory side).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "Launcher/model/apply_list.h"
#include "Launcher/model/download_log.h"
#include "Launcher/model/gate_config.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/launcher_settings.h"
#include "Launcher/model/version_map.h"
#include "Launcher/util/json_util.h"
#include "model_fixture.h"

namespace {

// Well-formed seeds of every file, then mutations of them: cut, byte flips, inserted tokens and
// swapped value types.
std::vector<std::string> MalformedTexts() {
  const std::vector<std::string> seeds = {
      R"({"autoUpdate": true, "downloadSpeed": 4096, "gamePath": "/g", "languageType": 2})",
      R"({"downloadSize": 5, "downloadSpeed": 1, "downloadTime": 2, "downloadVersion": "v", "firstInstall": true})",
      R"({"GateKey": "k", "GateURLs": ["a", "b"], "QaGate": true, "RefreshInterval": 5})",
      R"({"version": "10077_0_5", "list": {"a/b": {"md5": "0123456789abcdef0123456789abcdef", "size": 1}}})",
      R"({"a": {"md5": "0123456789abcdef0123456789abcdef", "size": 1}, "version": {"md5": "1_2_3"}})",
      R"({"version": "1_2_3", "fileList": ["a", "b/c"]})",
  };
  const std::vector<std::string> values = {"null",
                                           "[]",
                                           "{}",
                                           "\"s\"",
                                           "-1",
                                           "1e400",
                                           "true",
                                           "[[[[[]]]]]",
                                           "{\"md5\":{}}",
                                           "18446744073709551616",
                                           "-9223372036854775809",
                                           "0.5",
                                           "\"\\u0000\""};
  std::vector<std::string> texts = {"",
                                    " ",
                                    "{",
                                    "}",
                                    "[",
                                    "nul",
                                    "\"",
                                    "{\"a\":}",
                                    "{,}",
                                    std::string(5000, '['),
                                    std::string(5000, '{'),
                                    "\xEF\xBB\xBF",
                                    "/* */",
                                    "{\"a\":1}}}}",
                                    "\xff\xfe"};
  std::mt19937 rng(12345);  // fixed: the same texts on every run
  for (const std::string& seed : seeds) {
    texts.push_back(seed);
    for (size_t cut = 0; cut < seed.size(); cut += 7) texts.push_back(seed.substr(0, cut));
    for (int i = 0; i < 25; ++i) {
      std::string t = seed;
      t[rng() % t.size()] = static_cast<char>(rng() % 256);
      texts.push_back(t);
    }
    // Replace each value (after a colon) with every odd value in turn.
    for (size_t colon = seed.find(':'); colon != std::string::npos;
         colon = seed.find(':', colon + 1)) {
      size_t end = seed.find_first_of(",}", colon);
      for (const std::string& v : values) {
        texts.push_back(seed.substr(0, colon + 1) + v + seed.substr(end));
      }
    }
    for (const std::string& v : values) texts.push_back(v);
  }
  return texts;
}

using MalformedInputTest = LauncherFolderTest;

TEST_F(MalformedInputTest, EveryReaderSurvives) {
  const std::vector<std::string> texts = MalformedTexts();
  ASSERT_GT(texts.size(), 300u);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    Json::Value root;
    std::string errors;
    bool parsed = ParseJson(text, root, errors);

    LauncherSettings settings;
    DownloadLog log;
    GateConfig gate;
    if (parsed) {
      SettingsFromJson(root, settings);
      DownloadLogFromJson(root, log);
      GateConfigFromJson(root, gate);
      Json::Value found;
      FindJsonKey(root, "version", found);
      std::vector<std::string> list;
      GetJsonStringList(root, "GateURLs", list);
    }
    VersionMap map;
    std::string error;
    if (!ParseVersionMap(text, map, error)) {
      EXPECT_TRUE(map.empty());
    }
    for (const auto& [key, entry] : map) EXPECT_GE(entry.size, 0);

    // The same texts as files through the model's loaders.
    const char* files[] = {"save/EnvConfig.json",   "save/Log.json",  "save/setting.json",
                           "save/extra_config.txt", "apply_list.txt", "version_map.txt"};
    for (const char* file : files) {
      // A plain write: the texts need no durability, and a thousand flushes to disk would be slow.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    LauncherModel model;
    model.settings.gamePath = L".";
    model.PublishSettings();
    model.LoadSettings();
    model.LoadDownloadLog();
    model.LoadGateConfig();
    model.LoadExtraConfig();
    model.LoadGameVersion();
    model.LoadLocalGameMap();
    ApplyList apply;
    ReadApplyList("apply_list.txt", apply);
  }
}

}  // namespace
