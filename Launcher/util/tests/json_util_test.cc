/*
 * Pins down the JSON helpers with literal texts and small real files: which texts parse, where a
 * key is looked for, how string lists convert, the exact written form, and the result code for a
 * damaged file. Parse supplies the values that the lookup and list tests work on. Tests that touch
 * the disk each create their own ScopedTempDir, so they share no files and need no order among
 * themselves.
 */
#include "Launcher/util/json_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Launcher/util/file_util.h"
#include "testing/temp_dir.h"

namespace {

// A literal that fails to parse is reported with the parser's message, but the calling test goes
// on with whatever root then holds.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(ParseJson(text, root, errors)) << text << ": " << errors;
  return root;
}

TEST(JsonUtilTest, ParseJsonAcceptsWhatTheDefaultReaderAcceptsAndNeverThrows) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"", false},
      {"{", false},
      {"{\"a\":1}", true},
      {"// comment\n{\"a\":1}", true},
      {"{\"a\":1} trailing", true},
      {"[1,2,]", true},
      {"null", true},
      {"\xEF\xBB\xBF{\"a\":1}", true},
      {std::string(100000, '['), false},  // beyond the reader's nesting limit
      {"{\"a\":\"\xff\"}", true},
  };
  for (const Case& c : cases) {
    Json::Value root;
    std::string errors;
    // The message is cut to 40 characters because one case is 100000 brackets long.
    EXPECT_EQ(ParseJson(c.text, root, errors), c.ok) << c.text.substr(0, 40);
    std::string error;
    // The check without a result value has to agree with ParseJson on each row, so both are run on
    // the same text.
    EXPECT_EQ(IsJsonText(c.text.data(), static_cast<int>(c.text.size()), error), c.ok);
  }
}

TEST(JsonUtilTest, FindJsonKeySearchesMembersAndObjectsInArraysOnly) {
  Json::Value root = Parse(R"({
    "a": null,
    "list": {"version": "inside-object"},
    "arr": [1, {"version": "in-array"}, {"version": "second"}],
    "z": {"x": 1}
  })");
  Json::Value out;
  // Array elements are tried in order: the number 1 is stepped over and the first object holding
  // the key wins, so "second" is not reached.
  ASSERT_TRUE(FindJsonKey(root, "version", out));
  EXPECT_EQ(out.asString(), "in-array");
  EXPECT_FALSE(FindJsonKey(root, "a", out)) << "a null member counts as absent";
  EXPECT_FALSE(FindJsonKey(root, "x", out)) << "nested objects are not searched";
  EXPECT_FALSE(FindJsonKey(Json::Value(5), "a", out));
  EXPECT_FALSE(FindJsonKey(Parse("[{\"a\":1}]"), "a", out)) << "the root must be an object";

  // The root's own string is returned, not the object of the same name one level down.
  Json::Value top = Parse(R"({"version": "1_0_0", "list": {"version": {"md5": "x"}}})");
  ASSERT_TRUE(FindJsonKey(top, "version", out));
  EXPECT_EQ(out.asString(), "1_0_0");
}

TEST(JsonUtilTest, GetJsonStringListTakesScalarsOnly) {
  // The old entry must vanish: this function replaces the list, while ReadJsonStringList below
  // appends to it.
  std::vector<std::string> list = {"stale"};
  EXPECT_TRUE(GetJsonStringList(Parse(R"({"k": ["a", 2, true, [1], {"o": 1}]})"), "k", list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "2", "true"}));
  EXPECT_TRUE(GetJsonStringList(Parse(R"({"k": "one"})"), "k", list));
  EXPECT_EQ(list, (std::vector<std::string>{"one"}));
  // An empty array counts as failure, and it still clears the "one" left by the call before.
  EXPECT_FALSE(GetJsonStringList(Parse(R"({"k": []})"), "k", list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(GetJsonStringList(Parse(R"({"k": {"o": 1}})"), "k", list));
}

TEST(JsonUtilTest, FileFormIsTabIndentedSortedAndRoundTrips) {
  Json::Value value;
  value["b"] = 1;
  value["a"] = "\xc3\xa9";
  value["c"]["d"] = true;
  EXPECT_EQ(SerializeJson(value),
            "{\n\t\"a\" : \"\\u00e9\",\n\t\"b\" : 1,\n\t\"c\" : \n\t{\n"
            "\t\t\"d\" : true\n\t}\n}");

  testing_support::ScopedTempDir temp;
  std::string path = temp.dir() + "list.txt";
  ASSERT_TRUE(WriteJsonStringList(path, {"x", "y/z"}));
  std::list<std::string> list = {"kept"};
  ASSERT_TRUE(ReadJsonStringList(path, list));
  EXPECT_EQ(list, (std::list<std::string>{"kept", "x", "y/z"}));
  ASSERT_TRUE(WriteStringToFile(path, "{\"a\":1}"));
  // Valid JSON that is not an array is refused as well.
  EXPECT_FALSE(ReadJsonStringList(path, list));
  EXPECT_FALSE(ReadJsonStringList(temp.dir() + "missing", list));
}

// A first run (missing) is told apart from each way a file can be damaged; nothing damaged
// changes the root.
TEST(JsonUtilTest, CheckedReadTellsMissingFromDamaged) {
  testing_support::ScopedTempDir temp;
  const std::string dir = temp.dir();
  MakeDirs(dir + "folder");
  // The link names itself, so resolving it can never end at a file.
  symlink("loop", (dir + "loop").c_str());
  // 2048 blanks and "{}" make 2050 bytes, just over the 2048 allowed below. The text is valid
  // JSON, so size alone can reject it.
  ASSERT_TRUE(WriteStringToFile(dir + "large", std::string(2048, ' ') + "{}"));
  ASSERT_TRUE(WriteStringToFile(dir + "empty", ""));
  ASSERT_TRUE(WriteStringToFile(dir + "cut", "{\"a\": [1, "));
  ASSERT_TRUE(WriteStringToFile(dir + "good", "{\"a\": 1}"));
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
  // the test here.
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    JsonFileResult result;
    const char* why;  // a piece of the reason
  } cases[] = {
      {"missing", JsonFileResult::kMissing, ""},
      {"folder", JsonFileResult::kNotAFile, "a folder"},
      {"fifo", JsonFileResult::kNotAFile, "a FIFO"},
      {"loop", JsonFileResult::kUnreadable, "symbolic links"},
      {"large", JsonFileResult::kTooLarge, "2050 bytes"},
      {"empty", JsonFileResult::kNotJson, "empty"},
      {"cut", JsonFileResult::kNotJson, "Line 1"},
      {"good", JsonFileResult::kOk, ""},
  };
  for (const Case& c : cases) {
    Json::Value root("untouched");
    std::string why;
    EXPECT_EQ(ReadJsonFileChecked(dir + c.name, 1024 + 1024, root, &why), c.result) << c.name;
    // An empty piece is found in any text, so the "missing" and "good" rows put no demand on the
    // reason.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    // The reason must stay on one line, although the JSON reader's own messages span several.
    EXPECT_EQ(why.find('\n'), std::string::npos) << c.name << ": " << why;
    if (c.result == JsonFileResult::kOk) {
      EXPECT_EQ(root["a"].asInt(), 1);
    } else {
      EXPECT_EQ(root.asString(), "untouched") << c.name;
    }
  }
}

}  // namespace
