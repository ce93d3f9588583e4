#pragma once

#include <string>

// The launcher's fixed folders, relative to the working directory (start-up makes it the
// launcher's own folder). Computed once; nothing here creates them (MakeDirs does).

const std::string& GetSaveDirA();            // "./save"
const std::wstring& GetSaveDir();            // L"./save"
const std::wstring& GetUpdateDir();          // L"./update"
const std::wstring& GetExceptionDir();       // L"./exception"
const std::string& GetPreDownloadDirA();     // "./update/predownload"
const std::wstring& GetDefaultInstallDir();  // the launcher folder followed by "Quellmarch Game"

// The launcher's own executable and the copy of it that finishes a self-update, as they are named
// in its folder and in "launcher_version_map.txt".
inline constexpr char kLauncherExecutable[] = "launcher";
inline constexpr char kHandOffExecutable[] = "launcher_temp";
