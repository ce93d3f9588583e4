/*
 * Shows the pre-download size from the model's snapshot beside the free space for the pre-download
 * folder, and turns buttons and keys into the answers 1 and 0. Open allocates the form and starts
 * it over the main window; OnInitDialog then clears both values, reorders them for Arabic and
 * fills them in. The figures are read once on opening and do not change while the form is up.
 */
#include "Launcher/forms/predlc_form.h"

#include <utility>

#include "Launcher/forms/size_text.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/window_system.h"
#include "ui/controls/label.h"
#include "ui/core/box.h"

namespace {

// Arabic reads each value before its caption.
constexpr int kArabic = 13;

// An empty function here means that the real disk is asked.
PreDlcForm::FreeSpaceQuery& FreeSpaceQueryOverride() {
  static PreDlcForm::FreeSpaceQuery query;
  return query;
}

bool ReadFreeSpace(const std::string& folder, std::uint64_t& freeBytes) {
  if (FreeSpaceQueryOverride()) return FreeSpaceQueryOverride()(folder, freeBytes);
  std::uint64_t total = 0;
  // The folder may not exist yet: the space is that of its nearest existing ancestor.
  return GetDiskSpace(folder, total, freeBytes);
}

}  // namespace

void PreDlcForm::SetFreeSpaceQueryForTesting(FreeSpaceQuery query) {
  FreeSpaceQueryOverride() = std::move(query);
}

std::wstring PreDlcForm::FormatSize(std::uint64_t bytes) { return FormatSizeText(bytes); }

bool PreDlcForm::Open(std::function<void(int)> onResult) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  const platform::WindowHandle owner = LauncherModel::Instance().mainWindow();
  auto* form = new PreDlcForm;
  // The form owns itself from here. On false it is already gone, so there is nothing to delete.
  return form->ShowModal(owner, std::move(onResult));
}

void PreDlcForm::OnInitDialog() {
  // Cleared first, so that a failed free-space read leaves an empty value and not whatever text
  // the skin holds.
  for (const wchar_t* name : {L"text_size_value", L"text_space_value"}) {
    if (auto* label = dynamic_cast<ui::Label*>(FindControlByName(name))) label->SetText(L"");
  }
  if (LauncherModel::Instance().settings.languageType == kArabic) {
    const std::pair<const wchar_t*, std::pair<const wchar_t*, const wchar_t*>> boxes[] = {
        {L"size_box", {L"text_size_title", L"text_size_value"}},
        {L"space_box", {L"text_space_title", L"text_space_value"}}};
    for (const auto& [box_name, labels] : boxes) {
      auto* box = dynamic_cast<ui::Box*>(FindControlByName(box_name));
      if (!box) continue;
      box->SetHAlign(ui::HAlign::Right);
      ui::Control* caption = FindControlByName(labels.first);
      ui::Control* value = FindControlByName(labels.second);
      if (caption && value) box->SwapItems(caption, value);
      // Laid out only after both the alignment and the order have been changed.
      box->Arrange();
    }
  }
  FormatSize();
}

// Shares its name with the static formatter; the calls that pass a byte count go to that one.
void PreDlcForm::FormatSize() {
  if (auto* size = dynamic_cast<ui::Label*>(FindControlByName(L"text_size_value"))) {
    size->SetText(FormatSize(LauncherModel::Instance().GetUiSnapshot().preDownloadSize));
  }
  auto* space = dynamic_cast<ui::Label*>(FindControlByName(L"text_space_value"));
  std::uint64_t free_bytes = 0;
  // The disk is not asked when there is no label to fill. When the read fails, the initial 0 is
  // never shown, as it would look like a full drive.
  if (space && ReadFreeSpace(GetPreDownloadDirA(), free_bytes)) {
    space->SetText(FormatSize(free_bytes));
  }
}

void PreDlcForm::OnButton(const std::wstring& name) {
  if (name == L"btn_confirm") Confirm();
  if (name == L"btn_cancel") Cancel();
}

std::optional<DialogEnding> PreDlcForm::EndingFor(DialogWayOut way) {
  // Every way out gets an ending, so none leaves the form open: Enter gives 1 and the others give
  // 0.
  return DialogEnding::WithAnswer(way == DialogWayOut::kEnter ? 1 : 0);
}

void PreDlcForm::Confirm() { Finish(DialogEnding::WithAnswer(1)); }

void PreDlcForm::Cancel() { Finish(DialogEnding::WithAnswer(0)); }
