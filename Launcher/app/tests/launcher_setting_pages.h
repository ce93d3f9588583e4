#pragma once

// Test-only: the settings window's pages as the suites find controls on them. The window fills
// its pages in code, not from its skin, so the skin's layout is filled the same way first.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"

#include "Launcher/app/tests/launcher_on_screen.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace launcher_testing {

// The settings window's pages: general, game files, version.
constexpr int kSettingPages = 3;

// The settings window's pages and tab names, filled as the window fills them.
inline void FillSettingPages(ui::Window& window) {
  auto* tabs = dynamic_cast<ui::ListBox*>(window.FindControlByName(L"setting_btns"));
  auto* pages = dynamic_cast<ui::ListBox*>(window.FindControlByName(L"setting_pages"));
  if (!tabs || !pages) return;
  for (int i = 0; i < kSettingPages; ++i) {
    auto* label = new ui::ListContainerElement;
    ui::GlobalManager::FillBoxFromXml(label, L"setting/tab_label.xml", nullptr);
    tabs->Add(label);
    label->SetName(L"tab" + std::to_wstring(i));
    auto* page = new ui::ListContainerElement;
    ui::GlobalManager::FillBoxFromXml(page, L"setting/tab_page" + std::to_wstring(i) + L".xml",
                                      nullptr);
    pages->Add(page);
  }
  window.RegisterControlNames(tabs);
  window.RegisterControlNames(pages);
}

// Where |name| is drawn in the settings window, its pages filled by |fill|, once they are
// scrolled down: to the top of page |top| (a click on its tab), else by |scrolled| pixels (the
// wheel). The pages stop at the end of their range, as the window's do.
inline std::optional<SkinLayout::Placed> FindOnSettingPage(
    SkinLayout& skin, const std::string& name, int top, int scrolled = 0,
    const std::function<void(ui::Window&)>& fill = FillSettingPages) {
  int scroll = 0;
  std::optional<SkinLayout::Placed> placed =
      skin.Find("setting/skin.xml", name, [&scroll, &fill, top, scrolled](ui::Window& window) {
        fill(window);
        window.PaintAll();
        auto* pages = dynamic_cast<ui::ListBox*>(window.FindControlByName(L"setting_pages"));
        if (!pages) return;
        const int wanted = top > 0 && static_cast<int>(pages->childOffsets.size()) > top
                               ? pages->childOffsets[static_cast<size_t>(top)]
                               : scrolled;
        scroll = std::clamp(wanted, 0, std::max(pages->GetScrollRange().y, 0));
      });
  if (placed) {
    placed->rect.top -= scroll;
    placed->rect.bottom -= scroll;
  }
  return placed;
}

}  // namespace launcher_testing
