/*
 * Runs a table of URIs through FileUriToPath, checking for each whether it is accepted and, if so,
 * the exact decoded path.
 */
#include "base/strings/file_uri.h"

#include <gtest/gtest.h>

namespace {

// The folder chooser takes only what names a local folder: anything else must be refused, not
// turned into some other path.
TEST(FileUriTest, OnlyLocalFileUrisGiveAPath) {
  struct Case {
    std::string_view uri;
    bool ok;
    std::string path;
  };
  // Escapes are decoded once, so "%2f" gives a slash and "%25" a percent sign. A cut-off escape, a
  // non-hex one, "%00" and a bare "?" or "#" each refuse the whole URI.
  const Case cases[] = {
      {"file:///home/ann/Games", true, "/home/ann/Games"},
      {"file:///", true, "/"},
      {"FILE:///tmp/x/", true, "/tmp/x/"},
      {"file://localhost/srv/My%20Games", true, "/srv/My Games"},
      {"file:///home/ann/%E3%82%B2%E3%83%BC%E3%83%A0%25", true,
       "/home/ann/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0%"},
      {"file:///a%2fb", true, "/a/b"},
      {"file://otherhost/home", false, ""},
      {"file://localhost.evil/home", false, ""},
      {"https://example.com/home", false, ""},
      {"smb://server/share", false, ""},
      {"/home/ann", false, ""},
      {"file:home", false, ""},
      {"file://", false, ""},
      {"file:///a?b", false, ""},
      {"file:///a#b", false, ""},
      {"file:///a%", false, ""},
      {"file:///a%2", false, ""},
      {"file:///a%zz", false, ""},
      {"file:///a%00b", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(FileUriToPath(c.uri, &path), c.ok) << c.uri;
    // The path is compared only on success; the empty path in refused rows asserts nothing about
    // the output.
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.uri;
    }
  }
}

}  // namespace
