// Strings, system information, the device identifier, processes and the autostart entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Launcher/util/autostart.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/run_program.h"
#include "Launcher/util/string_split.h"
#include "Launcher/util/system_info.h"
#include "Launcher/util/udid.h"
#include "testing/temp_dir.h"

namespace {

// A separator closes the part before it, and text left after the last separator forms one more
// part. Hence "a_" gives one part, "_" gives one empty part and "" gives none, while empty parts
// at the start or in the middle are kept.
TEST(StringSplitTest, SplitTable) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {"a__b", {"a", "", "b"}},
      {"a_", {"a"}},
      {"_a", {"", "a"}},
      {"abc", {"abc"}},
      {"", {}},
      {"_", {""}},
      {"10077_3_5", {"10077", "3", "5"}},
  };
  for (const Case& c : cases) {
    // The old entry shows that the output is replaced, not extended.
    std::vector<std::string> parts = {"stale"};
    EXPECT_EQ(SplitString(c.text, '_', parts), static_cast<int>(c.parts.size())) << c.text;
    EXPECT_EQ(parts, c.parts) << c.text;
  }
  std::vector<std::wstring> wide;
  EXPECT_EQ(SplitString(std::wstring(L"\u00e9_b"), L'_', wide), 2);
  EXPECT_EQ(wide[0], L"\u00e9");
}

