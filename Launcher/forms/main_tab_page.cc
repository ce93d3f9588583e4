/*
 * Builds the news lines of a tab page and opens a line's link when its text is pressed. AddNews
 * fills an item from the skin before InitItem, which can only find controls that exist by then.
 */
#include "Launcher/forms/main_tab_page.h"

#include "Launcher/model/launcher_model.h"
#include "ui/controls/label.h"
#include "ui/core/global_manager.h"
#include "ui/core/vlayout.h"
#include "ui/core/window.h"

namespace MainComponents {

TabPage::TabPage() : ui::ListBox(std::make_unique<ui::VLayout>()) {}

void TabPage::NewsItem::InitItem() {
  for (auto [name, slot] : {std::pair{L"news_content", &content}, std::pair{L"news_date", &date}}) {
    std::wstring wanted = name;
    *slot = dynamic_cast<ui::Label*>(FindControl(&ui::Window::FindSubControl, &wanted, 0));
  }
  // A skin without a matching label leaves the pointer null, and the line then has no press
  // handler.
  if (content) {
    content->AttachEventHandler(ui::EventType::ButtonDown, BindWeak([this](ui::EventArgs* args) {
                                  return OnContentButtonDown(args);
                                }));
  }
}

bool TabPage::NewsItem::OnContentButtonDown(ui::EventArgs* args) {
  // Only presses sent by the text itself open the link, which is read at that moment, so AddNews
  // may set it after attaching.
  if (args->sender != content) return true;
  LauncherModel::Instance().OpenLink(linkName, true);
  return false;
}

void TabPage::AddNews(const std::string& content, const std::string& date,
                      const std::string& tooltip, const std::string& link_name) {
  auto* item = new NewsItem;
  ui::GlobalManager::FillBoxFromXmlCached(item, L"main/news_item.xml",
                                          ui::GlobalManager::GetCreateControlCallback());
  // New lines go to the end, so index 0 is the oldest. A fifth line makes the count 5, and the
  // loop below removes the first to return to 4.
  AddAt(item, GetCount());
  item->InitItem();
  item->linkName = link_name;
  if (auto* label = dynamic_cast<ui::Label*>(item->content)) {
    label->SetUtf8Text(content);
    label->SetUtf8TooltipText(tooltip);
  }
  if (auto* label = dynamic_cast<ui::Label*>(item->date)) label->SetUtf8Text(date);
  while (GetCount() > kMaxNews) RemoveAt(0);
}

}  // namespace MainComponents
