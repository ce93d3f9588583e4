#pragma once

#include <string>
#include <string_view>

// The skin package: "resources.zip" beside the launcher (the launcher-stage update writes it),
// opened through a copy "update/tmp_resources.zip" so the original stays free to be replaced;
// else the package built into the executable. When neither opens, the UI reads the folders.
void LoadResourcePackage();

// The package built into the executable at build time; empty when the build had none.
std::string_view EmbeddedResourcePackage();

// Loads "lang/<code>.ini" below the resource base into the language table.
bool LoadLanguageStrings(const std::wstring& language);
// An override of one language string, as the common configuration gives them.
void SetLanguageStringOverride(const std::wstring& id, const std::wstring& text);

// The faces of the CJK family the launcher installs, for the UI's "system" and "button" fonts:
// the first family (once, before the UI starts) and the second (again after a language switch).
void SetUiFontFaces(bool firstFamilyToo);
