/*
 * Links a browser control to its browser handler and hands what the handler reports on to the
 * callbacks the control's user assigned. Requests such as loading an address go the other way,
 * through the handler to its current browser, or wait in the handler's queue until there is one.
 * Where an operation must answer and no callback is assigned, the answer leaves the decision to
 * the runtime. Page calls into C++ go through the script bridge, and the thread of the last one
 * decides where later script answers run.
 */
#include "browser/cef_control_base.h"

#include "base/thread_registry.h"

namespace web_comp {

CefControlBase::CefControlBase() = default;

CefControlBase::~CefControlBase() = default;

CefRefPtr<CefBrowser> CefControlBase::GetBrowser() const {
  // Null both before Init, when there is no handler, and while the handler still has no browser,
  // so callers test the result.
  return handler_ ? handler_->GetBrowser() : nullptr;
}

void CefControlBase::LoadURL(const CefString& url) {
  if (!handler_) return;  // not initialised: nobody would ever load it
  if (CefRefPtr<CefBrowser> browser = handler_->GetBrowser()) {
    // A browser without a main frame drops the load; it is not queued.
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(url);
    return;
  }
  // The queued call enters LoadURL again once the browser exists and then takes the direct branch
  // above. It is bound weakly because the runtime can keep the handler longer than the control
  // lives.
  handler_->QueueUntilCreated(BindWeak([this, url] { LoadURL(url); }));
}

void CefControlBase::DetachDevTools() {
  if (!devtools_attached_) return;
  CefRefPtr<CefBrowser> browser = GetBrowser();
  // Without a browser the flag stays set and nobody is told, so a later call can still detach.
  if (!browser) return;
  browser->GetHost()->CloseDevTools();
  // Cleared before the callback runs, so a user asking IsDevToolsAttached from inside it already
  // gets false.
  devtools_attached_ = false;
  if (DevToolsVisibilityCallback) DevToolsVisibilityCallback(false);
}

CefString CefControlBase::UrlWithoutFragment(const CefString& url) {
  const std::string text = url.ToString();
  // Without a "#", find gives npos and substr keeps the whole text; "p.html#top" becomes "p.html".
  return CefString(text.substr(0, text.find('#')));
}

// --- delegate operations -------------------------------------------------------------------

void CefControlBase::ReapplyPos() { SetPos(GetPos(true)); }

void CefControlBase::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params,
                                         CefRefPtr<CefMenuModel> model) {
  if (BeforeContextMenuCallback) BeforeContextMenuCallback(params, model);
}

bool CefControlBase::OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          int event_flags) {
  // False, also when no callback is assigned, leaves the command to the runtime's own handling.
  return ContextMenuCommandCallback && ContextMenuCommandCallback(params, command_id, event_flags);
}

void CefControlBase::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                     const CefString& url) {
  // Runs for subframes too, as it comes before the main-frame test.
  if (AddressChangedCallback) AddressChangedCallback(url.ToWString());
  if (!frame || !frame->IsMain()) return;
  // Copied before url_ is overwritten: the callback needs both addresses, and GetURL called from
  // inside it already gives the new one.
  const CefString old_url = url_;
  url_ = frame->GetURL();
  // Going from "p.html#a" to "p.html#b" updates url_ but calls nobody; going on to "q.html"
  // reports "p.html#b" and "q.html", fragments included.
  if (MainFrameAddressChangedCallback &&
      UrlWithoutFragment(url_).ToString() != UrlWithoutFragment(old_url).ToString()) {
    MainFrameAddressChangedCallback(old_url, url_);
  }
}

void CefControlBase::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  if (TitleChangedCallback) TitleChangedCallback(title.ToWString());
}

void CefControlBase::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool is_loading, bool can_go_back,
                                          bool can_go_forward) {
  if (LoadingStateCallback) LoadingStateCallback(is_loading, can_go_back, can_go_forward);
}

void CefControlBase::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
  // The frame is not passed on, so the user cannot tell a subframe's load from the page's own.
  if (LoadStartCallback) LoadStartCallback();
}

