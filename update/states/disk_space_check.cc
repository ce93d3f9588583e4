/*
 * Compares the free space of the game folder's and the launcher's disks with a fixed minimum
 * before an update, and asks the player about a shortage. The question does not block: false comes
 * back at once and the answer arrives later through the callback.
 */
#include "update/states/disk_space_check.h"

#include <cstdint>
#include <string>

#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "ui/resource/language_table.h"
#include "ui/resource/string_util.h"
#include "update/states/stage_files.h"

namespace {

// The question's text spells this amount out as "4.00G", so the two must change together.
constexpr uint64_t kRequiredFreeBytes = 4294967296ull;

std::wstring ReplaceAllOf(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // The search resumes behind the inserted text, so a replacement containing the placeholder
  // cannot loop forever.
  for (size_t at = text.find(from); at != std::wstring::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool ConfirmDiskSpace(LauncherModel& model, const std::string& path,
                      const std::function<void(int)>& onResult) {
  uint64_t total = 0, freeBytes = 0;
  if (!GetDiskSpace(path, total, freeBytes)) {
    model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_INVALID_DISKSPACE", L"",
                     L"STRING_CONFIRM", nullptr, false);
    return true;
  }
  if (freeBytes >= kRequiredFreeBytes) return true;
  std::wstring text = ui::LanguageTable::Instance().GetString(L"STRING_ERROR_NEED_DISKSPACE_R");
  text = ReplaceAllOf(text, L"{p2}", L" 4.00G");
  text = ReplaceAllOf(text, L"{p1}", Utf8ToWide(GetDriveName(path)));
  model.ShowMsgBoxEx(0, L"STRING_ERROR_NOTICE", L"", L"", text, L"STRING_CANCEL",
                     L"STRING_DOWNLOAD_CONTINUE", L"", L"", onResult, false);
  return false;
}

}  // namespace

bool CheckUpdateDiskSpace(LauncherModel& model, std::function<void(int)> onResult) {
  // The second disk is looked at only if the first passes, so one call raises at most one
  // question.
  return ConfirmDiskSpace(model, GameFolderUtf8(model), onResult) &&
         ConfirmDiskSpace(model, "./", onResult);
}
