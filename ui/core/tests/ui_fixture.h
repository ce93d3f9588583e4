#pragma once

// A UI framework started as the launcher starts it, in a temporary resource folder, with a
// message loop on the test's thread and headless windows: enough for controls, boxes, skins and
// painting without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/message_loop.h"
#include "base/strings/dpi_manager.h"
#include "testing/temp_dir.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/window.h"
#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"

namespace ui::test {

// Colours and a pinned font every fixture skin may name.
inline constexpr const char* kGlobalXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Global defaultfontcolor="text" disabledfontcolor="textgrey">
  <Font id="0" name="DejaVu Sans" size="12" default="true"/>
  <Font id="big" name="DejaVu Sans" size="20" bold="true"/>
  <TextColor name="text" value="#FF000000"/>
  <TextColor name="textgrey" value="#FF808080"/>
  <TextColor name="red" value="#FFFF0000"/>
  <TextColor name="green" value="#FF00FF00"/>
  <TextColor name="blue" value="#FF0000FF"/>
  <TextColor name="white" value="#FFFFFFFF"/>
  <TextColor name="halfred" value="#80FF0000"/>
</Global>
)";

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.path());
    std::filesystem::create_directories("resources/themes/default");
    std::filesystem::create_directories("resources/lang");
    WriteResource("global.xml", kGlobalXml);
    setenv("QM_DPI", "96", 1);
    GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
  }

  void TearDown() override {
    window_.reset();
    GlobalManager::Shutdown();
    DpiManager::Instance().SetScale(100);
    std::filesystem::current_path(previous_);
  }

  // A file below the theme folder.
  static void WriteResource(const std::string& path, const std::string& bytes) {
    const std::filesystem::path full = "resources/themes/default/" + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }

  // A w x h PNG of one colour, made and encoded by the render layer.
  static void WritePngResource(const std::string& path, int w, int h, UiColor color) {
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(w, h);
    rc->Clear();
    rc->DrawColor({0, 0, w, h}, color, 255);
    const std::filesystem::path full = "resources/themes/default/" + path;
    std::filesystem::create_directories(full.parent_path());
    ASSERT_TRUE(WritePng(*rc, full.string()));
  }

  // A headless window of that size with |root| (owned by the window from here on).
  Window* MakeWindow(Control* root, int width = 200, int height = 100) {
    window_ = std::make_unique<Window>();
    EXPECT_TRUE(window_->CreateHeadless(width, height));
    window_->SetWindowAttribute(L"shadowattached", L"false");
    if (root) window_->SetRoot(root);
    return window_.get();
  }

  // Runs every task posted so far (and those they post) on this thread's loop.
  void RunPending() {
    loop_.PostTask([this] { loop_.QuitWhenIdle(); });
    loop_.Run();
  }

  // The window's painted pixel, 0xAARRGGBB premultiplied.
  uint32_t Pixel(int x, int y) const { return PixelOf(*window_->GetRenderContext(), x, y); }

  static uint32_t PixelOf(IRenderContext& rc, int x, int y) {
    const uint8_t* bits = rc.GetBits();
    uint32_t value = 0;
    std::memcpy(&value, bits + (static_cast<size_t>(y) * rc.GetWidth() + x) * 4, 4);
    return value;
  }

  testing_support::ScopedTempDir temp_;
  std::filesystem::path previous_;
  base::MessageLoop loop_;
  std::unique_ptr<Window> window_;
};

}  // namespace ui::test
