/*
 * Runs tables of argument lists through ParseCommandLine and checks both of its outputs: the
 * request it returns (mode and arguments) and the values it leaves in the static
 * CommandLineOverrides. A second, smaller table checks what TextAntialiasFromOverrides makes of
 * those values after a parse. Because the overrides outlive a parse, the fixtures and tests reset
 * them around each case. Test names are built from the arguments themselves, so the argument lists
 * within a table have to differ.
 */
#include "Launcher/app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "Launcher/app/command_line_overrides.h"
#include "base/strings/string_util.h"
#include "testing/test_names.h"

namespace {

using Mode = CommandLineRequest::Mode;

// One row: the input, then everything expected from it. The rows fill the members by position, so
// a new member in the middle shifts every row. In args the program's name comes first, as in argv;
// the expected arguments leave out both the program and the command word.
struct CommandLineCase {
  std::vector<std::wstring> args;
  Mode mode;
  std::vector<std::wstring> arguments;
  std::optional<std::wstring> language;  // empty: not set
  std::optional<std::wstring> platform;
  std::optional<std::wstring> textOption;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the struct. The quotes
// make an empty argument visible: "launcher" "set_language" "".
void PrintTo(const CommandLineCase& c, std::ostream* out) {
  for (const std::wstring& arg : c.args) *out << '"' << WideToUtf8(arg) << "\" ";
}

// A case's name: its arguments after the program's, joined by '_'.
std::string ArgumentsName(const std::vector<std::wstring>& args) {
  // These two lists leave nothing to join, and GoogleTest refuses empty or repeated names, so each
  // gets a fixed one.
  if (args.empty()) return "NoProgram";
  if (args.size() == 1) return "ProgramOnly";
  std::wstring joined;
  // Starts at 1 to skip the program. {launcher, make_version, 1.2.3} joins to
  // "make_version_1.2.3"; the dots are not allowed in a GoogleTest name, which is why the result
  // still goes through TestNameOf.
  for (size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? L"_" : L"") + args[i];
  return testing_support::TestNameOf(joined);
}

// The overrides are shared by the whole process. Resetting before a case keeps out what an earlier
// test left, and resetting after it keeps this case's values from later tests.
class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override { CommandLineOverrides::Reset(); }
  void TearDown() override { CommandLineOverrides::Reset(); }
};

// Not set and set to an empty text are different outcomes here: with no expected value the
// override must report that it was never set, and its text is not compared. The label tells which
// of the three overrides failed, as they all fail on the same lines.
void ExpectOverride(const OverrideText& value, const std::optional<std::wstring>& expected,
                    const char* what) {
  if (!expected) {
    EXPECT_FALSE(value.set()) << what;
    return;
  }
  EXPECT_TRUE(value.set()) << what;
  EXPECT_EQ(value.text(), *expected) << what;
}

TEST_P(CommandLineTest, ModeArgumentsAndOverrides) {
  const CommandLineCase& c = GetParam();
  // The parse has to come before the override checks, since it fills them as a side effect; the
  // returned request does not carry them.
  const CommandLineRequest request = ParseCommandLine(c.args);
  EXPECT_EQ(request.mode, c.mode);
  // Filled for the tool modes only. In the rows that end in kStart the list stays empty, even
  // where a word such as set_language was recognised, because its value went to an override
  // instead.
  EXPECT_EQ(request.arguments, c.arguments);
  ExpectOverride(CommandLineOverrides::language, c.language, "language");
  ExpectOverride(CommandLineOverrides::platform, c.platform, "platform");
  ExpectOverride(CommandLineOverrides::textOption, c.textOption, "textOption");
}

// Each row gives args, mode, arguments, language, platform and text option, in that order. The
// rows fix two ways of treating a wrong argument count: the make_ commands keep their mode and
// pass on whatever followed, while replace and set_platform fall back to a plain start with
// nothing set.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{L"launcher"}, Mode::kStart, {}, std::nullopt, std::nullopt, std::nullopt},
        CommandLineCase{{}, Mode::kStart, {}, std::nullopt, std::nullopt, std::nullopt},
        // The hand-off takes its exact argument count.
        CommandLineCase{{L"launcher", L"make_version", L"1.2.3"},
                        Mode::kMakeVersion,
                        {L"1.2.3"},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"make_dependence_version", L"7"},
                        Mode::kMakeDependenceVersion,
                        {L"7"},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        // A release command with another count still goes to the tool, which gives the usage:
        // a publisher who forgot the version never gets the window.
        CommandLineCase{{L"launcher", L"make_version"},
                        Mode::kMakeVersion,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"make_version", L"1", L"2"},
                        Mode::kMakeVersion,
                        {L"1", L"2"},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"make_dependence_version"},
                        Mode::kMakeDependenceVersion,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"replace", L"/a/src", L"/a/dst", L"restart"},
                        Mode::kReplace,
                        {L"/a/src", L"/a/dst", L"restart"},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        // "replace" with only two paths starts normally.
        CommandLineCase{{L"launcher", L"replace", L"/a/src", L"/a/dst"},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        // Words are compared case-sensitively and whole.
        CommandLineCase{{L"launcher", L"Make_Version", L"1"},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"set_languages", L"ja"},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"set_language", L"ja"},
                        Mode::kStart,
                        {},
                        L"ja",
                        std::nullopt,
                        std::nullopt},
        // An empty code leaves the language alone and still starts.
        CommandLineCase{{L"launcher", L"set_language", L""},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        CommandLineCase{{L"launcher", L"set_language", L"fr", L"text_anti_alias"},
                        Mode::kStart,
                        {},
                        L"fr",
                        std::nullopt,
                        L"text_anti_alias"},
        CommandLineCase{{L"launcher", L"set_language", L"", L"taa"},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        std::nullopt,
                        L"taa"},
        CommandLineCase{{L"launcher", L"set_platform", L"X"},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        L"X",
                        std::nullopt},
        // "set_platform" with two further arguments is ignored.
        CommandLineCase{{L"launcher", L"set_platform", L"X", L"Y"},
                        Mode::kStart,
                        {},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt},
        // Values longer than 31 characters are cut, never written past their room.
        CommandLineCase{{L"launcher", L"set_language", std::wstring(40, L'k')},
                        Mode::kStart,
                        {},
                        std::wstring(31, L'k'),
                        std::nullopt,
                        std::nullopt}),
    [](const auto& info) { return ArgumentsName(info.param.args); });

