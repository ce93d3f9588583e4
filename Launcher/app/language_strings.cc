#include "Launcher/app/resource_package.h"
#include "ui/core/global_manager.h"
#include "ui/resource/language_table.h"

bool LoadLanguageStrings(const std::wstring& language) {
  // The language files sit beside the themes, below the resource base.
  return ui::LoadLanguageFile(ui::LanguageTable::Instance(), ui::GlobalManager::resourceZip(),
                              ui::GlobalManager::resourceBase, language);
}

void SetLanguageStringOverride(const std::wstring& id, const std::wstring& text) {
  ui::LanguageTable::Instance().SetOverride(id, text);
}
