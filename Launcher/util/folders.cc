/*
 * Hands out the launcher's folder paths as references to strings built at the first call and kept
 * until the program ends, so callers may hold on to them.
 */
#include "Launcher/util/folders.h"

#include "base/paths.h"

// Function-local statics: initialised once even when two threads ask first at the same time.

const std::string& GetSaveDirA() {
  static const std::string dir = "./save";
  return dir;
}

const std::wstring& GetSaveDir() {
  static const std::wstring dir = L"./save";
  return dir;
}

const std::wstring& GetUpdateDir() {
  static const std::wstring dir = L"./update";
  return dir;
}

const std::wstring& GetExceptionDir() {
  static const std::wstring dir = L"./exception";
  return dir;
}

const std::string& GetPreDownloadDirA() {
  static const std::string dir = "./update/predownload";
  return dir;
}

const std::wstring& GetDefaultInstallDir() {
  // No separator is put between the two parts; the module directory's text must bring its own.
  static const std::wstring dir = base::GetModuleDirectory() + L"Quellmarch Game";
  return dir;
}
