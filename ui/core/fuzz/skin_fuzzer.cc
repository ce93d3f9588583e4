// libFuzzer entry for the skin path as a start of the launcher walks it: a resource package is
// opened, its global settings read, each of its skins built into a headless window and painted,
// which decodes the images the skin names. The first byte picks how the rest is read:
//   even: a whole zip package, as an update delivers "resources.zip";
//   odd:  the files of a package, packed here into a zip of stored entries, so that mutations of
//         skins and images are not lost to the archive's checksums. Files are separated by lines
//         "@@ NAME" (NAME below the theme folder, e.g. "main/skin.xml"); bytes before the first
//         such line are ignored.
// Nesting, includes that multiply and images that declare gigabytes show as a crash, a timeout or
// the RSS limit, so run it with both limits (see FUZZING.md: -timeout=10 -rss_limit_mb=1024).
// A control that a build leaves to nobody shows as a leak: libFuzzer has LeakSanitizer look
// after any input that allocated more than it freed. Build in a QM_FUZZ tree (clang,
// -fsanitize=fuzzer,address,undefined); every tree also replays the seeds beside this file in
// qm_skin_fuzz_replay_test, with a leak check after each.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"
#include "ui/core/window.h"
#include "ui/resource/tests/zip_fixture.h"
#include "ui/resource/zip_archive.h"

namespace {

// Skins built per input: enough for a window, its includes and a second window.
constexpr int kMaxSkins = 8;
// The window every skin is built into; big enough for a layout, small enough to paint fast.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 200;

constexpr std::string_view kThemeEntry = "resources/themes/default/";
constexpr std::string_view kFileMark = "@@ ";

// Splits the odd mode's input into stored entries below the theme folder.
std::vector<zip_fixture::Entry> FilesOf(std::string_view input) {
  // A newline in front, so that a mark on the first line is found like any other.
  const std::string text = "\n" + std::string(input);
  const std::string mark = "\n" + std::string(kFileMark);
  std::vector<zip_fixture::Entry> entries;
  for (size_t at = text.find(mark); at != std::string::npos;) {
    const size_t nameStart = at + mark.size();
    const size_t nameEnd = text.find('\n', nameStart);
    if (nameEnd == std::string::npos) break;
    const size_t next = text.find(mark, nameEnd);
    const size_t dataEnd = next == std::string::npos ? text.size() : next;
    entries.emplace_back(std::string(kThemeEntry) + text.substr(nameStart, nameEnd - nameStart),
                         text.substr(nameEnd + 1, dataEnd - nameEnd - 1));
    entries.back().Stored();
    at = next;
  }
  return entries;
}

// The skins of the package: its ".xml" entries below the theme folder, relative to it.
std::vector<std::wstring> SkinsOf(ui::ZipArchive& archive) {
  std::vector<std::wstring> skins;
  const std::wstring theme = Utf8ToWide(kThemeEntry);
  for (int i = 0; i < archive.GetEntryCount() && static_cast<int>(skins.size()) < kMaxSkins; ++i) {
    ui::ZipEntryInfo info;
    if (archive.GetEntry(i, &info) != ui::kZipOk) continue;
    const std::wstring& name = info.name;
    if (name.size() <= theme.size() + 4 || name.compare(0, theme.size(), theme) != 0 ||
        name.compare(name.size() - 4, 4, L".xml") != 0) {
      continue;
    }
    skins.push_back(name.substr(theme.size()));
  }
  return skins;
}

void BuildAndPaint(const std::wstring& skin) {
  ui::Window window;
  if (!window.CreateHeadless(kWindowWidth, kWindowHeight)) return;
  ui::SkinBuilder builder;
  std::unique_ptr<ui::Control> root = builder.Create(skin, nullptr, &window);
  if (!root) return;
  window.SetRoot(root.release());
  window.PaintAll();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The framework reads "resources/" below the working folder when the package lacks a file:
  // an empty folder of the fuzzer's own, below $TMPDIR (a suite's replay gives its own).
  const char* tmp = getenv("TMPDIR");
  static std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm_skin_fuzzer.XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) abort();
  static base::MessageLoop loop;
  setenv("QM_DPI", "96", 1);
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<ui::ZipArchive> archive;
  if (data[0] % 2 == 0) {
    archive = ui::ZipArchive::OpenMemory(input.data(), input.size(), nullptr);
  } else {
    const std::vector<zip_fixture::Entry> files = FilesOf(input);
    if (files.empty() || !zip_fixture::Write("package.zip", files)) return 0;
    archive = ui::ZipArchive::OpenFile(L"package.zip", nullptr);
  }
  if (!archive) return 0;
  const std::vector<std::wstring> skins = SkinsOf(*archive);
  ui::GlobalManager::SetResourceZip(std::move(archive));
  // Fonts, colours and classes of the package's "global.xml", as a start reads them.
  ui::GlobalManager::ReloadResources(L"", nullptr);
  for (const std::wstring& skin : skins) BuildAndPaint(skin);
  ui::GlobalManager::ClearSkinCache();
  ui::GlobalManager::CloseResourceZip();
  return 0;
}
