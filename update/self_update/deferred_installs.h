#pragma once

#include <list>
#include <map>
#include <string>

// Files the running launcher cannot replace under itself: the browser runtime (keys of the
// launcher's version map beginning with "cef") and the launcher's fonts (keys ending in ".ttf").
// The launcher stage downloads them into the update folder and lists them in "cef_update.txt" and
// "font_update.txt" there (JSON arrays of strings); these put them in place once the launcher has
// gone. `launcherDir` is the launcher's folder ("." in the launcher, whose working folder it is).

inline constexpr char kCefUpdateList[] = "cef_update.txt";
inline constexpr char kFontUpdateList[] = "font_update.txt";

// The launcher's own fonts.
inline constexpr const char* kLauncherFontFiles[] = {
    "LomaN.ttf", "LomaB.ttf", "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf"};

// Where the launcher installs its fonts for the user: a folder of its own inside the user's font
// folder ($XDG_DATA_HOME/fonts, else ~/.local/share/fonts), so no administrator rights are needed
// and nothing installed by anyone else is ever touched. Empty when neither variable is set.
std::string UserFontFolder();

// A list entry names a file below the launcher folder; entries that fail IsSafeRelativePath
// (Launcher/util/file_util.h) are refused, so a hostile entry cannot reach outside.

// Copies each listed runtime file over its place in the launcher folder (creating folders) and
// removes the downloaded copy. Names whose copy failed stay listed for the next hand-off; the list
// goes when none is left. A missing list does nothing. Returns the names that failed.
std::list<std::string> ApplyDeferredCef(const std::string& launcherDir);

// Installs each listed font into `fontDir` and beside the launcher, then removes the downloaded
// copy; names whose installation failed stay listed for the next start or hand-off. Refreshes the
// font cache when a font was installed. Returns the names that failed.
std::list<std::string> ApplyDeferredFonts(const std::string& launcherDir,
                                          const std::string& fontDir);

// At start: puts each of the launcher's fonts shipped beside it into `fontDir` when missing, then
// works through a pending font list. 1 when all four are in place, 0 when one could not be.
int InstallFonts(const std::string& launcherDir, const std::string& fontDir);

// Before a font update is handed off: removes the launcher's four fonts from `fontDir` (its own
// folder only). Each file that exists and cannot be removed goes into `failures` with its errno.
void UninstallFonts(const std::string& fontDir, std::map<std::string, int>& failures);
