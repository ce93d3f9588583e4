#pragma once

#include <string>

#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"

namespace MainComponents {

// One page of the news tabs' "tab_pages", filled from "main/tab_page.xml": the last four news
// lines of its tab, each opening its link when the mouse button is pressed on its text.
// UI thread only.
class TabPage : public ui::ListBox {
 public:
  // The lines a page keeps: older ones give way.
  static constexpr int kMaxNews = 4;

  // One news line, filled from "main/news_item.xml".
  class NewsItem : public ui::ListContainerElement {
   public:
    void InitItem();
    std::string linkName;
    ui::Control* content = nullptr;
    ui::Control* date = nullptr;

   private:
    bool OnContentButtonDown(ui::EventArgs* args);
  };

  TabPage();
  void AddNews(const std::string& content, const std::string& date, const std::string& tooltip,
               const std::string& link_name);
};

}  // namespace MainComponents
