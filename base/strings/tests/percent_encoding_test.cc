#include "base/strings/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A game file's path becomes the path of its URL: each name encoded as a server decodes it, the
// folders kept, nothing left that would end the path ('?', '#') or be refused (a blank).
TEST(PercentEncodingTest, PathsAndValuesAreEncodedAsServersDecodeThem) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"DRUV.exe", "DRUV.exe"},
      {"Data/level0.bin", "Data/level0.bin"},
      {"README game.txt", "README%20game.txt"},
      {"a#b.txt", "a%23b.txt"},
      {"what?.txt", "what%3F.txt"},
      {"100%.txt", "100%25.txt"},
      {"c++ notes/x+y.txt", "c%2B%2B%20notes/x%2By.txt"},
      {"-._~", "-._~"},
      {"\u00dcber/\u65e5\u672c.txt", "%C3%9Cber/%E6%97%A5%E6%9C%AC.txt"},
      {"a&b=c;d,e@f:g", "a%26b%3Dc%3Bd%2Ce%40f%3Ag"},
      {"patchs/10077_1_0/", "patchs/10077_1_0/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUrlPath(c.path), c.url) << c.path;
    std::string back;
    EXPECT_TRUE(PercentDecode(c.url, &back)) << c.url;
    EXPECT_EQ(back, c.path);
  }
  // A value has no folders: its '/' is encoded too.
  EXPECT_EQ(PercentEncode("a/b c"), "a%2Fb%20c");
  std::string out;
  EXPECT_TRUE(PercentDecode("100%25 sure%21", &out));
  EXPECT_EQ(out, "100% sure!");
}

}  // namespace
