#include "ui/core/global_manager.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "ui/core/window.h"

namespace ui {

namespace {

// Package entries use '/' and carry no "./" prefix.
std::wstring EntryName(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  while (path.rfind(L"./", 0) == 0) path.erase(0, 2);
  return path;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  std::ifstream in(WideToUtf8(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  bytes = text.str();
  return true;
}

std::wstring WithTrailingSlash(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  if (!path.empty() && path.back() != L'/') path += L'/';
  return path;
}

#if defined(QM_DCHECK_IS_ON)
// The thread the window list and the package belong to: the one that started the framework or
// made the first window. It lets go at Shutdown and when the last window is gone, so a program
// (a test suite) may run one UI thread after another.
base::ThreadChecker& UiThread() {
  static base::ThreadChecker checker;
  return checker;
}
#endif

}  // namespace

void GlobalManager::Startup(const std::wstring& resourceBase, const std::wstring& themeFolder,
                            const std::wstring& language) {
  QM_DETACH_FROM_THREAD(UiThread());
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  GlobalManager::resourceBase = WithTrailingSlash(resourceBase);
  resourceRoot = WithTrailingSlash(GlobalManager::resourceBase + themeFolder);
  SetLanguage(language);
}

void GlobalManager::Shutdown() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  CloseResourceZip();
  windows_.clear();
  QM_DETACH_FROM_THREAD(UiThread());
}

void GlobalManager::CloseResourceZip() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  ZipArchive::Close(resourceZip_);
}

void GlobalManager::SetResourceZip(std::unique_ptr<ZipArchive> archive) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  CloseResourceZip();
  resourceZip_ = std::move(archive);
}

bool GlobalManager::ReadFromPackageOrFolder(const std::wstring& fullPath, std::string& bytes) {
  if (resourceZip_) {
    std::string data;
    if (resourceZip_->ReadEntry(EntryName(fullPath), data) != kZipOk) return false;
    bytes = std::move(data);
    return true;
  }
  return ReadWholeFile(fullPath, bytes);
}

bool GlobalManager::ReadResourceFile(const std::wstring& path, std::string& bytes) {
  return ReadFromPackageOrFolder(resourceRoot + path, bytes);
}

bool GlobalManager::ReadBaseResourceFile(const std::wstring& path, std::string& bytes) {
  return ReadFromPackageOrFolder(resourceBase + path, bytes);
}

std::wstring GlobalManager::GetLanguage() {
  std::lock_guard<std::mutex> hold(languageLock_);
  return language_;
}

void GlobalManager::SetLanguage(const std::wstring& language) {
  std::lock_guard<std::mutex> hold(languageLock_);
  language_ = language;
}

void GlobalManager::AddWindow(Window* window) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  windows_.push_back(window);
}

void GlobalManager::RemoveWindow(Window* window) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (windows_.empty()) QM_DETACH_FROM_THREAD(UiThread());
}

std::vector<Window*> GlobalManager::windows() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  return windows_;
}

Window* GlobalManager::FindWindow(unsigned long handle) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(UiThread());
  if (!handle) return nullptr;
  for (Window* window : windows_) {
    if (window->GetHWND() == handle) return window;
  }
  return nullptr;
}

}  // namespace ui
