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

void SetUiFontFaces(bool firstFamilyToo) {
  // Regular, bold, italic (the family has no italic: the regular face stands for it).
  static const wchar_t* const kFaces[] = {L"思源黑体 CN Regular", L"思源黑体 CN Bold",
                                          L"思源黑体 CN Regular"};
  auto& faces = ui::GlobalManager::defaultFontFaces;
  for (int i = 0; i < 3; ++i) {
    if (firstFamilyToo) faces[i] = kFaces[i];
    faces[3 + i] = kFaces[i];
  }
}
