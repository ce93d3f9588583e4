#pragma once

#include <string>
#include <string_view>

// Where the open skin package came from.
enum class ResourcePackageSource { kPlaced, kBuiltIn, kNone };

// The skin package: "resources.zip" beside the launcher (the launcher-stage update writes it),
// opened through a copy "update/tmp_resources.zip" (the update folder made when a fresh install
// has none yet) so the original stays free to be replaced; else the package built into the
// executable. A placed package that cannot be opened is passed
// over for the built-in one with a log line saying why. With builtInOnly (the start found the
// placed package's main window cannot be built) only the built-in one is opened;
// when even that fails, the open package stays as it is. With no package at all the UI reads the
// folders (kNone). UI thread.
ResourcePackageSource LoadResourcePackage(bool builtInOnly = false);
// What the last LoadResourcePackage opened.
ResourcePackageSource CurrentResourcePackage();

// The package built into the executable at build time; empty when the build had none.
std::string_view EmbeddedResourcePackage();

// Loads "lang/<code>.ini" below the resource base into the language table.
bool LoadLanguageStrings(const std::wstring& language);
// An override of one language string, as the common configuration gives them.
void SetLanguageStringOverride(const std::wstring& id, const std::wstring& text);

// The faces of the CJK family the launcher installs, for the UI's "system" and "button" fonts:
// the first family (once, before the UI starts) and the second (again after a language switch).
void SetUiFontFaces(bool firstFamilyToo);
