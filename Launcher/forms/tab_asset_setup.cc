/*
 * Shows the model's game folder and leads from the button to the install: a click opens the
 * chooser over the main window, the chooser's result comes back through OnSetupPathChosen, and a
 * non-zero result starts InstallGame. The page keeps no copy of the folder, so the label changes
 * only when InitPanel or Refresh reads the model again.
 */
#include "Launcher/forms/tab_asset_setup.h"

#include "Launcher/forms/main_form_actions.h"
#include "Launcher/forms/setup_path_form.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "ui/core/global_manager.h"

namespace MainComponents {

void TabAssetSetup::InitPanel() {
  title_ = dynamic_cast<ui::Label*>(FindSubControl(L"text_title"));
  path_ = dynamic_cast<ui::Label*>(FindSubControl(L"text_set_path"));
  setPathButton_ = dynamic_cast<ui::Button*>(FindSubControl(L"btn_set_path"));
  if (title_) title_->SetTextId(L"STRING_SET_PATH", false);
  if (path_) path_->SetText(NormalizePath(LauncherModel::Instance().GameFolder(), false));
  if (setPathButton_) {
    setPathButton_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                         return OpenSetupPathForm(args);
                                       }));
  }
}

void TabAssetSetup::ForgetControls() {
  title_ = nullptr;
  path_ = nullptr;
  setPathButton_ = nullptr;
}

void TabAssetSetup::Refresh() {
  if (title_) title_->SetTextId(L"STRING_SET_PATH", true);
  if (path_) path_->SetText(NormalizePath(LauncherModel::Instance().GameFolder(), false));
}

bool TabAssetSetup::OpenSetupPathForm(ui::EventArgs* /*args*/) {
  const platform::WindowHandle owner = LauncherModel::Instance().mainWindow();
  // Without a live main window there is nothing to be modal over, so the click is dropped.
  if (!ui::GlobalManager::FindWindow(owner)) return true;
  auto* form = new SetupPathForm;
  // Bound weakly, so an answer that arrives after the page is destroyed calls nothing.
  form->ShowModal(owner, BindWeak([this](int result) { OnSetupPathChosen(result); }));
  return true;
}

void TabAssetSetup::OnSetupPathChosen(int result) {
  if (result == 0) return;
  main_form_actions::InstallGame(/*enterGameAfter=*/false);
}

}  // namespace MainComponents
