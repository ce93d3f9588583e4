// skin-render: builds one skin into a headless window the way the launcher starts its UI, paints
// it and writes a PNG, so a skin can be looked at (and compared) without a display.
//
//   skin-render --resources <folder or package> --skin main/skin.xml [--language ja]
//               [--scale 150] [--sample X,Y ...] [--text NAME=ID ...] [--fill NAME=SKIN ...]
//               --out shot.png
//
// A folder is the resource base (themes/default/..., lang/...); a package holds the same below
// "resources/". --sample prints the painted pixel at X,Y as "X,Y AARRGGBB" (premultiplied).
// What a window's code would put in at run time can be given for a picture of it in use: --text
// gives the label or button NAME the text of string id ID (in the chosen language; an ID that does
// not start with "STRING_" is shown as it stands), --fill builds
// the skin file SKIN (below the theme) into the box NAME, as the main window fills its panels.
// Exit status 0 on success, 1 when the skin cannot be built or the PNG written, 2 on bad usage.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "platform/display_dpi.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/label.h"
#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"
#include "ui/core/window.h"
#include "ui/render/png_writer.h"
#include "ui/resource/zip_archive.h"

namespace {

constexpr int kFallbackWidth = 800;
constexpr int kFallbackHeight = 600;
constexpr int kPercent = 100;

struct Options {
  std::string resources;
  std::string skin;
  std::string language = "en";
  std::string out;
  int scale = kPercent;
  std::vector<std::pair<int, int>> samples;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, std::string>> fills;
};

// "NAME=VALUE" into its two parts; false without "=".
bool SplitAssignment(const char* text, std::pair<std::string, std::string>* out) {
  const std::string s = text;
  const size_t eq = s.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {s.substr(0, eq), s.substr(eq + 1)};
  return true;
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --resources <folder or package> --skin <path below the theme> "
               "[--language ja] [--scale 150] [--sample X,Y ...] [--text NAME=ID ...] "
               "[--fill NAME=SKIN ...] --out shot.png\n",
               program);
  return 2;
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--resources") {
      options->resources = value;
    } else if (flag == "--skin") {
      options->skin = value;
    } else if (flag == "--language") {
      options->language = value;
    } else if (flag == "--out") {
      options->out = value;
    } else if (flag == "--scale") {
      options->scale = std::atoi(value);
      if (options->scale < 50 || options->scale > 400) return false;
    } else if (flag == "--text" || flag == "--fill") {
      std::pair<std::string, std::string> assignment;
      if (!SplitAssignment(value, &assignment)) return false;
      (flag == "--text" ? options->texts : options->fills).push_back(assignment);
    } else if (flag == "--sample") {
      int x = -1;
      int y = -1;
      if (std::sscanf(value, "%d,%d", &x, &y) != 2 || x < 0 || y < 0) return false;
      options->samples.emplace_back(x, y);
    } else {
      return false;
    }
  }
  return !options->resources.empty() && !options->skin.empty() && !options->out.empty();
}

int Render(const Options& options) {
  ui::RegisterBuiltinControls();
  std::wstring base = Utf8ToWide(options.resources);
  struct stat info {};
  if (stat(options.resources.c_str(), &info) != 0) {
    QM_LOG(kError, "skin-render: %s does not exist", options.resources.c_str());
    return 1;
  }
  if (S_ISREG(info.st_mode)) {
    std::unique_ptr<ui::ZipArchive> package = ui::ZipArchive::OpenFile(base, "");
    if (!package) {
      QM_LOG(kError, "skin-render: %s is not a readable package (0x%x)", options.resources.c_str(),
             ui::ZipArchive::lastResult.load());
      return 1;
    }
    ui::GlobalManager::SetResourceZip(std::move(package));
    base = L"resources/";
  }
  ui::GlobalManager::Startup(base, nullptr, L"themes/default", Utf8ToWide(options.language));

  int status = 0;
  {
    ui::Window window;
    window.CreateHeadless(1, 1);
    // Images resolve against the skin's folder, as in a window built from that skin.
    const size_t slash = options.skin.rfind('/');
    if (slash != std::string::npos)
      window.SetResourcePath(Utf8ToWide(options.skin.substr(0, slash)));
    ui::SkinBuilder builder;
    std::unique_ptr<ui::Control> root = builder.Create(Utf8ToWide(options.skin), nullptr, &window);
    if (!root) {
      QM_LOG(kError, "skin-render: %s cannot be built", options.skin.c_str());
      status = 1;
    } else {
      ui::UiSize size = window.GetInitialSize();
      if (size.cx <= 0 || size.cy <= 0) {
        size = {root->GetFixedWidth() > 0 ? root->GetFixedWidth() : kFallbackWidth,
                root->GetFixedHeight() > 0 ? root->GetFixedHeight() : kFallbackHeight};
      }
      window.native()->SetWindowRect({0, 0, size.cx, size.cy});
      window.SetRoot(root.release());
      for (const auto& [name, skin] : options.fills) {
        if (auto* box = dynamic_cast<ui::Box*>(window.FindControlByName(Utf8ToWide(name)))) {
          ui::GlobalManager::FillBoxFromXml(box, Utf8ToWide(skin), nullptr);
          window.RegisterControlNames(box);
        } else {
          QM_LOG(kWarning, "skin-render: no box %s to fill", name.c_str());
        }
      }
      for (const auto& [name, id] : options.texts) {
        if (auto* label = dynamic_cast<ui::Label*>(window.FindControlByName(Utf8ToWide(name)))) {
          if (id.rfind("STRING_", 0) == 0) {
            label->SetTextId(Utf8ToWide(id), true);
          } else {
            label->SetText(Utf8ToWide(id));
          }
        } else {
          QM_LOG(kWarning, "skin-render: no label %s for %s", name.c_str(), id.c_str());
        }
      }
      window.PaintAll();
      ui::IRenderContext* rc = window.GetRenderContext();
      if (!rc || !ui::WritePng(*rc, options.out)) {
        QM_LOG(kError, "skin-render: %s cannot be written", options.out.c_str());
        status = 1;
      } else {
        for (const auto& [x, y] : options.samples) {
          uint32_t pixel = 0;
          if (x < rc->GetWidth() && y < rc->GetHeight()) {
            std::memcpy(&pixel, rc->GetBits() + (static_cast<size_t>(y) * rc->GetWidth() + x) * 4,
                        4);
          }
          std::printf("%d,%d %08X\n", x, y, pixel);
        }
      }
    }
  }
  ui::GlobalManager::Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) return Usage(argv[0]);
  if (options.scale != kPercent) {
    const std::string dpi = std::to_string(platform::kDefaultDpi * options.scale / kPercent);
    setenv("QM_DPI", dpi.c_str(), 1);
  } else if (!std::getenv("QM_DPI")) {
    // Renders do not depend on the desktop they were made on.
    setenv("QM_DPI", std::to_string(platform::kDefaultDpi).c_str(), 1);
  }
  base::MessageLoop loop;  // the headless window posts its messages here
  return Render(options);
}
