#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Launcher/forms/modal_dialog.h"

// The pre-download confirmation: how much the next version needs and how much room the drive of
// the pre-download folder has, then start (1) or not (0). Confirm with "btn_confirm" or Enter;
// "btn_cancel", "btn_close", Escape and the window manager's close cancel. With Arabic each value
// comes before its caption. Skin "predlc/skin.xml". UI thread only; allocate with new.
class PreDlcForm : public ModalDialog {
 public:
  PreDlcForm() : ModalDialog("PreDlcForm", L"predlc") {}

  // Shows the confirmation over the main window; the answer reaches |onResult| as a task of its
  // own. False (and no answer ever) when the window could not be made.
  static bool Open(std::function<void(int)> onResult);

  // The free space shown: |query| stands in for the file system (tests); it gets the folder and
  // answers false when the space cannot be read (the value then stays empty).
  using FreeSpaceQuery = std::function<bool(const std::string& folder, std::uint64_t& freeBytes)>;
  static void SetFreeSpaceQueryForTesting(FreeSpaceQuery query);

  void Confirm();
  void Cancel();

  // The size rule of the pre-download windows: " 1.50G" from 2^30 bytes, " 5.00M" from 2^20,
  // " 0.98KB" below, each "%5.2f" of the quotient in single precision.
  static std::wstring FormatSize(std::uint64_t bytes);

 protected:
  void OnInitDialog() override;
  void OnButton(const std::wstring& name) override;
  std::optional<DialogEnding> EndingFor(DialogWayOut way) override;

 private:
  void FormatSize();
};
