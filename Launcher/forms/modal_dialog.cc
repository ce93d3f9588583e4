#include "Launcher/forms/modal_dialog.h"

#include <utility>

#include "Launcher/forms/app_icon.h"
#include "Launcher/forms/modal_owner.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/window_constants.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/core/box.h"

namespace {

// The launcher's dialog windows: caption, system menu, sizing frame and minimise box (the
// frame is drawn by the skin).
constexpr std::uint32_t kDialogStyle = 0xCE0000;

// The words of the dialog's caption: the first text its skin shows (every dialog opens with its
// heading), button texts aside.
std::wstring CaptionText(ui::Control* control) {
  if (!control) return {};
  auto* label = dynamic_cast<ui::Label*>(control);
  if (label && !dynamic_cast<ui::Button*>(control) && !label->GetText().empty()) {
    return label->GetText();
  }
  if (auto* box = dynamic_cast<ui::Box*>(control)) {
    for (int i = 0; i < box->GetCount(); ++i) {
      std::wstring text = CaptionText(box->GetItemAt(i));
      if (!text.empty()) return text;
    }
  }
  return {};
}

}  // namespace

ModalDialog::ModalDialog(std::string windowClassName, std::wstring skinFolder)
    : windowClassName_(std::move(windowClassName)), skinFolder_(std::move(skinFolder)) {}

ModalDialog::~ModalDialog() {
  // A window destroyed without Close (its owner went first) still frees the owner's count.
  if (covering_) modal_owner::Uncover(owner_);
}

bool ModalDialog::ShowModal(platform::WindowHandle owner, ResultCallback onResult) {
  const std::wstring title = Utf8ToWide(GetWindowClassName());
  // Task bars and window lists show the launcher's icon for the dialog from its first frame.
  InstallAppIcon();
  // A failed Create has deleted this object already: nothing of it may be touched afterwards.
  if (!Create(owner, title, kDialogStyle, 0, true, ui::WindowRect{})) return false;
  // The title window lists and switchers show is the one the player reads in the dialog.
  const std::wstring caption = CaptionText(GetRoot());
  if (!caption.empty()) SetTitleText(caption);
  onResult_ = std::move(onResult);
  owner_ = owner;
  covering_ = true;
  modal_owner::Cover(owner);
  CenterWindow();
  ShowWindow(true, true);
  return true;
}

void ModalDialog::Close(int /*result*/) { Finish(DialogEnding::WithoutAnswer()); }

void ModalDialog::Finish(DialogEnding ending) {
  if (ended_) return;
  ended_ = true;
  OnEnding();
  if (covering_) {
    covering_ = false;
    modal_owner::Uncover(owner_);
  }
  ui::WindowImplBase::Close(0);
  ResultCallback onResult = std::exchange(onResult_, nullptr);
  if (!ending.answered() || !onResult) return;
  // Not weak: the window may be gone by the time the answer runs, the caller still wants it.
  base::ThreadRegistry::PostTask(kMainThreadId, [onResult = std::move(onResult),
                                                 answer = ending.answer()] { onResult(answer); });
}

bool ModalDialog::EndBy(DialogWayOut way) {
  const std::optional<DialogEnding> ending = EndingFor(way);
  if (!ending) return false;
  Finish(*ending);
  return true;
}

std::optional<DialogEnding> ModalDialog::EndingFor(DialogWayOut way) {
  if (way == DialogWayOut::kEnter) return std::nullopt;
  return DialogEnding::WithAnswer(0);
}

void ModalDialog::OnInitWindow() {
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot())) {
    root->AttachBubbledEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                      if (!args->sender) return true;
                                      const std::wstring& name = args->sender->GetName();
                                      if (name == L"btn_close") {
                                        EndBy(DialogWayOut::kCloseButton);
                                      } else {
                                        OnButton(name);
                                      }
                                      return true;
                                    }));
  }
  OnInitDialog();
}

platform::LResult ModalDialog::OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                            platform::LParam lparam, bool& handled) {
  if ((wparam & platform::kSysCommandMask) == platform::SC_CLOSE) {
    EndBy(DialogWayOut::kWindowClose);
    return 0;
  }
  return ui::WindowImplBase::OnSysCommand(message, wparam, lparam, handled);
}

platform::LResult ModalDialog::OnKeyDown(platform::MessageId /*message*/, platform::WParam wparam,
                                         platform::LParam /*lparam*/, bool& handled) {
  bool taken = false;
  if (wparam == platform::VK_ESCAPE) {
    taken = OnEscape();
  } else if (wparam == platform::VK_RETURN) {
    taken = OnEnter();
  }
  handled = taken;
  return 0;
}
