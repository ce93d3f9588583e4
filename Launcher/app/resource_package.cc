#include "Launcher/app/resource_package.h"

#include <memory>

#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "ui/core/global_manager.h"
#include "ui/resource/language_table.h"
#include "ui/resource/zip_archive.h"

namespace {

// Far beyond any skin package; a file larger than this is not one.
constexpr size_t kMaxPackageSize = size_t{1} << 30;

// The package's English texts, the language table's last stand-in for a damaged language file
// of any package (the placed package's English file included). Once: they never change.
void InstallBuiltInEnglish() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  const std::string_view embedded = EmbeddedResourcePackage();
  if (embedded.empty()) return;
  std::unique_ptr<ui::ZipArchive> package =
      ui::ZipArchive::OpenMemory(embedded.data(), embedded.size(), "");
  std::string english;
  if (!package || package->ReadEntry(L"resources/lang/en.ini", english) != ui::kZipOk) {
    QM_LOG(kError, "launcher: the built-in package has no English language file");
    return;
  }
  ui::LanguageTable::Instance().SetBuiltInEnglish(english);
}

// UI thread only, as every caller.
ResourcePackageSource g_current = ResourcePackageSource::kNone;

}  // namespace

ResourcePackageSource LoadResourcePackage(bool builtInOnly) {
  InstallBuiltInEnglish();
  const std::wstring placed = L"./resources.zip";
  const std::wstring copy = GetUpdateDir() + L"/tmp_resources.zip";
  std::string bytes, why;
  const JsonFileResult read = builtInOnly
                                  ? JsonFileResult::kMissing
                                  : ReadLocalFile(ToFsPath(placed), kMaxPackageSize, bytes, &why);
  if (read == JsonFileResult::kOk) {
    ui::GlobalManager::CloseResourceZip();
    // Opened from a copy of its own, so a reader never sees half a package an update replaces.
    // The copy of the last start usually holds the same bytes: rewriting it would cost every
    // start two flushes to the disk before the first frame.
    std::string copied;
    const bool copyCurrent =
        ReadLocalFile(ToFsPath(copy), kMaxPackageSize, copied, nullptr) == JsonFileResult::kOk &&
        copied == bytes;
    copied = std::string();
    // The first start of a fresh install has no update folder yet; the package placed beside the
    // launcher is the publisher's own and must not be passed over for the want of it.
    if (!copyCurrent) MakeDirs(GetUpdateDir());
    if (!IsDirectory(GetUpdateDir()) || (!copyCurrent && !WriteStringToFile(copy, bytes))) {
      QM_LOG(kError,
             "launcher: resources.zip could not be copied to %s; the built-in package is "
             "used",
             WideToUtf8(copy).c_str());
    } else if (std::unique_ptr<ui::ZipArchive> package = ui::ZipArchive::OpenFile(copy, "")) {
      ui::GlobalManager::SetResourceZip(std::move(package));
      g_current = ResourcePackageSource::kPlaced;
      return g_current;
    } else {
      // Its own error box would come from the same package: nothing would ever show.
      QM_LOG(kError,
             "launcher: resources.zip is not a readable zip package; the built-in package is used");
    }
  } else if (read != JsonFileResult::kMissing) {
    QM_LOG(kError, "launcher: resources.zip is %s (%s); the built-in package is used",
           read == JsonFileResult::kNotAFile   ? "not a file"
           : read == JsonFileResult::kTooLarge ? "too large"
                                               : "unreadable",
           why.c_str());
  }
  const std::string_view embedded = EmbeddedResourcePackage();
  std::unique_ptr<ui::ZipArchive> builtIn;
  if (!embedded.empty()) builtIn = ui::ZipArchive::OpenMemory(embedded.data(), embedded.size(), "");
  if (builtInOnly && !builtIn) {
    // The placed package may still have a message box that can say what went wrong.
    QM_LOG(kError, "launcher: the built-in package cannot be opened either; the placed one stays");
    return g_current;
  }
  ui::GlobalManager::CloseResourceZip();
  if (!builtIn) {
    if (embedded.empty()) {
      QM_LOG(kWarning, "launcher: no resource package; reading the resource folders");
    } else {
      QM_LOG(kError,
             "launcher: the built-in package cannot be opened; reading the resource folders");
    }
    g_current = ResourcePackageSource::kNone;
    return g_current;
  }
  ui::GlobalManager::SetResourceZip(std::move(builtIn));
  g_current = ResourcePackageSource::kBuiltIn;
  return g_current;
}

ResourcePackageSource CurrentResourcePackage() { return g_current; }
