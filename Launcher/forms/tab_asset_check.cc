/*
 * Empties the text and the bar when the page is set up and rewrites both on each report; a control
 * the skin lacks is skipped.
 */
#include "Launcher/forms/tab_asset_check.h"

#include "base/strings/string_util.h"

namespace MainComponents {

void TabAssetCheck::InitPanel() {
  checkText_ = dynamic_cast<ui::Label*>(FindSubControl(L"text_check_asset"));
  progress_ = dynamic_cast<ui::Progress*>(FindSubControl(L"progress"));
  if (checkText_) checkText_->SetText(L"");
  if (progress_) progress_->SetValue(0);
}

void TabAssetCheck::ForgetControls() {
  checkText_ = nullptr;
  progress_ = nullptr;
}

void TabAssetCheck::ShowCheckProgress(unsigned long long counts, long long percent) {
  if (checkText_) {
    // 0x00C80032 has 50 in the low word and 200 in the high word and reads "(50/200)"; 0 empties
    // the text.
    checkText_->SetText(counts == 0 ? std::wstring()
                                    : FormatWide(L"(%d/%d)", static_cast<int>(counts & 0xFFFF),
                                                 static_cast<int>((counts >> 16) & 0xFFFF)));
  }
  if (progress_) progress_->SetValue(static_cast<double>(percent));
}

}  // namespace MainComponents
