/*
 * Fills the general page's controls from the window's copy of the settings and wires their events
 * to write back into that copy. The base InitPage has to run first, since form() is null until
 * then and the speed rows read the copy through it. Option and check box handlers hold raw
 * pointers to fields of the copy, so it must stay at the same address while they can fire. A speed
 * takes two steps: typing only corrects the shown text, and a commit stores the number.
 */
#include "Launcher/forms/setting_tab_page_normal.h"

#include <cwchar>

#include "Launcher/forms/setting_form.h"
#include "Launcher/forms/speed_text.h"
#include "Launcher/model/language_codes.h"
#include "Launcher/model/launcher_model.h"
#include "ui/controls/check_box.h"
#include "ui/controls/combo.h"
#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"
#include "ui/controls/option.h"
#include "ui/controls/rich_edit.h"
#include "ui/core/vbox.h"
#include "ui/resource/language_table.h"

namespace SettingComponents {

namespace {

// A pair of options over one flag of the copy: |on| selected means true.
void BindOptionPair(ui::Control* on_control, ui::Control* off_control, bool* flag,
                    base::SupportWeakCallback* owner) {
  auto* on = dynamic_cast<ui::Option*>(on_control);
  auto* off = dynamic_cast<ui::Option*>(off_control);
  if (!on || !off) return;
  // Both options are set before the handlers are attached, so showing the current value does not
  // run the code that writes it. With closeToHide true, "option_trayicon" starts selected and
  // "option_exit" does not.
  on->SetSelected(*flag, false);
  off->SetSelected(!*flag, false);
  on->AttachEventHandler(ui::EventType::Select, owner->BindWeak([flag](ui::EventArgs*) {
    *flag = true;
    return true;
  }));
  off->AttachEventHandler(ui::EventType::Select, owner->BindWeak([flag](ui::EventArgs*) {
    *flag = false;
    return true;
  }));
}

}  // namespace

void TabPageNormal::InitPage(const std::wstring& pageName, SettingForm* form) {
  TabPage::InitPage(pageName, form);
  // A reference on purpose: the field addresses taken below must point into the form's own
  // settings, or the choices would be lost when this method returns.
  LauncherSettings& copy = form->settings();
  InitLanguage();
  if (ui::Control* tip = Find(L"speed_tip")) tip->SetTooltipTextId(L"STRING_DOWNLOAD_LIMIT_TIP");
  if (ui::Control* tip = Find(L"predlc_speed_tip")) {
    tip->SetTooltipTextId(L"STRING_PREDLC_LIMIT_TIP");
  }
  if (auto* start = dynamic_cast<ui::CheckBox*>(Find(L"checkbox_start"))) {
    start->SetSelected(copy.automaticStart, false);
    bool* flag = &copy.automaticStart;
    start->AttachEventHandler(ui::EventType::Select, BindWeak([flag](ui::EventArgs*) {
                                *flag = true;
                                return true;
                              }));
    start->AttachEventHandler(ui::EventType::Unselect, BindWeak([flag](ui::EventArgs*) {
                                *flag = false;
                                return true;
                              }));
  }
  BindOptionPair(Find(L"option_trayicon"), Find(L"option_exit"), &copy.closeToHide, this);
  BindOptionPair(Find(L"option_on"), Find(L"option_off"), &copy.autoUpdate, this);
  InitSpeedRow({L"option_nolimit_speed", L"option_limit_speed", L"text_speed", &copy.downloadLimit,
                &copy.downloadSpeed});
  InitSpeedRow({L"predlc_option_nolimit_speed", L"predlc_option_limit_speed", L"predlc_text_speed",
                &copy.predlcLimit, &copy.predlcSpeed});
  Refresh();
}

void TabPageNormal::InitLanguage() {
  auto* section = dynamic_cast<ui::VBox*>(Find(L"vbox_set_language"));
  if (!section) return;
  section->SetVisible(true);
  language_ = dynamic_cast<ui::Combo*>(Find(L"combo_set_language"));
  if (!language_) return;
  const int current = LauncherModel::Instance().settings.languageType;
  // Stays 0, the first row, when no row matches the current language.
  int selected = 0;
  for (int index : kLanguageComboOrder) {
    if (index == kKoreanLanguage) continue;
    auto* row = new ui::ListContainerElement;
    row->ApplyClasses(L"language_item");
    // The row carries its language index as text, because its position cannot stand for it: the
    // rows follow kLanguageComboOrder and Korean is left out.
    row->SetDataId(std::to_wstring(index));
    // Each language file names every language in its own words.
    row->SetText(ui::LanguageTable::Instance().GetString(Utf8ToWide(kLanguageNameIds[index])));
    // The count before Add is the position the new row gets: with two rows already in, it lands at
    // 2.
    if (index == current) selected = language_->GetCount();
    language_->Add(row);
  }
  // Korean is never offered: the first row shows, and the copy keeps Korean until a pick.
  language_->SelectItem(selected);
  if (ui::ListBox* list = language_->GetListBox()) {
    if (list->GetScrollRange().y == 0) {
      list->SetPos(list->GetPos());
      list->ScrollItemToTop(list->GetItemAt(selected));
    }
    // Attached after SelectItem, so selecting the initial row does not write a language to the
    // copy.
    list->AttachEventHandler(ui::EventType::Select, BindWeak([this](ui::EventArgs*) {
                               ui::ListBox* rows = language_ ? language_->GetListBox() : nullptr;
                               if (!rows || !form()) return false;
                               ui::Control* row = rows->GetItemAt(rows->GetCurSel());
                               const std::wstring id = row ? row->GetDataId() : L"";
                               form()->settings().languageType =
                                   static_cast<int>(std::wcstol(id.c_str(), nullptr, 10));
                               return false;
                             }));
  }
}

// Binds one limit: two options over the flag and an edit for the number. A skin that lacks one of
// the three controls leaves the whole row unbound.
void TabPageNormal::InitSpeedRow(const SpeedRow& row) {
  auto* no_limit = dynamic_cast<ui::Option*>(Find(row.noLimit));
  auto* limit = dynamic_cast<ui::Option*>(Find(row.limit));
  auto* edit = dynamic_cast<ui::RichEdit*>(Find(row.edit));
  if (!no_limit || !limit || !edit) return;
  // The row is recognised by the address of its speed field, which works because InitPage passes
  // pointers into this same copy. Any other pointer counts as the predlc row.
  if (row.speed == &form()->settings().downloadSpeed) {
    downloadSpeed_ = edit;
  } else {
    predlcSpeed_ = edit;
  }
  no_limit->SetSelected(!*row.limitFlag, false);
  limit->SetSelected(*row.limitFlag, false);
  edit->SetText(std::to_wstring(*row.speed));
  // The number is shown even without a limit, only disabled. Choosing no limit clears the flag and
  // leaves speed and text alone, so turning the limit on again brings back the same number.
  edit->SetEnabled(*row.limitFlag);
  bool* flag = row.limitFlag;
  no_limit->AttachEventHandler(ui::EventType::Select, BindWeak([flag, edit](ui::EventArgs*) {
                                 *flag = false;
                                 edit->SetEnabled(false);
                                 return true;
                               }));
  limit->AttachEventHandler(ui::EventType::Select, BindWeak([flag, edit](ui::EventArgs*) {
                              *flag = true;
                              edit->SetEnabled(true);
                              return true;
                            }));
  edit->AttachEventHandler(ui::EventType::TextChange, BindWeak([this, edit](ui::EventArgs*) {
                             OnSpeedTextChanged(edit);
                             return true;
                           }));
  for (ui::EventType type : {ui::EventType::KillFocus, ui::EventType::Return}) {
    edit->AttachEventHandler(type, BindWeak([this, edit](ui::EventArgs*) {
                               CommitSpeedText(edit);
                               return true;
                             }));
  }
}

// Maps an edit to its number in the copy. Null for an unknown edit, or once ForgetControls has
// dropped the window; CommitSpeedText then stores nothing.
int* TabPageNormal::SpeedFieldOf(ui::RichEdit* edit) {
  if (!form()) return nullptr;
  if (edit == downloadSpeed_) return &form()->settings().downloadSpeed;
  if (edit == predlcSpeed_) return &form()->settings().predlcSpeed;
  return nullptr;
}

void TabPageNormal::OnSpeedTextChanged(ui::RichEdit* edit) {
  const std::wstring text = edit->GetText();
  const std::wstring shown = speed_text::WhileTyping(text);
  // Written only when the text differs: if SetText raises TextChange again, the second pass finds
  // nothing to correct and the exchange ends.
  if (shown != text) edit->SetText(shown);
}

void TabPageNormal::CommitSpeedText(ui::RichEdit* edit) {
  int* speed = SpeedFieldOf(edit);
  if (!speed) return;
  *speed = speed_text::Commit(edit->GetText());
  // The field is rewritten from the stored number, so both agree after a commit: when Commit
  // yields 7 for "007", the edit shows "7".
  const std::wstring text = std::to_wstring(*speed);
  if (edit->GetText() != text) edit->SetText(text);
}

void TabPageNormal::OnPageScrolled() {
  // An open language list should not stay behind while its combo moves with the page.
  if (language_) language_->Deactivate();
}

void TabPageNormal::ForgetControls() {
  // With the window gone, SpeedFieldOf returns null and the language handler returns early, so a
  // late event on those controls changes nothing.
  TabPage::ForgetControls();
  language_ = nullptr;
  downloadSpeed_ = nullptr;
  predlcSpeed_ = nullptr;
}

}  // namespace SettingComponents