void CefControlBase::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int http_status_code) {
  if (LoadEndCallback) LoadEndCallback(http_status_code);
}

void CefControlBase::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                 cef_errorcode_t error_code, const CefString& error_text,
                                 const CefString& failed_url) {
  if (LoadErrorCallback) LoadErrorCallback(error_code, error_text, failed_url);
}

bool CefControlBase::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                   const CefString& target_url, const CefString&,
                                   cef_window_open_disposition_t, bool, const CefPopupFeatures&,
                                   CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                                   bool*) {
  // False lets the runtime go on with the pop-up; a pop-up without an address is never offered to
  // the user.
  if (!PopupUrlCallback || target_url.empty()) return false;
  return PopupUrlCallback(target_url.ToWString());
}

void CefControlBase::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (AfterCreatedCallback) AfterCreatedCallback(browser);
}

void CefControlBase::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (BeforeCloseCallback) BeforeCloseCallback(browser);
}

bool CefControlBase::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool is_redirect) {
  return BeforeBrowseCallback && BeforeBrowseCallback(browser, frame, request, is_redirect);
}

void CefControlBase::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  // Without a callback, allow_os_execution keeps the value the caller put in.
  if (ProtocolExecutionCallback) ProtocolExecutionCallback(browser, url, allow_os_execution);
}

cef_return_value_t CefControlBase::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                        CefRefPtr<CefRequest> request,
                                                        CefRefPtr<CefRequestCallback>) {
  // The runtime's request callback is not handed on, so the user has to decide before returning.
  return BeforeResourceLoadCallback ? BeforeResourceLoadCallback(request, false) : RV_CONTINUE;
}

void CefControlBase::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  // The user gets the runtime's callback object and decides through it whether and where the
  // download goes on.
  if (BeforeDownloadCallback)
    BeforeDownloadCallback(browser, download_item, suggested_name, callback);
}

void CefControlBase::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  if (DownloadUpdatedCallback) DownloadUpdatedCallback(browser, download_item, callback);
}

bool CefControlBase::OnFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t mode,
                                  const CefString& title, const CefString& default_file_path,
                                  const std::vector<CefString>& accept_filters,
                                  int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
  // True means the user has taken over the dialog and answers through the callback object; false
  // leaves it to the runtime.
  return FileDialogCallback && FileDialogCallback(mode, title, default_file_path, accept_filters,
                                                  selected_accept_filter, callback);
}

bool CefControlBase::OnCallCppFunction(const CefString& function_name, const CefString& params,
                                       int js_callback_id, CefRefPtr<CefBrowser> browser) {
  if (!bridge_) return false;
  // Stored before the function runs, so an answer arriving during the call already finds this
  // thread. Only the latest call's thread is kept.
  js_call_thread_ = base::ThreadRegistry::CurrentThreadId();
  return bridge_->ExecuteCppFunction(function_name, params, js_callback_id, browser);
}

bool CefControlBase::OnExecuteCppCallback(int cpp_callback_id, const CefString& json_string) {
  if (!bridge_) return false;
  // Read once, so the test and the post below use the same value even if another page call changes
  // it.
  const int thread = js_call_thread_;
  // Either no page call has come yet or the last came from a thread the framework does not know;
  // there is no queue to post to, so the callback runs right here.
  if (thread == -1) {
    bridge_->ExecuteCppCallback(cpp_callback_id, json_string);
    return false;
  }
  // After a page call on thread 0 the answer is posted to thread 0. The id and the text are
  // captured by value because the task runs after this call has returned.
  base::ThreadRegistry::PostTask(thread, BindWeak([this, cpp_callback_id, json_string] {
                                   // Tested again because the task runs later than the check at
                                   // the top.
                                   if (bridge_)
                                     bridge_->ExecuteCppCallback(cpp_callback_id, json_string);
                                 }));
  // False on every path, so the result does not tell the caller whether the callback ran.
  return false;
}

}  // namespace web_comp
