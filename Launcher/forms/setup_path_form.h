#pragma once

#include <cstdint>
#include <string>

#include "Launcher/forms/modal_dialog.h"
#include "ui/controls/label.h"

// The install-folder chooser over the main window: where the game goes, the space it needs
// (always 4 GiB) and the free space there ("red" below 4 GiB, else "graya2"). `btn_change` runs
// the desktop's folder picker; a pick is saved at once (Cancel keeps it). `btn_ok` and Enter
// answer 1 (install); `btn_close`, Escape and the window manager's close answer 0. Skin
// "setup/skin.xml". UI thread only; allocate with new.
class SetupPathForm : public ModalDialog {
 public:
  // The game's sub-folder inside the picked folder.
  static constexpr const wchar_t* kGameFolderName = L"Quellmarch Game";

  SetupPathForm() : ModalDialog("SetupPathForm", L"setup") {}

  // Shows |folder| (a picked parent folder, the game goes below it) when |save|: the game folder
  // becomes |folder|/"Quellmarch Game", is saved and the main window refreshes. A folder whose
  // free space cannot be read, or that cannot be made or written, changes nothing and shows a
  // notice. Without |save|, |folder| is the game folder itself and is shown as it is.
  void SetPath(const std::wstring& folder, bool save);
  // The target of a pick: "/" gives "/Quellmarch Game", "/a/b/" and "/a/b" give "/a/b/Quellmarch
  // Game".
  static std::wstring GameFolderIn(const std::wstring& folder);

  // The free-space query (tests replace it); the real one measures the nearest existing folder.
  using SpaceQuery = bool (*)(const std::wstring& path, std::uint64_t& totalBytes,
                              std::uint64_t& freeBytes);
  static void SetSpaceQueryForTesting(SpaceQuery query);

 protected:
  void OnInitDialog() override;
  void OnButton(const std::wstring& name) override;
  std::optional<DialogEnding> EndingFor(DialogWayOut way) override;

 private:
  void BrowseFolder();
  void ShowFolder(const std::wstring& gameFolder, std::uint64_t freeBytes);

  ui::Label* pathText_ = nullptr;
  ui::Label* needSpace_ = nullptr;
  ui::Label* freeSpace_ = nullptr;
};
