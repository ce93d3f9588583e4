#include "ui/core/global_manager.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/strings/string_util.h"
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

}  // namespace

void GlobalManager::Startup(const std::wstring& resourceBase, const std::wstring& themeFolder,
                            const std::wstring& language) {
  GlobalManager::resourceBase = WithTrailingSlash(resourceBase);
  resourceRoot = WithTrailingSlash(GlobalManager::resourceBase + themeFolder);
  SetLanguage(language);
}

void GlobalManager::Shutdown() {
  CloseResourceZip();
  windows_.clear();
}

void GlobalManager::CloseResourceZip() { ZipArchive::Close(resourceZip_); }

void GlobalManager::SetResourceZip(std::unique_ptr<ZipArchive> archive) {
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

void GlobalManager::AddWindow(Window* window) { windows_.push_back(window); }

void GlobalManager::RemoveWindow(Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

Window* GlobalManager::FindWindow(unsigned long handle) {
  if (!handle) return nullptr;
  for (Window* window : windows_) {
    if (window->GetHWND() == handle) return window;
  }
  return nullptr;
}

}  // namespace ui
