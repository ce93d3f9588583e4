#include "Launcher/forms/app_icon.h"

#include <future>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/window_icon.h"
#include "ui/core/global_manager.h"
#include "ui/render/image_info.h"
#include "ui/render/image_pixels.h"

namespace {

// The sizes the skin package draws; desktops pick the nearest to what they show.
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// The files of every size the package holds, by size.
using IconFiles = std::vector<std::pair<int, std::string>>;

IconFiles ReadAppIconFiles() {
  IconFiles files;
  for (int size : kIconSizes) {
    const std::wstring path = L"public/icon/launcher_" + std::to_wstring(size) + L".png";
    std::string bytes;
    if (ui::GlobalManager::ReadResourceFile(path, bytes))
      files.emplace_back(size, std::move(bytes));
  }
  return files;
}

// Any thread: touches only the bytes it is given.
std::vector<platform::IconPixmap> DecodeAppIconPixmaps(const IconFiles& files) {
  std::vector<platform::IconPixmap> icons;
  for (const auto& [size, bytes] : files) {
    const std::wstring path = L"public/icon/launcher_" + std::to_wstring(size) + L".png";
    std::unique_ptr<ui::ImageInfo> image = ui::DecodeBitmapFrames(bytes, path);
    if (!image) {
      QM_LOG(kWarning, "app icon: launcher_%d.png is no image", size);
      continue;
    }
    platform::IconPixmap icon;
    icon.width = image->width;
    icon.height = image->height;
    icon.pixels = ui::StraightArgbPixels(*image);
    if (!icon.pixels.empty()) icons.push_back(std::move(icon));
  }
  if (icons.empty()) QM_LOG(kWarning, "app icon: the package holds no public/icon/launcher_*.png");
  return icons;
}

// The decoding PrefetchAppIcon started, until LoadAppIconPixmaps takes it.
std::future<std::vector<platform::IconPixmap>>& PendingIcons() {
  static std::future<std::vector<platform::IconPixmap>> pending;
  return pending;
}

// Whether the package's icon is the application's (platform::SetApplicationIcon), which then
// holds the one decoded copy.
bool& AppIconInstalled() {
  static bool installed = false;
  return installed;
}

}  // namespace

void PrefetchAppIcon() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (AppIconInstalled() || PendingIcons().valid()) return;
  PendingIcons() = std::async(std::launch::async,
                              [files = ReadAppIconFiles()] { return DecodeAppIconPixmaps(files); });
}

std::vector<platform::IconPixmap> LoadAppIconPixmaps() {
  InstallAppIcon();
  return platform::ApplicationIcon();
}

void InstallAppIcon() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (AppIconInstalled()) return;
  // Six sizes up to 256 pixels cost the main window's first frame several milliseconds per
  // decode, and the main window, its tray icon and every dialog ask for them: decoded once, and
  // kept once, as the application's icon. A package without icons is asked again next time, as
  // it may not be loaded yet.
  std::vector<platform::IconPixmap> icons =
      PendingIcons().valid() ? PendingIcons().get() : DecodeAppIconPixmaps(ReadAppIconFiles());
  AppIconInstalled() = !icons.empty();
  if (AppIconInstalled()) platform::SetApplicationIcon(std::move(icons));
}

bool SetAppWindowIcon(platform::WindowHandle window) {
  const std::vector<platform::IconPixmap> icons = LoadAppIconPixmaps();
  return !icons.empty() && platform::SetWindowIcon(window, icons);
}