// The outputs are ordered first, third, second, and the table's columns follow that order:
// "10077_3_5" fills first with 10077, third with 5 and second with 3. Swapping two arguments would
// still compile, since all are int.
TEST(StringSplitTest, ParseVersionStringTable) {
  struct Case {
    const char* text;
    bool ok;
    int first, third, second;
  } cases[] = {
      {"10077_3_5", true, 10077, 5, 3}, {"1_2", false, 0, 0, 0},
      {"a_b_c", false, 0, 0, 0},        {" 7_-1_3x", true, 7, 3, -1},
      {"1_2_3_4", false, 0, 0, 0},      {"+1_2_3", true, 1, 3, 2},
      {"1__3", false, 0, 0, 0},         {"99999999999_1_1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from 9 proves that a refused text sets all three numbers to 0 and does not leave
    // them as they were. Number parsing is lenient: a leading blank, a sign and a trailing "x"
    // pass, while a missing number, a fourth part or a value too large for int does not.
    int first = 9, third = 9, second = 9;
    EXPECT_EQ(ParseVersionString(c.text, first, third, second), c.ok) << c.text;
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(third, c.third) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
  }
}

TEST(StringSplitTest, FormatHmsTable) {
  // 3725 is 1 * 3600 + 2 * 60 + 5. Hours are not carried into days, so 360000 seconds show as 100
  // hours, and a negative time shows as zero.
  EXPECT_EQ(FormatHms(3725), L"01:02:05");
  EXPECT_EQ(FormatHms(59), L"00:00:59");
  EXPECT_EQ(FormatHms(360000), L"100:00:00");
  EXPECT_EQ(FormatHms(-3), L"00:00:00");
}

TEST(SystemInfoTest, UtcDateTimeIgnoresTheLocalZone) {
  std::string date, time;
  // Tokyo is nine hours ahead of UTC, so a conversion through local time would give 18:05:00 and
  // fail below.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  ASSERT_TRUE(FormatUtcDateTime(1709456700, date, time));  // 2024-03-03 09:05:00 UTC
  // The zone belongs to the whole process, so it is reset before the checks and later tests do not
  // inherit it.
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(date, "2024-03-03");
  EXPECT_EQ(time, "09:05:00");
}

TEST(SystemInfoTest, ReadsOsCpuAndMachineIdFromTheirFiles) {
  testing_support::ScopedTempDir temp;
  std::string osRelease = temp.dir() + "os-release";
  // Without PRETTY_NAME the text is put together from NAME and VERSION_ID.
  WriteStringToFile(osRelease, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  EXPECT_EQ(GetOsVersionString(osRelease), "Debian GNU/Linux 12");
  // PRETTY_NAME wins over NAME, the comment line is skipped and the escaped quotes lose their
  // backslashes.
  WriteStringToFile(osRelease, "# c\nPRETTY_NAME=\"Debian \\\"x\\\" 12\"\nNAME=D\n");
  EXPECT_EQ(GetOsVersionString(osRelease), "Debian \"x\" 12");
  EXPECT_EQ(GetOsVersionString(temp.dir() + "missing"), "");

  std::string cpuinfo = temp.dir() + "cpuinfo";
  // The blank at the end of the model name is trimmed. A file without that line gives an empty
  // name, not an error.
  WriteStringToFile(cpuinfo, "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz \nflags\t: x\n");
  EXPECT_EQ(GetCpuName(cpuinfo), "Test CPU @ 3.00GHz");
  WriteStringToFile(cpuinfo, "processor\t: 0\n");
  EXPECT_EQ(GetCpuName(cpuinfo), "");

  std::string machineId = temp.dir() + "machine-id";
  WriteStringToFile(machineId, "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(GetMachineGuid(machineId), "0123456789abcdef0123456789abcdef");
}

TEST(UdidTest, WorkedExample) {
  // The words are 0x1A00, 0x3C2B and 0x5E4D: 6656 + 15403 + 24141 = 46200.
  EXPECT_EQ(FoldAdapterAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), 46200);
  EXPECT_EQ(FoldAdapterAddress({0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50}), 40861);
  EXPECT_EQ(FoldAdapterAddress({}), 0);
  EXPECT_EQ(FoldAdapterAddress({0x7}), 7);
  EXPECT_EQ(FoldAdapterAddress({0x01, 0x02, 0x03}), 0x0201 + 3);

  UdidSources sources;
  sources.computerName = "DESKTOP-AB12CD3";
  // The halves of the four words add up to 22 + 55989 + 57555 + 47054 = 160620, the digits that
  // follow the computer name in each text expected below.
  sources.cpuid[0] = 0x16;
  sources.cpuid[1] = 0x756E6547;
  sources.cpuid[2] = 0x6C65746E;
  sources.cpuid[3] = 0x49656E69;
  sources.adapters = {
      {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50}, {0xff, 0xff}};
  // The smaller fold goes into the high half: 40861 * 65536 + 46200 = 2677912696. The third
  // adapter must not change the result.
  EXPECT_EQ(ComputeUdid(sources), "DESKTOP-AB12CD31606202677912696");

  // The absent second fold counts as 0 and is the smaller one, so the high half is empty and 46200
  // remains.
  sources.adapters.resize(1);  // one adapter: its fold alone
  EXPECT_EQ(ComputeUdid(sources), "DESKTOP-AB12CD316062046200");
  sources.adapters.clear();  // none: name and processor sum only
  EXPECT_EQ(ComputeUdid(sources), "DESKTOP-AB12CD3160620");

  // This machine's own text is not known beforehand, so the test asks just that it has one and
  // that it stays the same.
  EXPECT_FALSE(GetUdid().empty());
  EXPECT_EQ(GetUdid(), GetUdid());
}

TEST(RunProgramTest, PassesArgumentsUnsplitInTheWorkingFolderAndReaps) {
  testing_support::ScopedTempDir temp;
  std::string folder = temp.dir() + "work dir";
  MakeDirs(folder);
  // A shell would split the first argument at the blanks and the semicolon. Both names are
  // relative, so the files also show which working folder was used. touch takes its names in
  // order, so once "b" exists the first name has been dealt with.
  ASSERT_TRUE(RunProgram(std::string("/usr/bin/touch"), {"a file; rm -rf x", "b"}, folder));
  // touch runs briefly; the folder shows when it has run.
  for (int i = 0; i < 20000 && !CanOpenForReading(folder + "/b"); ++i) usleep(1000);
  EXPECT_TRUE(CanOpenForReading(folder + "/a file; rm -rf x"));
  EXPECT_TRUE(CanOpenForReading(folder + "/b"));

  // A program that cannot be started and a working folder that cannot be entered must both come
  // back as false to the caller, not be lost in a child process.
  EXPECT_FALSE(RunProgram(std::string("/no/such/program"), {}, ""));
  EXPECT_FALSE(RunProgram(std::string(""), {}, ""));
  EXPECT_FALSE(RunProgram(std::string("/usr/bin/true"), {}, temp.dir() + "missing"));
}

TEST(AutostartTest, WritesOnlyWhenChangedAndQuotesThePath) {
  testing_support::ScopedTempDir temp;
  setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
  std::string file = GetAutostartFilePath();
  // The path is already held in file, so the variable can go before the entry is written.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(file, temp.dir() + "autostart/QLMLauncher.desktop");

  // 1 means written, 0 means the file already held this entry, and -1 means the entry was refused
  // or could not be written. The first call also has to create the autostart folder.
  EXPECT_EQ(SetAutostartIfChanged(file, "/opt/qlm/launcher"), 1);
  EXPECT_EQ(SetAutostartIfChanged(file, "/opt/qlm/launcher"), 0);
  std::string text;
  ASSERT_TRUE(ReadFileToString(file, text));
  EXPECT_NE(text.find("\nExec=/opt/qlm/launcher\n"), std::string::npos) << text;

  EXPECT_EQ(SetAutostartIfChanged(file, "/home/p/My Games/100% \"Q\"/launcher"), 1);
  ASSERT_TRUE(ReadFileToString(file, text));
  // A path with blanks is put in quotes. "%" is doubled because a single one starts a field code
  // in Exec, and an inner quote gets two backslashes: one escapes it inside the quotes, the other
  // escapes that backslash in the desktop file's string value.
  EXPECT_NE(text.find("\nExec=\"/home/p/My Games/100%% \\\\\"Q\\\\\"/launcher\"\n"),
            std::string::npos)
      << text;

  // A line break would end the Exec line early and start a new line in the entry, so such a path
  // is refused.
  EXPECT_EQ(SetAutostartIfChanged(file, "/a\nb"), -1);
  EXPECT_EQ(SetAutostartIfChanged(file, ""), -1);
  EXPECT_TRUE(RemoveAutostart(file));
  EXPECT_FALSE(CanOpenForReading(file));
  // Removing an entry that is already gone counts as success.
  EXPECT_TRUE(RemoveAutostart(file));

  // A file where the autostart folder should be: the entry cannot be written.
  std::string blocked = temp.dir() + "blocked";
  WriteStringToFile(blocked, "x");
  EXPECT_EQ(SetAutostartIfChanged(blocked + "/autostart/QLMLauncher.desktop", "/x"), -1);
}

// The session shows the entry by a name and icon a person knows, and skips it once its program is
// gone (TryExec names the very file Exec starts), so a removed launcher never runs at login.
TEST(AutostartTest, EntryIsNamedAndSkippedOnceItsProgramIsGone) {
  testing_support::ScopedTempDir temp;
  // A plain path, one that needs quoting in Exec, and one whose backslash has to be escaped in
  // TryExec too.
  const char* const programs[] = {
      "/usr/bin/quellmarch-launcher",
      "/home/p/My Games/100% \"Q\"/launcher",
      "/home/p/back\\slash/launcher",
  };
  for (const char* program : programs) {
    const std::string entry = AutostartDesktopEntry(program);
    std::map<std::string, std::string> keys;
    std::istringstream lines(entry);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(lines, line)) {
      const size_t equals = line.find('=');
      ASSERT_NE(equals, std::string::npos) << line;
      // emplace fails for a key seen before, so a repeated key fails the test.
      EXPECT_TRUE(keys.emplace(line.substr(0, equals), line.substr(equals + 1)).second) << line;
    }
    EXPECT_EQ(keys["Name"], "Quellmarch Launcher") << entry;
    EXPECT_EQ(keys["Icon"], "quellmarch-launcher") << entry;
    // The value's escapes undone, TryExec is the program itself.
    std::string tryExec;
    const std::string& value = keys["TryExec"];
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it taken as it is, so a doubled one yields
      // one.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      tryExec.push_back(value[i]);
    }
    EXPECT_EQ(tryExec, program) << entry;

    // The validator is optional: where it is not installed, the checks above are all that run for
    // this program.
    if (access("/usr/bin/desktop-file-validate", X_OK) != 0) continue;
    const std::string file = temp.dir() + "QLMLauncher.desktop";
    ASSERT_TRUE(WriteStringToFile(file, entry));
    const std::string report = temp.dir() + "validate.txt";
    std::string command = "/usr/bin/desktop-file-validate '";
    command += file;
    command += "' >'";
    command += report;
    command += "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << entry;
    std::string hints;
    ReadFileToString(report, hints);
    // The validator can print hints and still exit with 0, so its output has to be empty as well.
    EXPECT_EQ(hints, "") << entry;
  }
}

TEST(AutostartTest, StartsTheInstalledCommandWhenTheLauncherCameThroughIt) {
  struct Case {
    const char* command;  // QLM_LAUNCHER_COMMAND, or unset
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "/home/p/.local/share/quellmarch-launcher/launcher"},
      {"/usr/bin/quellmarch-launcher", "/usr/bin/quellmarch-launcher"},
      // Only an absolute path can stand in an entry that any folder may start.
      {"quellmarch-launcher", "/home/p/.local/share/quellmarch-launcher/launcher"},
      {"", "/home/p/.local/share/quellmarch-launcher/launcher"},
  };
  for (const Case& c : cases) {
    if (c.command)
      setenv("QLM_LAUNCHER_COMMAND", c.command, 1);
    else
      unsetenv("QLM_LAUNCHER_COMMAND");
    // An unset, empty or relative command falls back to the path passed in. The absolute one
    // replaces it.
    EXPECT_EQ(LauncherStartCommand("/home/p/.local/share/quellmarch-launcher/launcher"), c.expected)
        << (c.command ? c.command : "(unset)");
  }
  unsetenv("QLM_LAUNCHER_COMMAND");
}

}  // namespace
