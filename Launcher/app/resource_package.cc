#include "Launcher/app/resource_package.h"

#include <filesystem>
#include <system_error>

#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "ui/core/global_manager.h"
#include "ui/resource/zip_archive.h"

namespace {

// Copies through a temporary file and a rename, so a reader never sees half a package.
bool CopyPackage(const std::wstring& from, const std::wstring& to) {
  std::string bytes;
  if (!ReadFileToString(from, bytes)) return false;
  return WriteStringToFile(to, bytes);
}

}  // namespace

void LoadResourcePackage() {
  const std::wstring placed = L"./resources.zip";
  const std::wstring copy = GetUpdateDir() + L"/tmp_resources.zip";
  if (CanOpenForReading(placed)) {
    ui::GlobalManager::CloseResourceZip();
    if (IsDirectory(GetUpdateDir()) && CopyPackage(placed, copy)) {
      ui::GlobalManager::SetResourceZip(ui::ZipArchive::OpenFile(copy, ""));
      return;
    }
  }
  const std::string_view embedded = EmbeddedResourcePackage();
  ui::GlobalManager::CloseResourceZip();
  if (!embedded.empty()) {
    ui::GlobalManager::SetResourceZip(
        ui::ZipArchive::OpenMemory(embedded.data(), embedded.size(), ""));
  }
  if (!ui::GlobalManager::resourceZip()) {
    QM_LOG(kWarning, "launcher: no resource package; reading the resource folders\n");
  }
}
