#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_handler.h"
#include "browser/js_bridge.h"
#include "ui/core/control.h"

namespace web_comp {

// What both browser controls share: the browser client (handler) and the browser half of the
// script bridge, the page's main-frame address, the callbacks for the control's user, loading an
// address, the developer-tools flag, and the handler's delegate operations.
//
// Thread: the UI thread (thread 0), except the delegate operations the handler calls on the
// runtime thread (context menus, pop-ups, navigation, resource loads, protocols, downloads, file
// dialogs, script calls). Those read the callbacks and the bridge without a lock, so the user
// assigns every callback before the control is initialised and leaves them alone while the
// browser lives.
class CefControlBase : public ui::Control, public BrowserHandler::HandlerDelegate {
 public:
  CefControlBase();
  ~CefControlBase() override;

  // The page script interface of the handler's browser; the control and the handler each keep
  // their side. Thread 0 only for LoadURL and the dev-tools operations.
  // Loads |url| in the main frame: at once when the browser exists, when it arrives otherwise
  // (each call one load), and not at all before Init (no handler: dropped).
  void LoadURL(const CefString& url);
  virtual void RecreateBrowser() { CreateBrowserInstance(); }
  // No developer-tools front end exists over the runtime's pipe: the off-screen control answers
  // true and attaches nothing, so the flag stays false and the callback is not called.
  virtual bool AttachDevTools(ui::Control* view) = 0;
  virtual void DetachDevTools();
  virtual bool IsDevToolsAttached() const { return devtools_attached_; }

  // The main frame's address as last reported (not changed by LoadURL).
  const CefString& GetURL() const { return url_; }
  std::shared_ptr<CefJSBridge> GetBridge() const { return bridge_; }
  CefRefPtr<BrowserHandler> GetHandler() const { return handler_; }
  // The handler's current browser; null before it exists.
  CefRefPtr<CefBrowser> GetBrowser() const;

  // The callbacks, assigned directly by the control's user before Init. Those marked "runtime"
  // run on the runtime thread, the others on thread 0.
  std::function<void(CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>)>
      BeforeContextMenuCallback;  // runtime
  std::function<bool(CefRefPtr<CefContextMenuParams>, int command_id, int event_flags)>
      ContextMenuCommandCallback;  // runtime
  std::function<void(const std::wstring& title)> TitleChangedCallback;
  std::function<cef_return_value_t(CefRefPtr<CefRequest>, bool)>
      BeforeResourceLoadCallback;  // runtime
  std::function<void(const std::wstring& url)> AddressChangedCallback;
  std::function<void(const CefString& old_url, const CefString& new_url)>
      MainFrameAddressChangedCallback;
  std::function<bool(const std::wstring& target_url)> PopupUrlCallback;  // runtime
  std::function<void(bool is_loading, bool can_go_back, bool can_go_forward)> LoadingStateCallback;
  std::function<void()> LoadStartCallback;
  std::function<void(int http_status_code)> LoadEndCallback;
  std::function<void(cef_errorcode_t, const CefString& error_text, const CefString& failed_url)>
      LoadErrorCallback;
  std::function<void(CefRefPtr<CefBrowser>)> AfterCreatedCallback;
  std::function<void(CefRefPtr<CefBrowser>)> BeforeCloseCallback;
  std::function<bool(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                     bool is_redirect)>
      BeforeBrowseCallback;  // runtime; true cancels
  std::function<void(CefRefPtr<CefBrowser>, const CefString& url, bool& allow_os_execution)>
      ProtocolExecutionCallback;  // runtime
  std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                     const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback>)>
      BeforeDownloadCallback;  // runtime
  std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                     CefRefPtr<CefDownloadItemCallback>)>
      DownloadUpdatedCallback;  // runtime
  std::function<bool(cef_file_dialog_mode_t, const CefString& title,
                     const CefString& default_file_path, const std::vector<CefString>& filters,
                     int selected_filter, CefRefPtr<CefFileDialogCallback>)>
      FileDialogCallback;  // runtime
  std::function<void(bool visible)> DevToolsVisibilityCallback;

  // --- BrowserHandler::HandlerDelegate ---
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
               const void*, int, int) override {}
  void OnPopupShow(CefRefPtr<CefBrowser>, bool) override {}
  void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) override {}
  void ReapplyPos() override;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            int event_flags) override;
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                 int http_status_code) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   cef_errorcode_t error_code, const CefString& error_text,
                   const CefString& failed_url) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition, bool user_gesture,
                     const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool is_redirect) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                           bool& allow_os_execution) override;
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefRequestCallback> callback) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t) override {}
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                    const CefString& title, const CefString& default_file_path,
                    const std::vector<CefString>& accept_filters, int selected_accept_filter,
                    CefRefPtr<CefFileDialogCallback> callback) override;
  bool OnCallCppFunction(const CefString& function_name, const CefString& params,
                         int js_callback_id, CefRefPtr<CefBrowser> browser) override;
  bool OnExecuteCppCallback(int cpp_callback_id, const CefString& json_string) override;

  // The address up to its first "#": a change of the fragment alone is no new document.
  static CefString UrlWithoutFragment(const CefString& url);

  // The one liveness token both faces share (a control and a delegate are the same object).
  using ui::Control::GetWeakFlag;

 protected:
  virtual void CreateBrowserInstance() = 0;

  CefRefPtr<BrowserHandler> handler_;
  std::shared_ptr<CefJSBridge> bridge_;
  CefString url_;
  bool devtools_attached_ = false;
  // The framework thread id of the last page call's thread (-1: not a framework thread, the
  // runtime's own); written and read on the runtime thread.
  std::atomic<int> js_call_thread_{-1};
};

}  // namespace web_comp
