#include "ui/core/child_box.h"

#include "ui/core/global_manager.h"

namespace ui {

void ChildBox::Init() {
  if (!xmlFile_.empty()) {
    if (Control* content = GlobalManager::BuildBoxCached(xmlFile_, nullptr)) {
      Add(content);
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
