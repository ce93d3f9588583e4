// Sizes a map may list: up to kMaxVersionMapFileSize; a larger one, in either map shape, refuses
// the map with a text naming the entry, as no download could hold it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Launcher/model/version_map.h"

namespace {

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

std::string Wrapped(int64_t size) {
  return R"({"version": "10077_0_2", "list": {"data/big.bin": {"md5": ")" + kMd5 +
         R"(", "size": )" + std::to_string(size) + "}}}";
}

std::string Flat(int64_t size) {
  return R"({"version": {"md5": "10077_0_2", "size": 0}, "data/big.bin": {"md5": ")" + kMd5 +
         R"(", "size": )" + std::to_string(size) + "}}";
}

TEST(VersionMapSizeTest, ASizeOverTheBoundRefusesTheMapNamingTheEntry) {
  struct Case {
    int64_t size;
    bool accepted;
  } const cases[] = {
      {0, true},
      {int64_t{3} << 30, true},
      {kMaxVersionMapFileSize, true},
      {kMaxVersionMapFileSize + 1, false},
      {int64_t{1} << 40, false},
      {int64_t{1} << 50, false},
      // Its part count overflowed the downloader's.
      {int64_t{1} << 62, false},
      {INT64_MAX, false},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {Wrapped(c.size), Flat(c.size)}) {
      SCOPED_TRACE(text);
      VersionMap map;
      std::string error;
      EXPECT_EQ(ParseVersionMap(text, map, error), c.accepted) << error;
      if (c.accepted) {
        EXPECT_EQ(map["data/big.bin"].size, c.size);
      } else {
        EXPECT_TRUE(map.empty());
        EXPECT_NE(error.find("data/big.bin"), std::string::npos) << error;
        EXPECT_NE(error.find(std::to_string(c.size)), std::string::npos) << error;
      }
    }
  }
  // The flat map's version pseudo-entry carries no file: its size is not one.
  VersionMap map;
  std::string error;
  EXPECT_TRUE(ParseVersionMap(R"({"version": {"md5": "10077_0_2", "size": 4611686018427387904}})",
                              map, error))
      << error;
  EXPECT_EQ(GetVersionMapVersion(map), "10077_0_2");
}

}  // namespace
