#pragma once

#include <string>

#include "ui/core/vbox.h"
#include "ui/core/window.h"

namespace MainComponents {

// The pages of the main window's pre-download panel ("tab_predlc"): nothing offered (this class
// itself, page 0), offered, downloading and finished. The worker decides the page; the main
// window selects it and passes progress, speed, pause and the 500 ms tick on. Each page answers
// the game's state query from what it shows. UI thread only.
class TabPreDlc : public ui::VBox {
 public:
  // The panel's pages, as kMsgPreDownloadPanel names them.
  enum Page { kPageNone = 0, kPageBefore = 1, kPageDownload = 2, kPageFinish = 3, kPageCount = 4 };
  // Refresh values beyond the pages' own: a new check stopped the pre-download, and a reload
  // that only renders the texts again.
  static constexpr int kRefreshReset = -1;
  static constexpr int kRefreshTextsOnly = -11;

  // The "tab_predlc" box this page lives in: the download page places its popup by it.
  void SetAnchor(ui::Control* anchor) { anchor_ = anchor; }
  ui::Control* anchor() const { return anchor_; }

  // Finds the page's controls and attaches its handlers (once, after the skin is built in).
  virtual void InitPanel() {}
  // Drops the page's control pointers before the pages are destroyed.
  virtual void ForgetControls() {}
  // Brings the page up to date; |value| as kMsgPreDownloadPanel's lParam.
  virtual void Refresh(int /*value*/) {}
  // What the game is told about the pre-download while this page shows (GamePreDownloadState).
  virtual int StatusForGame() const;
  // Sends StatusForGame to the game's windows.
  void ReportStatusToGame() const;

  // The main update keeps the pre-download waiting: a check, download, patch list or apply of
  // type 1, 2, 3, 5 or 6 in either stage (type 4 does not count).
  static bool IsMainUpdateBusy();
  // The download manager holds its transfers.
  static bool AreDownloadsPaused();

 protected:
  ui::Control* FindSubControl(const std::wstring& name);
  // The language table's text of |id|.
  static std::wstring Text(const wchar_t* id);
  // Gives |button| the class and keeps the size it had: a class must not resize the panel.
  static void ApplyButtonClass(ui::Control* button, const wchar_t* class_name);
  // "STRING_ERROR_DLC_OCCUPIED": the pre-download waits for the running update.
  static void ShowOccupiedBox();

 private:
  ui::Control* anchor_ = nullptr;
};

}  // namespace MainComponents
