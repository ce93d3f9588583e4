#pragma once

#include <string>

#include "ui/controls/list_container_element.h"

namespace MainComponents {

// One poster of the carousel's "scroll_pages", filled from "main/scroll_page.xml": its "bk_image"
// shows the poster, and pressing the mouse button on it opens the poster's link. UI thread only.
class ScrollPage : public ui::ListContainerElement {
 public:
  // The framework's Init stays reachable beside this one.
  using ui::ListContainerElement::Init;
  // |image| an image description of the package, |link_name| a key of the model's links.
  void Init(const std::string& image, const std::string& link_name);
  // Drops the image pointer and the link before the page goes.
  void Forget();
  const std::string& linkName() const { return linkName_; }

 private:
  bool OnImageButtonDown(ui::EventArgs* args);

  ui::Control* image_ = nullptr;
  std::string linkName_;
};

}  // namespace MainComponents