// The input and whether text should be antialiased after parsing it. The override's own text is
// left to the table above; here only the decision drawn from it counts.
struct TextOptionCase {
  std::vector<std::wstring> args;
  bool antialias;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const TextOptionCase& c, std::ostream* out) { *out << ArgumentsName(c.args); }

// Only the clean-up is done here; the test body makes its own reset before it parses.
class TextOptionTest : public ::testing::TestWithParam<TextOptionCase> {
 protected:
  void TearDown() override { CommandLineOverrides::Reset(); }
};

// Having no text option keeps antialiasing on as well, so it takes an option that is present and
// not recognised to turn it off.
TEST_P(TextOptionTest, OnlyTheExactOptionsKeepAntialiasing) {
  // An option left from an earlier parse would decide the result of the rows that give none.
  CommandLineOverrides::Reset();
  // The returned request is dropped on purpose: TextAntialiasFromOverrides takes no argument and
  // reads what the parse stored.
  ParseCommandLine(GetParam().args);
  EXPECT_EQ(TextAntialiasFromOverrides(), GetParam().antialias);
}

// The fourth word is the text option. "taa" and "text_anti_alias" give true, while "TAA" gives
// false, so the comparison is case-sensitive; "none" gives false like any other unknown word. The
// first two rows have no fourth word and give true.
INSTANTIATE_TEST_SUITE_P(
    Table, TextOptionTest,
    ::testing::Values(TextOptionCase{{L"launcher"}, true},
                      TextOptionCase{{L"launcher", L"set_language", L"ja"}, true},
                      TextOptionCase{{L"launcher", L"set_language", L"ja", L"taa"}, true},
                      TextOptionCase{{L"launcher", L"set_language", L"ja", L"text_anti_alias"},
                                     true},
                      TextOptionCase{{L"launcher", L"set_language", L"ja", L"TAA"}, false},
                      TextOptionCase{{L"launcher", L"set_language", L"ja", L"none"}, false}),
    [](const auto& info) { return ArgumentsName(info.param.args); });

}  // namespace
