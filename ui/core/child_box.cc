#include "ui/core/child_box.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"

namespace ui {

namespace {

// The boxes filling themselves right now: a box's content joins the window inside its Init, so
// a box of that content fills itself in turn, and a file that names itself, or files that
// multiply each other, would do so without end.
struct Filling {
  std::vector<std::wstring> files;  // the chain, outermost first
  int fills = 0;                    // fills since the outermost began
  bool refused = false;             // one line for what the outermost's fill refused
};

Filling& CurrentFilling() {
  static Filling filling;
  return filling;
}

}  // namespace

void ChildBox::Init() {
  if (!xmlFile_.empty()) {
    Filling& filling = CurrentFilling();
    if (filling.files.empty()) {
      filling.fills = 0;
      filling.refused = false;
    }
    const bool cycle =
        std::find(filling.files.begin(), filling.files.end(), xmlFile_) != filling.files.end();
    if (cycle || static_cast<int>(filling.files.size()) >= SkinBuilder::kMaxIncludeDepth ||
        ++filling.fills > SkinBuilder::kMaxBuildFiles) {
      if (!std::exchange(filling.refused, true)) {
        QM_LOG(kWarning,
               "skin %s: ChildBox refused (it contains itself, nests deeper than %d or fills more "
               "than %d boxes)",
               WideToUtf8(xmlFile_).c_str(), SkinBuilder::kMaxIncludeDepth,
               SkinBuilder::kMaxBuildFiles);
      }
      RemoveAll();
    } else if (std::unique_ptr<Control> content =
                   GlobalManager::BuildBoxCached(xmlFile_, nullptr)) {
      filling.files.push_back(xmlFile_);
      if (Add(content.get())) static_cast<void>(content.release());
      filling.files.pop_back();
    } else {
      RemoveAll();
    }
  }
  Box::Init();
}

void ChildBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"xmlfile") {
    xmlFile_ = value;
    return;
  }
  Box::SetAttribute(name, value);
}

}  // namespace ui
