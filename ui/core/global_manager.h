#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/resource/zip_archive.h"

namespace ui {

class Window;

// The process-wide state of the UI framework: the open resource package, the resource root, the
// current language and the live windows. Everything here belongs to the UI thread, except the
// language, which the worker reads for its reports and therefore sits behind a lock. The window
// list and the package check their thread (Debug and sanitizer builds): the thread that started
// the framework or made the first window, until Shutdown or the last window's end.
//
// This is the part of the framework the launcher's start-up and shutdown rely on; skins, fonts,
// colours and the render factory come with the controls layer.
class GlobalManager {
 public:
  // Starts the framework for the calling thread: resource root = base + theme + "/", the language
  // and its strings. Called once, before any window exists.
  static void Startup(const std::wstring& resourceBase, const std::wstring& themeFolder,
                      const std::wstring& language);
  // After the UI loop ended and every window is gone: the package is closed first, so nothing
  // torn down later can read from it, then the window list is emptied.
  static void Shutdown();

  // Closes the open package; resources then come from the folders below the resource root.
  static void CloseResourceZip();
  // Makes |archive| the open package (the previous one is closed first).
  static void SetResourceZip(std::unique_ptr<ZipArchive> archive);
  static ZipArchive* resourceZip() { return resourceZip_.get(); }

  // The whole file at |path| below the resource root: from the open package, else from the folder.
  // false when it exists in neither.
  static bool ReadResourceFile(const std::wstring& path, std::string& bytes);
  // The same for a path below the resource base ("resources/"), for files beside the themes such
  // as the language files.
  static bool ReadBaseResourceFile(const std::wstring& path, std::string& bytes);

  // Any thread: a copy of the current language code.
  static std::wstring GetLanguage();
  static void SetLanguage(const std::wstring& language);

  // The live windows in creation order.
  static void AddWindow(Window* window);
  static void RemoveWindow(Window* window);
  static std::vector<Window*> windows();
  // The window whose native handle is |handle|, or null.
  static Window* FindWindow(unsigned long handle);

  // "AppStore" until the model names the channel; controls of other channels stay hidden.
  static inline std::wstring channel = L"AppStore";
  // Suffix of language-adapted images; empty means the current language.
  static inline std::wstring imageLanguage;
  static inline std::wstring resourceBase = L"resources/";
  static inline std::wstring resourceRoot;

 private:
  static bool ReadFromPackageOrFolder(const std::wstring& fullPath, std::string& bytes);

  static inline std::unique_ptr<ZipArchive> resourceZip_;
  static inline std::vector<Window*> windows_;
  static inline std::mutex languageLock_;
  static inline std::wstring language_ = L"zh_CN";  // guarded by languageLock_
};

}  // namespace ui
