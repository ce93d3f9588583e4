#include "Launcher/game/game_windows.h"

#include <algorithm>

#include "Launcher/game/launcher_messages.h"
#include "platform/window_messages.h"

void GameWindowRegistry::Rebuild() {
  List found = platform::FindWindowsWithOwnProp(kGameWindowProperty);
  std::lock_guard<std::mutex> hold(lock_);
  windows_ = std::move(found);
}

bool GameWindowRegistry::Register(platform::WindowHandle window) {
  List current = Snapshot();
  List alive;
  for (platform::WindowHandle w : current) {
    if (platform::IsWindow(w)) alive.push_back(w);
  }
  const bool add =
      platform::IsWindow(window) && std::find(alive.begin(), alive.end(), window) == alive.end();
  if (add) alive.push_back(window);
  std::lock_guard<std::mutex> hold(lock_);
  windows_ = std::move(alive);
  return add;
}

GameWindowRegistry::List GameWindowRegistry::Snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_;
}

bool GameWindowRegistry::Empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_.empty();
}

int GameWindowRegistry::Deliver(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam) {
  if (Empty()) Rebuild();
  List windows = Snapshot();
  if (windows.empty()) {
    platform::WindowHandle fallback = platform::FindWindowByClass(kGameWindowClass);
    if (!fallback) return 0;
    return platform::PostWindowMessage(fallback, message, wparam, lparam) ? 1 : 0;
  }
  int sent = 0;
  for (platform::WindowHandle w : windows) {
    if (platform::IsWindow(w) && platform::PostWindowMessage(w, message, wparam, lparam)) ++sent;
  }
  return sent;
}

platform::WindowHandle GameWindowRegistry::FrontWindow() {
  if (Empty()) Rebuild();
  List windows = Snapshot();
  if (windows.empty()) return platform::FindWindowByClass(kGameWindowClass);
  for (platform::WindowHandle w : windows) {
    if (platform::IsWindow(w)) return w;
  }
  return 0;
}
