#pragma once

// The benchmark skin shared by the UI benchmarks: about 100 controls (boxes, labels in three
// scripts, buttons with nine-grid state images, borders, a translucent and a cached control) for a
// 1340 x 750 window, its resources, and the median / 95th-percentile timer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_util.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/core/global_manager.h"
#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"

namespace bench_skin {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr int kWidth = 1340;
inline constexpr int kHeight = 750;
inline constexpr int kRows = 10;

inline const wchar_t* const kTexts[] = {L"Start the game", L"ゲームを開始する", L"เริ่มเกมเลย"};

// What the floor draws for one control, in paint order.
struct DrawOp {
  std::wstring name;
  std::wstring color;  // background colour name
  std::wstring image;  // image path below the root, nine-grid corner 8
  std::wstring text;
  int style = 0;
  int textLift = 0;
  bool border = false;
};

inline void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void MakePng(const fs::path& path, int size, ui::UiColor color, ui::UiColor inner) {
  std::unique_ptr<ui::IRenderContext> rc =
      ui::GlobalManager::GetRenderFactory()->CreateRenderContext();
  rc->Resize(size, size);
  rc->Clear();
  rc->DrawColor({0, 0, size, size}, color, 255);
  rc->DrawColor({8, 8, size - 8, size - 8}, inner, 255);
  fs::create_directories(path.parent_path());
  ui::WritePng(*rc, path.string());
}

// The skin and, in the same order, what the floor draws. |shadow|: the window keeps its default
// shadow around the 1340 x 750 root.
inline std::string MakeSkin(std::vector<DrawOp>* ops, bool shadow = false) {
  std::wstring xml =
      shadow ? L"<Window size=\"1340,750\"><VBox name=\"root\" "
             : L"<Window shadowattached=\"false\" size=\"1340,750\"><VBox name=\"root\" ";
  xml +=
      L"bkimage=\"file='bench/bk.png' corner='8,8,8,8'\" padding=\"10,10,10,10\" "
      L"childmargin=\"4\">";
  ops->push_back({L"root", L"", L"bench/bk.png", L"", 0, 0, false});
  int n = 0;
  for (int row = 0; row < kRows; ++row) {
    xml += L"<HBox height=\"60\" childmargin=\"8\">";
    for (int i = 0; i < 3; ++i) {
      const std::wstring name = L"l" + std::to_wstring(n++);
      xml += L"<Label name=\"" + name + L"\" width=\"180\" text=\"" + kTexts[i] +
             L"\" normaltextcolor=\"white\" valign=\"center\"/>";
      ops->push_back({name, L"", L"", kTexts[i], ui::kLabelDefaultStyle, 0, false});
    }
    for (int i = 0; i < 4; ++i) {
      const std::wstring name = L"b" + std::to_wstring(n++);
      xml += L"<Button name=\"" + name +
             L"\" width=\"140\" text=\"Button\" "
             L"normaltextcolor=\"white\" normalimage=\"file='bench/btn.png' corner='8,8,8,8'\" "
             L"hotimage=\"file='bench/btn_hot.png' corner='8,8,8,8'\" fadehot=\"false\"/>";
      ops->push_back({name, L"", L"bench/btn.png", L"Button", ui::kButtonDefaultStyle,
                      ui::kButtonTextLift, false});
    }
    const std::wstring name = L"c" + std::to_wstring(n++);
    xml += L"<Control name=\"" + name +
           L"\" bkcolor=\"panel\" bordersize=\"1\" "
           L"bordercolor=\"white\"/>";
    ops->push_back({name, L"panel", L"", L"", 0, 0, true});
    xml += L"</HBox>";
  }
  xml +=
      L"<HBox height=\"40\"><Box name=\"fade\" width=\"300\" alpha=\"160\" bkcolor=\"panel\">"
      L"<Label text=\"Translucent\" normaltextcolor=\"white\"/></Box>"
      L"<Control name=\"cached\" width=\"300\" cache=\"true\" "
      L"bkimage=\"file='bench/btn.png' corner='8,8,8,8'\"/></HBox>";
  xml += L"</VBox></Window>";
  return WideToUtf8(xml);
}

struct Stats {
  double median, p95;
};

inline Stats Measure(int frames, const std::function<void()>& work) {
  std::vector<double> ms;
  work();  // warm-up: first shaping, first decode
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

}  // namespace bench_skin
