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
