#pragma once

#include <string>

#include "ui/core/box.h"

namespace ui {

// A box whose content is another skin file ("xmlfile"), built when the box is initialised; a
// file that cannot be built leaves the box empty.
class ChildBox : public Box {
 public:
  void Init() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  const std::wstring& GetChildXmlFile() const { return xmlFile_; }

 private:
  std::wstring xmlFile_;
};

}  // namespace ui
