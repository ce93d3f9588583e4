/*
 * Lets the player see and change the install folder. All changes of folder pass through SetPath:
 * opening the dialog calls it without saving, to show the current folder, and the picker's answer
 * calls it with saving. A folder that fails its checks leaves both the settings and the labels as
 * they were. The picker's choice is saved at once, so the dialog's own answer does not decide
 * whether it is kept.
 */
#include "Launcher/forms/setup_path_form.h"

#include "Launcher/forms/folder_dialog.h"
#include "Launcher/forms/size_text.h"
#include "Launcher/game/disk_space.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "base/strings/data_format.h"
#include "base/strings/string_util.h"
#include "browser/async_modal_runner.h"
#include "ui/controls/button.h"
#include "ui/resource/language_table.h"

namespace {

// The space the game needs, as the chooser shows it.
constexpr double kRequiredGiB = 4.0;

bool MeasureFolder(const std::wstring& path, std::uint64_t& totalBytes, std::uint64_t& freeBytes) {
  return GetDiskSpace(path, totalBytes, freeBytes);
}

// Shared by all instances of the form, so a test that replaces it should pass null afterwards to
// restore MeasureFolder.
SetupPathForm::SpaceQuery spaceQuery = &MeasureFolder;

std::wstring Text(const wchar_t* id) { return ui::LanguageTable::Instance().GetString(id); }

}  // namespace

void SetupPathForm::SetSpaceQueryForTesting(SpaceQuery query) {
  spaceQuery = query ? query : &MeasureFolder;
}

std::wstring SetupPathForm::GameFolderIn(const std::wstring& folder) {
  std::wstring base = NormalizePath(folder, false);
  return base + L"/" + kGameFolderName;
}

void SetupPathForm::OnInitDialog() {
  pathText_ = dynamic_cast<ui::Label*>(FindControlByName(L"text_set_path"));
  needSpace_ = dynamic_cast<ui::Label*>(FindControlByName(L"lable_need_space"));
  freeSpace_ = dynamic_cast<ui::Label*>(FindControlByName(L"lable_free_space"));
  if (!FolderDialog::IsAvailable()) {
    QM_LOG(kWarning, "launcher: no folder picker; the install folder cannot be changed here");
    if (ui::Control* change = FindControlByName(L"btn_change")) change->SetEnabled(false);
  }
  // The configured folder is already the full game folder, so it is shown without appending the
  // name and without the write test.
  SetPath(NormalizePath(LauncherModel::Instance().GameFolder(), false), false);
}

void SetupPathForm::SetPath(const std::wstring& folder, bool save) {
  LauncherModel& model = LauncherModel::Instance();
  // The picker returns the parent: choosing /data gives /data/ followed by kGameFolderName.
  const std::wstring target = save ? GameFolderIn(folder) : folder;
  std::uint64_t total = 0;
  std::uint64_t freeBytes = 0;
  // A folder the player could not make or write is refused like one whose space is unknown:
  // the install would start and then fail.
  const bool measured = spaceQuery(target, total, freeBytes);
  if (!measured || (save && !CanCreateFilesIn(target))) {
    QM_LOG(kWarning, "launcher: %s cannot be used for the game (%s)", WideToUtf8(target).c_str(),
           measured ? "not writable" : "free space unknown");
    model.ShowMsgBox(
        0, L"STRING_ERROR_NOTICE",
        measured ? L"STRING_ERROR_FOLDER_NOT_WRITABLE" : L"STRING_ERROR_INVALID_DISKSPACE", L"",
        L"STRING_CONFIRM", nullptr, false);
    return;
  }
  // The path is set before the version is loaded, and the main window is told last, so its refresh
  // finds the new state.
  if (save) {
    model.settings.gamePath = target;
    model.SaveSettings();
    model.LoadGameVersion();
    model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  }
  ShowFolder(target, freeBytes);
}

void SetupPathForm::ShowFolder(const std::wstring& gameFolder, std::uint64_t freeBytes) {
  if (pathText_) pathText_->SetText(gameFolder);
  if (needSpace_) {
    // The width of 5 pads with a space: 4.0 comes out as " 4.00G".
    needSpace_->SetText(
        FormatText(Text(L"STRING_INSTALL_NEED_SPACE"), FormatWide(L"%5.2fG", kRequiredGiB)));
  }
  if (freeSpace_) {
    freeSpace_->SetText(FormatText(Text(L"STRING_INSTALL_FREE_SPACE"), FormatSizeText(freeBytes)));
    // Too little space only turns the text red; exactly kRequiredFreeBytes still counts as enough.
    // The limit is separate from kRequiredGiB, so change the two together.
    freeSpace_->SetStateTextColor(ui::kControlStateNormal,
                                  freeBytes < kRequiredFreeBytes ? L"red" : L"graya2");
    freeSpace_->Invalidate();
  }
}

void SetupPathForm::OnButton(const std::wstring& name) {
  if (name == L"btn_ok") {
    Finish(DialogEnding::WithAnswer(1));
  } else if (name == L"btn_change") {
    BrowseFolder();
  }
}

// Enter answers like "btn_ok"; every other way out answers 0.
std::optional<DialogEnding> SetupPathForm::EndingFor(DialogWayOut way) {
  return DialogEnding::WithAnswer(way == DialogWayOut::kEnter ? 1 : 0);
}

void SetupPathForm::BrowseFolder() {
  std::wstring start;
  std::wstring ignored;
  // Starts in the parent because SetPath appends the game folder's name, so confirming the start
  // folder does not nest one game folder in another. A path that cannot be split starts at the
  // root.
  if (!SplitPath(NormalizePath(LauncherModel::Instance().GameFolder(), false), start, ignored))
    start = L"/";
  auto* dialog = new FolderDialog(Text(L"STRING_SELECT_PATH"), start, GetHWND(),
                                  BindWeak([this](int result, const std::wstring& path) {
                                    if (result != 0) SetPath(path, true);
                                  }));
  // The runner owns the dialog from here, also when it cannot start it.
  if (!web_comp::AsyncModalRunnerManager::GetInstance()->DoModal(dialog)) {
    QM_LOG(kWarning, "launcher: the folder picker could not be started");
  }
}
