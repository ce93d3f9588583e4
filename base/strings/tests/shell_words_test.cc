#include "base/strings/shell_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A runner's command line as a player writes it for a shell: a path with a blank quoted or
// escaped, nothing expanded. Each expected list is what `sh -c 'printf "[%s]" TEXT'` prints, for
// texts without an expansion.
TEST(ShellWordsTest, WordsAreSplitAsAShellSplitsThem) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"wine", {"wine"}},
      {"  wine64   --quiet ", {"wine64", "--quiet"}},
      {"'/opt/Proton 8.0/files/bin/wine'", {"/opt/Proton 8.0/files/bin/wine"}},
      {"\"/opt/Proton 8.0/files/bin/wine\" run", {"/opt/Proton 8.0/files/bin/wine", "run"}},
      {"/opt/Proton\\ 8.0/files/bin/wine", {"/opt/Proton 8.0/files/bin/wine"}},
      {"/opt/'Proton 8.0'/bin/wine", {"/opt/Proton 8.0/bin/wine"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"'' \"\" x", {"", "", "x"}},
      {"'it''s'", {"its"}},
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\b\"", {"a\\b"}},
      {"\"a\\\"b\\\\c\\$d\\`e\"", {"a\"b\\c$d`e"}},
      {"\\'x\\\" \\\\", {"'x\"", "\\"}},
      {"one\\\ntwo", {"onetwo"}},
      {"\"one\\\ntwo\"", {"onetwo"}},
      {"$HOME/bin/wine ~/x *.exe #c", {"$HOME/bin/wine", "~/x", "*.exe", "#c"}},
      {"\"$HOME\" '$(id)' `id`", {"$HOME", "$(id)", "`id`"}},
      {"wine\tstart\n/unix", {"wine", "start", "/unix"}},
      {"'new\nline'", {"new\nline"}},
      {"caf\xC3\xA9 'Sp\xC3\xAEl'", {"caf\xC3\xA9", "Sp\xC3\xAEl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words = {"left over"};
    std::string error = "untouched";
    EXPECT_TRUE(SplitShellWords(c.text, &words, &error));
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(error, "untouched");
  }
}

// A text a shell would refuse (it would ask for more) names no words, and says why.
TEST(ShellWordsTest, AnOpenQuoteOrATrailingBackslashIsRefused) {
  struct Case {
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {"'/opt/Proton 8.0/wine", "single quote"},
      {"wine \"x", "double quote"},
      {"\"x\\\"", "double quote"},
      {"wine\\", "backslash"},
      {"'a'\"b\" 'c", "single quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words = {"left over"};
    std::string error;
    EXPECT_FALSE(SplitShellWords(c.text, &words, &error));
    EXPECT_TRUE(words.empty());
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_FALSE(SplitShellWords(c.text, &words));
  }
}

}  // namespace
