#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/resource/language_table.h"

namespace {

// The worker looks texts up while the UI thread reloads the table and re-applies overrides: every
// answer is a whole text of one of the versions, never a torn or freed one.
TEST(LanguageTableThreadsTest, LookupsDuringReloadsSeeOldOrNewText) {
  ui::LanguageTable table;
  table.LoadFromMemory("STRING_CONFIRM = old text\n");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread worker([&] {
    while (!stop.load()) {
      const std::wstring text = table.GetString(L"STRING_CONFIRM");
      if (text != L"old text" && text != L"new text" && text != L"override" && !text.empty()) {
        ++bad;
      }
      const std::string utf8 = table.GetStringUtf8("STRING_CONFIRM");
      if (utf8 != "old text" && utf8 != "new text" && utf8 != "override" && !utf8.empty()) ++bad;
    }
  });
  for (int i = 0; i < 1000; ++i) {
    table.LoadFromMemory(i % 2 ? "STRING_CONFIRM = old text\n" : "STRING_CONFIRM = new text\n");
    table.SetOverride(L"STRING_CONFIRM", L"override");
  }
  stop = true;
  worker.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"override");
}

}  // namespace
