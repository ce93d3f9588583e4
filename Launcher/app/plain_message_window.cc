/*
 * Shows a title, a message and an OK button without needing anything from the resource package,
 * for the case where not even the normal message box can be built. Show registers the colours and
 * fonts and creates the window from the markup in kSkin, and OnInitWindow fills in the texts and
 * connects the button. The button and the keys only close the window; the owner's callback runs
 * from OnDestroy. ReportNoUsableSkin passes a callback that posts the quit message, so closing
 * this window ends the launcher.
 */
#include "Launcher/app/plain_message_window.h"

#include <utility>

#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/window_constants.h"
#include "ui/controls/label.h"
#include "ui/core/event_args.h"
#include "ui/core/global_manager.h"

namespace {

// Everything the window needs is here: its own colours and fonts, no image, no class.
constexpr wchar_t kSkin[] =
    LR"(<Window size="480,220" shadowattached="false">
  <TextColor name="plain_message_paper" value="#FFFFFFFF"/>
  <TextColor name="plain_message_ink" value="#FF1A1E25"/>
  <TextColor name="plain_message_button" value="#FFDCE1E8"/>
  <Font id="plain_message_text" name="Noto Sans, DejaVu Sans, sans-serif" size="14"/>
  <Font id="plain_message_title" name="Noto Sans, DejaVu Sans, sans-serif" size="16" bold="true"/>
  <VBox bkcolor="plain_message_paper" padding="24,20,24,20">
    <Label name="title" font="plain_message_title" normaltextcolor="plain_message_ink" width="stretch" height="auto"/>
    <Label name="message" font="plain_message_text" normaltextcolor="plain_message_ink" align="left" singleline="false" endellipsis="false" width="stretch" height="stretch" margin="0,12,0,0"/>
    <HBox height="34" margin="0,12,0,0">
      <Control/>
      <Button name="ok" text="OK" font="plain_message_text" normaltextcolor="plain_message_ink" bkcolor="plain_message_button" align="center vcenter" width="96" height="34"/>
    </HBox>
  </VBox>
</Window>)";

// These repeat the values written in the TextColor and Font elements of kSkin, so a change to one
// must be made in the other too.
constexpr wchar_t kFaces[] = L"Noto Sans, DejaVu Sans, sans-serif";
constexpr int kTextSize = 14;
constexpr int kTitleSize = 16;
constexpr ui::UiColor kPaper = 0xFFFFFFFF;
constexpr ui::UiColor kInk = 0xFF1A1E25;
constexpr ui::UiColor kButton = 0xFFDCE1E8;

// WS_CAPTION | WS_SYSMENU: a fixed window; the caption is dropped, the skin draws everything.
constexpr std::uint32_t kPlainWindowStyle = 0xC80000;

}  // namespace

PlainMessageWindow::PlainMessageWindow(std::wstring title, std::wstring message,
                                       std::function<void()> onClosed)
    : title_(std::move(title)), message_(std::move(message)), onClosed_(std::move(onClosed)) {}

bool PlainMessageWindow::Show() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  // Registered before Create, so the names used in kSkin are known when the window is built. The
  // tables are shared by the whole UI; the "plain_message_" prefix keeps these entries apart from
  // a skin's own.
  ui::GlobalManager::colors[L"plain_message_paper"] = kPaper;
  ui::GlobalManager::colors[L"plain_message_ink"] = kInk;
  ui::GlobalManager::colors[L"plain_message_button"] = kButton;
  ui::GlobalManager::AddFont(L"plain_message_text", kFaces, kTextSize, false, false, false, false);
  ui::GlobalManager::AddFont(L"plain_message_title", kFaces, kTitleSize, true, false, false, false);
  // On false nothing is on screen and the caller must act itself: ReportNoUsableSkin then logs the
  // failure and posts the quit.
  if (!Create(0, title_, kPlainWindowStyle, 0, true, ui::WindowRect{})) return false;
  CenterWindow();
  ShowWindow(true, true);
  return true;
}

// Returns the markup itself in place of a file name, so no skin file has to be found or read.
std::wstring PlainMessageWindow::GetSkinFileName() { return kSkin; }

void PlainMessageWindow::OnInitWindow() {
  // dynamic_cast gives null for a missing control as well as for one of another type, so either
  // case just leaves that text unset.
  if (auto* title = dynamic_cast<ui::Label*>(FindControlByName(L"title"))) title->SetText(title_);
  if (auto* message = dynamic_cast<ui::Label*>(FindControlByName(L"message"))) {
    message->SetText(message_);
  }
  if (ui::Control* ok = FindControlByName(L"ok")) {
    ok->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs*) {
                             Close(0);
                             return true;
                           }));
    ok->SetFocus();
  }
}

platform::LResult PlainMessageWindow::OnKeyDown(platform::MessageId, platform::WParam wparam,
                                                platform::LParam, bool& handled) {
  // Escape and Return close the window just as the button does; other keys are marked unhandled
  // and left to further processing.
  if (wparam == platform::VK_ESCAPE || wparam == platform::VK_RETURN) {
    Close(0);
    return 0;
  }
  handled = false;
  return 0;
}

platform::LResult PlainMessageWindow::OnDestroy(platform::MessageId, platform::WParam,
                                                platform::LParam, bool& handled) {
  handled = false;
  // The callback is moved into a local first, so its call does not depend on the member while it
  // runs. An empty callback is skipped.
  if (std::function<void()> onClosed = std::move(onClosed_)) onClosed();
  return 0;
}
